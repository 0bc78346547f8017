// Conversions between numbers and their decimal texts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exception.h"

namespace ui {

// Raised by StrToInt for a text that is not a whole 32-bit number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Decimal text to a signed 32-bit number: optional blanks, an optional sign,
// then decimal digits, nothing else. Anything else, or a value outside the
// 32-bit range, raises EConvertError.
std::int32_t StrToInt(const std::string& text);
std::string IntToStr(std::int64_t value);
std::string UIntToStr(std::uint32_t value);  // the "%u" form

}  // namespace ui
