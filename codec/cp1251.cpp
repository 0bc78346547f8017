#include "codec/cp1251.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

namespace codec {

std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 0;
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        c = b0 & 0x07;
    } else {
        return 0;
    }
    if (len > s.size() - i) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < min_for_len[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return len;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8_sequence_length(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

namespace {

constexpr char32_t replacement = 0xFFFD;

// The UTF-8 sequence of one Windows-1251 byte: one to three bytes.
struct Utf8Sequence {
    unsigned char length = 0;
    char bytes[3] = {};
};

void put_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Both directions of the code page, from iconv's decoding of every byte.
struct Codec {
    std::array<Utf8Sequence, 256> decode{};  // the UTF-8 form of every byte
    std::unordered_map<char32_t, unsigned char> encode;

    Codec() {
        iconv_t cd = iconv_open("UTF-32LE", "WINDOWS-1251");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error("в системе нет преобразования текста Windows-1251");
        }
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            unsigned char out[4] = {};
            char* inp = &in;
            char* outp = reinterpret_cast<char*>(out);
            std::size_t inleft = 1;
            std::size_t outleft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char32_t c = replacement;
            if (iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<std::size_t>(-1) &&
                outleft == 0) {
                c = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 |
                                          static_cast<std::uint32_t>(out[3]) << 24);
                encode.emplace(c, static_cast<unsigned char>(b));
            }
            // ASCII passes through unchanged. Every other character of the code
            // page lies in the basic plane, so its UTF-8 form has at most three
            // bytes.
            std::string seq;
            if (b < 0x80)
                seq.push_back(static_cast<char>(b));
            else
                put_utf8(seq, c < 0x10000 ? c : replacement);
            decode[b].length = static_cast<unsigned char>(seq.size());
            std::memcpy(decode[b].bytes, seq.data(), seq.size());
        }
        iconv_close(cd);
    }
};

const Codec& codec() {
    static const Codec c;
    return c;
}

// Reads one UTF-8 sequence at s[i]; returns U+FFFD for malformed input and
// always advances by at least one byte.
char32_t next_utf8(std::string_view s, std::size_t& i) {
    const std::size_t len = utf8_sequence_length(s, i);
    if (len == 0) {
        ++i;
        return replacement;
    }
    static constexpr unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = static_cast<unsigned char>(s[i]) & lead_bits[len];
    for (std::size_t k = 1; k < len; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return c;
}

}  // namespace

void append_cp1251_to_utf8(std::string& out, std::string_view bytes) {
    const Codec& cd = codec();
    // ASCII, as telephone numbers are, is its own UTF-8: the part up to the
    // first other byte is copied as it stands.
    const auto ascii_end = std::find_if(
        bytes.begin(), bytes.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
    out.append(bytes.begin(), ascii_end);
    // The rest from the table, a chunk at a time through a buffer with room
    // for three bytes a character: each sequence is copied whole and the
    // buffer pointer moves on by its length.
    constexpr std::size_t chunk = 64;
    char buffer[chunk * sizeof(Utf8Sequence::bytes)];
    for (auto it = ascii_end; it != bytes.end();) {
        const auto stop = it + std::min<std::ptrdiff_t>(chunk, bytes.end() - it);
        char* p = buffer;
        for (; it != stop; ++it) {
            const Utf8Sequence& seq = cd.decode[static_cast<unsigned char>(*it)];
            std::memcpy(p, seq.bytes, sizeof seq.bytes);
            p += seq.length;
        }
        out.append(buffer, static_cast<std::size_t>(p - buffer));
    }
}

std::string cp1251_to_utf8(std::string_view bytes) {
    std::string out;
    append_cp1251_to_utf8(out, bytes);
    return out;
}

std::string utf8_to_cp1251(std::string_view utf8, bool* lossless) {
    const Codec& cd = codec();
    std::string out;
    out.reserve(utf8.size());
    bool kept = true;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        if (b0 < 0x80) {
            out.push_back(utf8[i++]);
            continue;
        }
        const char32_t c = next_utf8(utf8, i);
        const auto it = c == replacement ? cd.encode.end() : cd.encode.find(c);
        if (it == cd.encode.end()) {
            out.push_back('?');
            kept = false;
        } else {
            out.push_back(static_cast<char>(it->second));
        }
    }
    if (lossless) *lossless = kept;
    return out;
}

std::vector<std::string> lost_characters(std::string_view utf8) {
    const Codec& cd = codec();
    std::vector<std::string> lost;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            ++i;
            continue;
        }
        const char32_t c = next_utf8(utf8, i);
        if (c != replacement && cd.encode.count(c) != 0) continue;
        // Malformed bytes have no character to name: U+FFFD stands for them.
        const std::string shown =
            c == replacement && utf8.substr(start, i - start) != "\xEF\xBF\xBD"
                ? std::string("\xEF\xBF\xBD")
                : std::string(utf8.substr(start, i - start));
        if (std::find(lost.begin(), lost.end(), shown) == lost.end()) lost.push_back(shown);
    }
    return lost;
}

bool fits_cp1251(std::string_view utf8) {
    bool kept = true;
    (void)utf8_to_cp1251(utf8, &kept);
    return kept;
}

}  // namespace codec
