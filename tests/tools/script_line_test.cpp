// The words of operator-script lines, and the texts the driver prints.
#include "tools/script/script_line.h"

#include <gtest/gtest.h>

#include <sstream>

using script::Word;

TEST(ReadLines, LineEndsAndByteOrderMark) {
    // The byte order mark is dropped only at the very start; the one after "# " stays. The blank
    // line is kept as an empty string, and the last line counts without a line end.
    std::istringstream in("\xEF\xBB\xBFprint mainF\r\n\r\n# \xEF\xBB\xBF\nprint zakazF");
    const std::vector<std::string> want = {"print mainF", "", "# \xEF\xBB\xBF", "print zakazF"};
    EXPECT_EQ(script::read_lines(in), want);
    std::istringstream empty("");
    EXPECT_TRUE(script::read_lines(empty).empty());
}

TEST(SplitLine, WordsAndQuotedTexts) {
    const auto words = script::split_line("  type zakazF.LEname\t\"Иван \\\"Ваня\\\" \\\\ П.\"  ");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].text, "type");
    EXPECT_FALSE(words[0].quoted);
    EXPECT_EQ(words[1].text, "zakazF.LEname");
    EXPECT_EQ(words[2].text, "Иван \"Ваня\" \\ П.");
    EXPECT_TRUE(words[2].quoted);
    const auto empty = script::split_line("type mainF.editLE \"\"");
    ASSERT_EQ(empty.size(), 3u);
    EXPECT_EQ(empty[2].text, "");
    // The flag tells an empty quoted text from a missing word.
    EXPECT_TRUE(empty[2].quoted);
    EXPECT_TRUE(script::split_line(" \t ").empty());
}

TEST(SplitLine, MalformedTextsAreRefused) {
    // In order: no closing quote, an unknown escape, text right after the closing quote, a quote
    // inside a bare word, a backslash with nothing after it.
    for (const char* line : {"type a \"open", "type a \"bad \\n escape\"", "type a \"x\"y",
                             "type a b\"c\"", "type a \"ends with \\"}) {
        EXPECT_THROW(script::split_line(line), script::LineError) << line;
    }
}

TEST(PrintedTexts, QuotesAndLineBreaks) {
    EXPECT_EQ(script::quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // The pair \r\n gives one \n, not two.
    EXPECT_EQ(script::one_line("a\nb\r\nc\rd"), "a\\nb\\nc\\nd");
}

TEST(Numbers, ClockAndCounts) {
    EXPECT_EQ(script::parse_clock("00:00"), 0);
    // 11 * 60 + 35 = 695 minutes after midnight.
    EXPECT_EQ(script::parse_clock("11:35"), 695);
    EXPECT_EQ(script::parse_clock("23:59"), 1439);
    for (const char* bad : {"24:00", "12:60", "1:30", "12-30", "12:3a", ""}) {
        EXPECT_EQ(script::parse_clock(bad), -1) << bad;
    }
    EXPECT_EQ(script::parse_count("0"), 0);
    EXPECT_EQ(script::parse_count("123456789"), 123456789);
    // Ten digits are refused even though 1234567890 fits in 32 bits.
    for (const char* bad : {"", "-1", "+1", "1x", "1234567890"}) {
        EXPECT_EQ(script::parse_count(bad), -1) << bad;
    }
}
