// Texts the operator typed, on their way into the Windows-1251 text areas of
// records. A character that Windows-1251 lacks is stored as "?"; the
// operator is told, once for each store, which characters those were.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "platform/ui.h"

class TypedTexts {
public:
    // Stores the text into the area, cut to what the area holds. Returns the
    // text as stored.
    template <std::size_t N>
    std::string put(char (&area)[N], const std::string& utf8) {
        codec::set_text(area, codec::utf8_to_cp1251(utf8));
        for (std::string& c : codec::lost_characters(utf8)) {
            if (std::find(lost_.begin(), lost_.end(), c) == lost_.end())
                lost_.push_back(std::move(c));
        }
        return codec::utf8_of(area);
    }

    bool replaced() const { return !lost_.empty(); }

    // The one message for this store, when any character became "?".
    void tell_operator() const {
        if (lost_.empty()) return;
        std::string list;
        for (const std::string& c : lost_) list += (list.empty() ? "" : " ") + c;
        ui::ShowMessage("символы, которых нет в кодировке Windows-1251, сохранены как «?»: " +
                        list);
    }

private:
    std::vector<std::string> lost_;
};
