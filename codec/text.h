// Fixed text areas inside records: Windows-1251 bytes ended by a zero byte.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "codec/cp1251.h"

namespace codec {

// The text held in an area: up to the first zero byte, or the whole area when
// it holds none. Never reads past the area.
template <std::size_t N>
std::string_view text_of(const char (&area)[N]) {
    const void* nul = std::memchr(area, 0, N);
    const std::size_t len =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - area) : N;
    return {area, len};
}

// The text held in an area, converted to UTF-8.
template <std::size_t N>
std::string utf8_of(const char (&area)[N]) {
    return cp1251_to_utf8(text_of(area));
}

// Stores bytes into an area, cut to N - 1 bytes, with a terminating zero; the
// rest of the area is zeroed. Returns false when the text had to be cut.
template <std::size_t N>
bool set_text(char (&area)[N], std::string_view bytes) {
    static_assert(N >= 1);
    const bool fits = bytes.size() <= N - 1;
    const std::size_t len = fits ? bytes.size() : N - 1;
    std::memcpy(area, bytes.data(), len);
    std::memset(area + len, 0, N - len);
    return fits;
}

}  // namespace codec
