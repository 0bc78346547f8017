// The conversions between numbers and their decimal texts.
#include "platform/convert.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

// Every row runs in one test, and the streamed text names the row that fails. The good rows end
// with both limits of a 32-bit int, which must still convert.
TEST(StrToInt, AcceptsBlanksSignAndDecimalDigitsOnly) {
    const struct {
        const char* text;
        std::int32_t value;
    } good[] = {
        {"0", 0},   {"42", 42}, {"  42  ", 42},          {"\t-5\t", -5},           {"+7", 7},
        {"007", 7}, {"-0", 0},  {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
    };
    for (const auto& c : good) EXPECT_EQ(ui::StrToInt(c.text), c.value) << c.text;

    // Rows a laxer parser would take: text after the digits, hex prefixes, a fraction, an
    // exponent, a non-ASCII digit. The last three have valid digits but do not fit: one above
    // INT_MAX, one below INT_MIN, and a number too large even for 64 bits.
    const char* bad[] = {"",
                         "   ",
                         "-",
                         "+",
                         "abc",
                         "12a",
                         "1 2",
                         "0x10",
                         "$10",
                         "1.5",
                         "--1",
                         "+-1",
                         "٣",
                         "1e3",
                         "2147483648",
                         "-2147483649",
                         "99999999999999999999"};
    for (const char* text : bad) EXPECT_THROW(ui::StrToInt(text), ui::EConvertError) << text;
}

TEST(StrToInt, MessageNamesTheText) {
    // Returns the message, or "no error" when nothing is thrown, so a missing exception shows up
    // as a text mismatch below.
    const auto message = [](const std::string& text) {
        try {
            ui::StrToInt(text);
        } catch (const ui::EConvertError& e) {
            return e.Message();
        }
        return std::string("no error");
    };
    EXPECT_EQ(message("abc"), "\"abc\" — не целое число");
    EXPECT_EQ(message(""), "\"\" — не целое число");
    // A well-formed number that does not fit gets its own message, giving the limits.
    EXPECT_EQ(message("2147483648"),
              "\"2147483648\" — число вне пределов от -2147483648 до 2147483647");
    // A long text is named by its first 40 characters, never cut inside one.
    EXPECT_EQ(message(std::string(50, 'x')), "\"" + std::string(40, 'x') + "…\" — не целое число");
    std::string cyrillic;
    // ж takes two bytes in UTF-8, so 45 letters are 90 bytes. A cut at 40 bytes would keep only 20
    // letters, which the expected text rules out.
    for (int i = 0; i < 45; ++i) cyrillic += "ж";
    std::string first40;
    for (int i = 0; i < 40; ++i) first40 += "ж";
    EXPECT_EQ(message(cyrillic), "\"" + first40 + "…\" — не целое число");
}

TEST(IntToStr, PlainDecimal) {
    EXPECT_EQ(ui::IntToStr(-5), "-5");
    // INT_MIN has no positive int counterpart, so negating it before writing the digits would
    // overflow.
    EXPECT_EQ(ui::IntToStr(INT_MIN), "-2147483648");
    EXPECT_EQ(ui::UIntToStr(4294967295u), "4294967295");
    // The cast wraps -1 modulo 2^32 to 4294967295, and no minus sign may appear.
    EXPECT_EQ(ui::UIntToStr(static_cast<std::uint32_t>(-1)), "4294967295");
}
