// Text areas inside records and the Windows-1251 conversion.

#include "codec/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codec/cp1251.h"
#include "store/records.h"

namespace {

using namespace std::string_literals;

// The result ends at the first zero byte, or at the array's own width when there is none. So
// "abc\0defg" reads as "abc", and eight letters without a zero read as all eight.
TEST(TextOf, ReadsUpToTheFirstZeroAndNeverPastTheArea) {
    struct Case {
        std::string area;  // the 8 bytes of pizzeria.short_name
        std::string text;
    };
    // The s suffix keeps the zero bytes inside the literals. Each area must be exactly 8 bytes,
    // since the copy below takes the field's full width from it.
    const Case cases[] = {
        {"\0xxxxxxx"s, ""},
        {"abc\0defg"s, "abc"},
        {"abcdefg\0"s, "abcdefg"},
        {"abcdefgh"s, "abcdefgh"},  // no zero byte: exactly the width
    };
    for (const Case& c : cases) {
        store::pizzeria p = store::zeroed<store::pizzeria>();
        // With Z right behind the name, a read past a full area would show up as extra letters
        // instead of stopping by chance at a zero.
        std::memset(p.contact, 'Z', sizeof p.contact);  // the next field
        std::memcpy(p.short_name, c.area.data(), sizeof p.short_name);
        EXPECT_EQ(codec::text_of(p.short_name), c.text) << c.area;
    }
}

// One byte is kept for the closing zero: "abcdefg" fits in 8 bytes, while "abcdefgh" is stored as
// "abcdefg" and the call returns false.
TEST(SetText, StoresAtMostWidthMinusOneBytesAndZeroesTheRest) {
    struct Case {
        std::string input;
        std::string stored;  // the 8 bytes of mashine.name afterwards
        bool fits;
    };
    const Case cases[] = {
        {"", "\0\0\0\0\0\0\0\0"s, true},           {"abc", "abc\0\0\0\0\0"s, true},
        {"abcdefg", "abcdefg\0"s, true},           {"abcdefgh", "abcdefg\0"s, false},
        {"abcdefghijklmnop", "abcdefg\0"s, false},
    };
    for (const Case& c : cases) {
        store::mashine m;
        // Without the filler, a tail that set_text failed to clear could pass as zeroed.
        std::memset(&m, 0xAB, sizeof m);  // old bytes everywhere
        EXPECT_EQ(codec::set_text(m.name, c.input), c.fits) << c.input;
        EXPECT_EQ(std::string(m.name, sizeof m.name), c.stored) << c.input;
        // A field outside the name must keep its filler. The cast is needed because these bytes
        // are negative as a signed number.
        EXPECT_EQ(static_cast<std::uint32_t>(m.delivery_time), 0xABABABABu) << c.input;
        EXPECT_EQ(codec::text_of(m.name), c.stored.substr(0, c.stored.find('\0')));
    }
}

TEST(Cp1251, CyrillicRoundTrip) {
    const std::string utf8 = "Пицца «Маргарита» №5, ёЁ — 100 руб.";
    bool lossless = false;
    const std::string bytes = codec::utf8_to_cp1251(utf8, &lossless);
    EXPECT_TRUE(lossless);
    EXPECT_EQ(bytes.substr(0, 5), "\xCF\xE8\xF6\xF6\xE0");  // Пицца
    // The letters, «», №, ё and the dash take several bytes each in UTF-8 but one here.
    EXPECT_EQ(bytes.size(), 35u);                           // one byte a character
    EXPECT_EQ(codec::cp1251_to_utf8(bytes), utf8);
}

TEST(Cp1251, EveryDefinedByteRoundTrips) {
    for (int b = 1; b < 256; ++b) {
        // 0x98 has no character in Windows-1251. It decodes to U+FFFD, which encodes as a question
        // mark, so it cannot come back.
        if (b == 0x98) continue;
        const std::string byte(1, static_cast<char>(b));
        bool lossless = false;
        EXPECT_EQ(codec::utf8_to_cp1251(codec::cp1251_to_utf8(byte), &lossless), byte) << b;
        EXPECT_TRUE(lossless) << b;
    }
}

TEST(Cp1251, UndefinedByteDecodesToReplacementKeepingTheRest) {
    EXPECT_EQ(codec::cp1251_to_utf8("\xC0\x98z"), "А\uFFFDz");
}

TEST(Cp1251, AppendingKeepsWhatTheBufferHolds) {
    // ASCII alone, ASCII then Cyrillic, and a text long enough to be
    // converted in several pieces.
    std::string out = "№";
    codec::append_cp1251_to_utf8(out, "+7 900 1234567");
    codec::append_cp1251_to_utf8(out, "ab \xC0\xE1\x98");
    std::string mixed, want;
    // The pattern x, ё, ё gives 150 bytes in and 250 out, so input and output positions drift
    // apart.
    for (int i = 0; i < 150; ++i) {
        mixed += i % 3 ? "\xB8" : "x";  // ё
        want += i % 3 ? "ё" : "x";
    }
    codec::append_cp1251_to_utf8(out, mixed);
    EXPECT_EQ(out, "№+7 900 1234567ab Аб\uFFFD" + want);
    EXPECT_EQ(codec::cp1251_to_utf8(mixed), want);
}

TEST(Cp1251, UnrepresentableCharactersBecomeQuestionMarks) {
    struct Case {
        std::string utf8;
        std::string bytes;
    };
    const Case cases[] = {
        {"Пицца 日本", "\xCF\xE8\xF6\xF6\xE0 ??"},
        {"a\uFFFDb", "a?b"},        // the replacement character itself
        {"x\xC3", "x?"},            // cut-off sequence
        {"\xE0\x80\x80y", "???y"},  // overlong form
        {"😀!", "?!"},               // outside the basic plane
    };
    for (const Case& c : cases) {
        // Starts as true, so the call has to clear it for the check to pass.
        bool lossless = true;
        EXPECT_EQ(codec::utf8_to_cp1251(c.utf8, &lossless), c.bytes) << c.utf8;
        EXPECT_FALSE(lossless) << c.utf8;
        EXPECT_FALSE(codec::fits_cp1251(c.utf8)) << c.utf8;
    }
    EXPECT_TRUE(codec::fits_cp1251("Ёлка €"));
}

TEST(Utf8, SequenceLengthAcceptsOnlyWellFormedSequences) {
    struct Case {
        const char* bytes;
        std::size_t length;
    };
    // The bad cases sit on the limits: ED A0 80 would be U+D800, the first surrogate, and F4 90 80
    // 80 would be U+110000.
    const Case cases[] = {
        {"a", 1},
        {"\xD0\x96", 2},          // Ж
        {"\xE2\x82\xAC", 3},      // €
        {"\xF0\x9F\x8D\x95", 4},  // a pizza, outside the basic plane
        {"\x80", 0},              // a continuation byte alone
        {"\xD0", 0},              // cut short
        {"\xD0\x41", 0},          // no continuation byte
        {"\xC0\xAF", 0},          // overlong
        {"\xED\xA0\x80", 0},      // a surrogate
        {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
        {"\xFF", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codec::utf8_sequence_length(c.bytes, 0), c.length) << c.bytes;
    }
    EXPECT_EQ(codec::utf8_sequence_length("a", 1), 0u);  // past the end
    EXPECT_TRUE(codec::is_valid_utf8("Пицца \xF0\x9F\x8D\x95"));
    EXPECT_TRUE(codec::is_valid_utf8(""));
    // The fault comes after a valid start, so the check has to reach the end of the text.
    EXPECT_FALSE(codec::is_valid_utf8("Пицца \xC0\xAF"));
}

}  // namespace
