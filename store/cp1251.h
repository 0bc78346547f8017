// Conversion between the Windows-1251 bytes of the records and the UTF-8 text
// of the rest of the program. The mapping is taken from the C library's iconv
// once, at first use, and kept as a table of the UTF-8 form of every byte.
#pragma once

#include <string>
#include <string_view>

namespace store {

// Bytes that Windows-1251 leaves undefined (0x98) become U+FFFD.
std::string cp1251_to_utf8(std::string_view bytes);
// The same text appended to `out`, for callers that reuse one buffer.
void append_cp1251_to_utf8(std::string& out, std::string_view bytes);

// Characters that Windows-1251 cannot hold, and malformed UTF-8, become '?'.
// When `lossless` is given it is set to whether every character was kept.
std::string utf8_to_cp1251(std::string_view utf8, bool* lossless = nullptr);

// Whether every character of `utf8` has a Windows-1251 byte.
bool fits_cp1251(std::string_view utf8);

}  // namespace store
