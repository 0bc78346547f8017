// Numbers to their decimal texts and back.
#include "platform/convert.h"

#include <cstddef>
#include <limits>

namespace ui {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The text as a message names it: whole when short, else its first
// characters (never cutting a UTF-8 sequence) and an ellipsis.
std::string quoted_for_message(const std::string& text) {
    constexpr std::size_t limit = 40;
    std::string shown;
    std::size_t chars = 0, i = 0;
    for (; i < text.size() && chars < limit; ++chars) {
        std::size_t len = 1;
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0xF0)
            len = 4;
        else if (b >= 0xE0)
            len = 3;
        else if (b >= 0xC0)
            len = 2;
        shown.append(text, i, len);
        i += len;
    }
    if (i < text.size()) shown += "…";
    return "\"" + shown + "\"";
}

}  // namespace

std::int32_t StrToInt(const std::string& text) {
    std::size_t i = 0, end = text.size();
    while (i < end && is_blank(text[i])) ++i;
    while (end > i && is_blank(text[end - 1])) --end;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == end) throw EConvertError(quoted_for_message(text) + " — не целое число");
    // Accumulate as a negative number, which has room for the lowest value.
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    std::int64_t value = 0;
    bool too_large = false;
    for (; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') throw EConvertError(quoted_for_message(text) + " — не целое число");
        if (!too_large) {
            value = value * 10 - (c - '0');
            if (value < lowest) too_large = true;
        }
    }
    if (!negative) {
        if (too_large || -value > std::numeric_limits<std::int32_t>::max())
            too_large = true;
        else
            value = -value;
    }
    if (too_large) {
        throw EConvertError(quoted_for_message(text) +
                            " — число вне пределов от -2147483648 до 2147483647");
    }
    return static_cast<std::int32_t>(value);
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::string UIntToStr(std::uint32_t value) { return std::to_string(value); }

}  // namespace ui
