// The grid's find over texts made of Windows-1251 bytes, without making them:
// a view's row source answers the grid's find from the bytes its texts are
// made of (record fields, the fixed words and numbers of a view).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/grid.h"

// A text of Windows-1251 bytes holds the needle exactly when the UTF-8 text
// the view makes of them does (ui::GridFind::In): every byte stands for one
// character, and two bytes compare equal when their characters fold to the
// same, so the bytes are compared by their fold classes.
class Cp1251Find {
public:
    explicit Cp1251Find(const ui::GridFind& find);

    // Whether any text of Windows-1251 characters can hold the needle: false
    // for an empty needle, and for one with a character that folds to no
    // character of the code page.
    bool possible() const { return possible_; }
    // Whether the UTF-8 form of the Windows-1251 bytes holds the needle.
    bool In(std::string_view bytes) const {
        const std::size_t n = pattern_.size();
        if (!possible_ || bytes.size() < n) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        const unsigned char first = pattern_[0];
        for (std::size_t i = 0, last = bytes.size() - n; i <= last; ++i) {
            if (class_[p[i]] != first) continue;
            std::size_t k = 1;
            while (k < n && class_[p[i + k]] == pattern_[k]) ++k;
            if (k == n) return true;
        }
        return false;
    }
    // Whether every character of the needle folds like one of the bytes of
    // `chars`: only then can a text made of those bytes alone hold it.
    bool only_within(std::string_view chars) const;
    // Whether the bytes hold a character that folds like `byte`.
    bool holds_like(std::string_view bytes, unsigned char byte) const;
    // The needle's characters by their fold classes: each one is the lowest
    // byte of its class.
    const std::basic_string<unsigned char>& pattern() const { return pattern_; }
    unsigned char class_of(unsigned char byte) const { return class_[byte]; }

private:
    std::array<unsigned char, 256> class_{};
    std::basic_string<unsigned char> pattern_;
    bool possible_ = false;
};
