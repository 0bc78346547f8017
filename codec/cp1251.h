// Conversion between the Windows-1251 bytes of the records and the UTF-8 text
// of the rest of the program. The mapping is taken from the C library's iconv
// once, at first use, and kept as a table of the UTF-8 form of every byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace codec {

// Bytes that Windows-1251 leaves undefined (0x98) become U+FFFD.
std::string cp1251_to_utf8(std::string_view bytes);
// The same text appended to `out`, for callers that reuse one buffer.
void append_cp1251_to_utf8(std::string& out, std::string_view bytes);

// Characters that Windows-1251 cannot hold, and malformed UTF-8, become '?'.
// When `lossless` is given it is set to whether every character was kept.
std::string utf8_to_cp1251(std::string_view utf8, bool* lossless = nullptr);

// The characters of `utf8` that Windows-1251 lacks (those utf8_to_cp1251
// turns into '?'), each once, in the order they first appear.
std::vector<std::string> lost_characters(std::string_view utf8);

// Whether every character of `utf8` has a Windows-1251 byte.
bool fits_cp1251(std::string_view utf8);

// The length of the well-formed UTF-8 sequence at s[i] (1 to 4), or 0 when
// the bytes there are no such sequence (overlong forms and surrogates
// included) or i is past the end.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);

// Whether every byte of s belongs to a well-formed UTF-8 sequence.
bool is_valid_utf8(std::string_view s);

}  // namespace codec
