// The customer book's index: customers found by the digits of their phone.
//
// Two phones are one number when their last 10 digits agree, whatever else
// is typed around them ("+7 985 234-23-21" and "8(985)2342321"). A phone of
// fewer than min_phone_digits digits names no customer. The index is a hash
// of those digits, kept up to date by every change of the book, so a look-up
// costs the same with ten customers as with a hundred thousand.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/records.h"

namespace store {

inline constexpr int min_phone_digits = 5;
inline constexpr int compared_phone_digits = 10;

// The key of a phone's digits (its last 10, and how many there were up to
// 10), or nothing when it has fewer than min_phone_digits. Any text is
// taken: only the ASCII digits count, the same in UTF-8 and Windows-1251.
std::optional<std::uint64_t> phone_key(std::string_view phone);

// The position of the first customer whose phone has the key of `phone`, or
// -1 for none (and for a phone of too few digits).
std::int32_t find_klient(std::string_view phone);

// The index follows a change of the book: the record at `position` was
// changed or appended. Any other position (-1) means the book changed as a
// whole (a load, a removal, a release): the index is made anew.
void klient_book_changed(std::int32_t position);

}  // namespace store
