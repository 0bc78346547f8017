/*
 * Turns the grid's folded needle into a pattern of byte classes, so that a search compares bytes
 * without decoding them. One table for the whole code page is built on first use and shared; each
 * Cp1251Find copies its classes and maps the needle through it.
 */
#include "forms/findText.h"

#include <algorithm>

#include "codec/cp1251.h"

namespace {

// The folded character of every byte of the code page (byte 0 stands for
// itself), and each byte's fold class: the lowest byte that folds alike.
struct Classes {
    std::array<std::u32string, 256> folded;
    std::array<unsigned char, 256> lowest{};

    Classes() {
        for (std::size_t b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            folded[b] =
                b == 0 ? std::u32string(1, U'\0')
                       : ui::GridFind::FoldedOf(codec::cp1251_to_utf8(std::string_view(&byte, 1)));
            // Stops at k == b at the latest, so only entries already filled are read. If bytes
            // 0xC0 and 0xE0 fold alike and nothing lower does, both get 0xC0.
            std::size_t k = 0;
            while (folded[k] != folded[b]) ++k;
            lowest[b] = static_cast<unsigned char>(k);
        }
    }
};

}  // namespace

Cp1251Find::Cp1251Find(const ui::GridFind& find) {
    static const Classes classes;
    class_ = classes.lowest;
    const std::u32string& needle = find.Folded();
    possible_ = !needle.empty();
    // Whole folded strings are compared, so a byte that folds to several characters matches no
    // single needle character.
    for (const char32_t c : needle) {
        const auto it =
            std::find(classes.folded.begin(), classes.folded.end(), std::u32string(1, c));
        // The classes mapped so far stay in the pattern; In() tests possible_ first and so never
        // searches with them.
        if (it == classes.folded.end()) {
            possible_ = false;
            break;
        }
        pattern_.push_back(class_[static_cast<std::size_t>(it - classes.folded.begin())]);
    }
}

// True for an empty pattern; possible_ is not consulted here.
bool Cp1251Find::only_within(std::string_view chars) const {
    return std::all_of(pattern_.begin(), pattern_.end(),
                       [&](unsigned char c) { return holds_like(chars, c); });
}

bool Cp1251Find::holds_like(std::string_view bytes, unsigned char byte) const {
    return std::any_of(bytes.begin(), bytes.end(), [&](char b) {
        return class_[static_cast<unsigned char>(b)] == class_[byte];
    });
}
