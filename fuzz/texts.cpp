/*
 * Draws texts from the fuzzer input, some shaped like numbers and some arbitrary. Two raw
 * generators spend a byte on choosing a kind of text and further bytes on its contents, and the
 * general one can hand over to the numeric one. The public functions wrap them and strip zero
 * bytes last, so a result can be shorter than the length drawn. The only state is the read
 * position in the input, so the same bytes give the same texts.
 */
#include "fuzz/texts.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace fuzz {

namespace {

// Words with and without Windows-1251 equivalents: Cyrillic, the euro sign
// (which it has), CJK, an emoji and a combining mark (which it has not).
constexpr std::array<const char*, 12> words = {"пицца", "Маргарита", "нет",       "none",
                                               "ё",     "€",         "中文",      "😀",
                                               "й",     "\xC2\xA0",  "e\xCC\x81", "\xD0"};

// Once the input is used up every read gives 0, so case 0 is chosen and the text is "-30".
std::string raw_number_text(FuzzInput& in) {
    switch (in.below(9)) {
        case 0:
            return std::to_string(static_cast<int>(in.byte()) - 30);
        case 1:
            return std::to_string(in.int32());
        case 2:
            return std::to_string(static_cast<std::int64_t>(in.int32()) * 7919);  // past 32 bits
        case 3: {
            static constexpr std::array<const char*, 12> edges = {
                "2147483647", "-2147483648",          "2147483648", "-2147483649", "0",  "-0",
                "4294967295", "99999999999999999999", "1e3",        "0x10",        "10", "11"};
            return edges[in.below(edges.size())];
        }
        case 4: {
            static constexpr std::array<const char*, 6> around = {" ", "+", "-", "  ", "\t", "--"};
            std::string n = std::to_string(static_cast<int>(in.byte()));
            return in.byte() & 1 ? around[in.below(around.size())] + n
                                 : n + around[in.below(around.size())];
        }
        case 5: {
            // The nines are placeholders, each overwritten below. The 1 to 40 digits may start
            // with zeros or exceed 64 bits.
            std::string digits(1 + in.below(40), '9');
            for (char& d : digits) d = static_cast<char>('0' + in.below(10));
            return digits;
        }
        case 6:
            return "";
        case 7:
            return std::to_string(static_cast<int>(in.byte() % 40));
        default:
            return in.bytes(in.below(12));
    }
}

std::string raw_any_text(FuzzInput& in) {
    switch (in.below(7)) {
        case 0:
            return raw_number_text(in);
        case 1:
            return in.bytes(in.below(48));
        case 2: {
            // Long: a short piece repeated, cut anywhere, UTF-8 sequences too.
            const std::string piece = in.byte() & 1 ? std::string(words[in.below(words.size())])
                                                    : in.bytes(1 + in.below(6));
            const std::size_t n = in.u16() % 400;
            std::string s;
            while (!piece.empty() && s.size() < n) s += piece;
            // With the 10-byte "пицца" and n = 25, three copies make 30 bytes and the cut leaves
            // half of the third copy's third letter.
            if (s.size() > n) s.resize(n);
            return s;
        }
        case 3: {
            std::string s;
            for (unsigned k = 1 + in.below(4); k > 0; --k) {
                s += words[in.below(words.size())];
                if (in.byte() & 1) s += ' ';
            }
            return s;
        }
        case 4:
            return "";
        // Takes both 5 and 6, so raw bytes come up twice as often as each other kind.
        default:
            return in.bytes(in.u16() % 200);
    }
}

}  // namespace

std::string typeable(std::string s) {
    std::erase(s, '\0');
    return s;
}

std::string number_text(FuzzInput& in) { return typeable(raw_number_text(in)); }
std::string any_text(FuzzInput& in) { return typeable(raw_any_text(in)); }

}  // namespace fuzz
