/*
 * Finds a customer's position from a phone typed in any format, by reducing the text to a numeric
 * key and looking it up in one hash index shared by the whole process. A look-up first compares
 * the index's size with the book's and rebuilds on a difference, so the index fills itself at
 * first use. Edits reach it through klient_book_changed, which must be called after the record
 * holds its new phone, because the new key is read from the book.
 */
#include "store/customers.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "codec/text.h"
#include "store/tables.h"

namespace store {

std::optional<std::uint64_t> phone_key(std::string_view phone) {
    std::uint64_t last = 0;  // the last 10 digits
    int digits = 0;
    constexpr std::uint64_t modulus = 10'000'000'000ull;
    for (const char c : phone) {
        if (c < '0' || c > '9') continue;
        // Taking the remainder at each step drops the oldest digit and keeps the product far below
        // overflow. "8(985)2342321" ends as 9852342321, the leading 8 gone.
        last = (last * 10 + static_cast<std::uint64_t>(c - '0')) % modulus;
        if (digits < compared_phone_digits) ++digits;
    }
    // With the count capped at 10, ten and eleven typed digits can share a key: the number above
    // gives 109852342321 with or without its 8.
    if (digits < min_phone_digits) return std::nullopt;
    // The count keeps "012345" apart from "12345".
    return last + static_cast<std::uint64_t>(digits) * modulus;
}

namespace {

// Marks a position whose phone has too few digits. Real keys stay below 110000000000, so none can
// equal it.
constexpr std::uint64_t no_key = ~std::uint64_t{0};

class KlientIndex {
public:
    std::int32_t find(std::uint64_t key) {
        if (keys_.size() != klients.count()) rebuild();
        std::int32_t best = lookup(key);
        if (best >= 0 && key_at(static_cast<std::size_t>(best)) != key) {
            // A record changed behind the index's back: made anew once.
            rebuild();
            best = lookup(key);
        }
        return best;
    }

    void changed(std::int32_t position) {
        // Only an index level with the book or one record short can be patched in place.
        if (!klients.has(position) || keys_.size() + 1 < klients.count() ||
            keys_.size() > klients.count()) {
            rebuild();
            return;
        }
        const auto p = static_cast<std::size_t>(position);
        if (p == keys_.size()) {
            keys_.push_back(no_key);
        } else {
            // The record already has its new phone, so the old entry can only be found by the key
            // stored here.
            drop(keys_[p], position);
        }
        keys_[p] = key_at(p);
        if (keys_[p] != no_key) add(keys_[p], position);
        // A record appended after p that the index missed makes it whole.
        if (keys_.size() != klients.count()) rebuild();
    }

    void rebuild() {
        by_key_.clear();
        more_.clear();
        keys_.clear();
        const std::size_t n = klients.count();
        keys_.reserve(n);
        by_key_.reserve(n);
        for (std::size_t p = 0; p < n; ++p) {
            keys_.push_back(key_at(p));
            if (keys_.back() != no_key) add(keys_.back(), static_cast<std::int32_t>(p));
        }
    }

private:
    static std::uint64_t key_at(std::size_t p) {
        const auto key = phone_key(codec::text_of(klients[p].phone));
        return key ? *key : no_key;
    }

    // Every key keeps the first position that has it, and the others in a
    // list of their own: a book with one phone twice (an import) still finds
    // the first.
    void add(std::uint64_t key, std::int32_t position) {
        auto [it, inserted] = by_key_.try_emplace(key, position);
        if (inserted) return;
        // Keeps the lowest position in by_key_: adding 3 where 7 stands leaves 3 there and moves 7
        // to the list.
        if (position < it->second) std::swap(position, it->second);
        more_[key].push_back(position);
    }

    void drop(std::uint64_t key, std::int32_t position) {
        if (key == no_key) return;
        const auto it = by_key_.find(key);
        if (it == by_key_.end()) return;
        auto more = more_.find(key);
        if (it->second == position) {
            if (more == more_.end() || more->second.empty()) {
                by_key_.erase(it);
                if (more != more_.end()) more_.erase(more);
                return;
            }
            auto& rest = more->second;
            // The list is unsorted, so the next first position must be searched for: dropping 3
            // with {9, 7} left promotes 7 and keeps {9}.
            std::size_t lowest = 0;
            for (std::size_t i = 1; i < rest.size(); ++i) {
                if (rest[i] < rest[lowest]) lowest = i;
            }
            it->second = rest[lowest];
            rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(lowest));
        } else if (more != more_.end()) {
            std::erase(more->second, position);
        }
        if (more != more_.end() && more->second.empty()) more_.erase(more);
    }

    std::int32_t lookup(std::uint64_t key) const {
        const auto it = by_key_.find(key);
        return it == by_key_.end() ? -1 : it->second;
    }

    std::vector<std::uint64_t> keys_;  // the key each position was indexed by
    std::unordered_map<std::uint64_t, std::int32_t> by_key_;
    std::unordered_map<std::uint64_t, std::vector<std::int32_t>> more_;
};

// Even a look-up may rebuild this shared object, so it counts as a write.
KlientIndex& index() {
    static KlientIndex i;
    return i;
}

}  // namespace

std::int32_t find_klient(std::string_view phone) {
    const auto key = phone_key(phone);
    if (!key) return -1;
    return index().find(*key);
}

void klient_book_changed(std::int32_t position) {
    if (position < 0) {
        index().rebuild();
    } else {
        index().changed(position);
    }
}

}  // namespace store
