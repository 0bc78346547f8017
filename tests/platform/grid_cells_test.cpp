// The grid's cell texts in their one block, checked against one string per
// cell; and the part of a text the grid's view is given.
#include <gtest/gtest.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/grid_p.h"

namespace {

// The cells as plain strings: what GridCells must always read the same as.
struct PlainCells {
    int cols = 0, rows = 0;
    std::vector<std::vector<std::string>> text;  // [r][c]
    std::vector<std::vector<char>> own;          // [r][c]: given a text

    // What leaves is lost; what comes in is empty and has no text of its own.
    void resize(int c, int r) {
        for (auto& row : text) row.resize(static_cast<std::size_t>(c));
        for (auto& row : own) row.resize(static_cast<std::size_t>(c), 0);
        text.resize(static_cast<std::size_t>(r),
                    std::vector<std::string>(static_cast<std::size_t>(c)));
        own.resize(static_cast<std::size_t>(r), std::vector<char>(static_cast<std::size_t>(c), 0));
        cols = c;
        rows = r;
    }
    void set(int c, int r, std::string t) {
        text[r][c] = std::move(t);
        own[r][c] = 1;
    }
    void clear_rows_from(int first) {
        for (int r = std::max(first, 0); r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                text[r][c].clear();
                own[r][c] = 0;
            }
        }
    }
};

std::size_t live_bytes(const PlainCells& plain) {
    std::size_t n = 0;
    for (const auto& row : plain.text) {
        for (const auto& t : row) n += t.size();
    }
    return n;
}

void expect_same(const ui::GridCells& cells, const PlainCells& plain, int step) {
    ASSERT_EQ(cells.cols(), plain.cols) << "step " << step;
    ASSERT_EQ(cells.rows(), plain.rows) << "step " << step;
    for (int r = 0; r < plain.rows; ++r) {
        for (int c = 0; c < plain.cols; ++c) {
            ASSERT_EQ(cells.get(c, r), plain.text[r][c])
                << "step " << step << " cell " << c << "," << r;
            ASSERT_EQ(cells.has_own(c, r), plain.own[r][c] != 0)
                << "step " << step << " cell " << c << "," << r;
        }
    }
}

// Texts of 0 to ~3000 bytes, each telling its step, so a text that lands in
// the wrong cell or is written over shows.
std::string text_of(std::mt19937& rng, int step) {
    const int kind = static_cast<int>(rng() % 10);
    if (kind == 0) return {};
    std::string t = std::to_string(step) + ":";
    const std::size_t len = kind < 7 ? rng() % 12 : rng() % 3000;
    for (std::size_t k = 0; k < len; ++k) t += static_cast<char>('a' + (step + k) % 26);
    return t;
}

}  // namespace

// Random writes (the empty text among them), copies of one cell into
// another, clearing of the rows from one on, and shape changes (shrinking and
// growing, past the widest shape so far too), read back after each step.
// Enough bytes go dead for the block to be squeezed many times, with its texts
// in the cells' order and out of it.
TEST(GridCells, ReadBackAsOneStringPerCell) {
    std::mt19937 rng(20240611);
    ui::GridCells cells;
    PlainCells plain;
    cells.resize(4, 6);
    plain.resize(4, 6);
    std::size_t written = 0, most_live = 0;
    for (int step = 0; step < 6000; ++step) {
        const int what = static_cast<int>(rng() % 100);
        if (what < 3) {
            const int c = 1 + static_cast<int>(rng() % 9);
            const int r = static_cast<int>(rng() % 40);
            cells.resize(c, r);
            plain.resize(c, r);
        } else if (what < 5) {
            const int first = static_cast<int>(rng() % 44);
            cells.clear_rows_from(first);
            plain.clear_rows_from(first);
        } else if (plain.cols > 0 && plain.rows > 0) {
            const int c = static_cast<int>(rng() % static_cast<unsigned>(plain.cols));
            const int r = static_cast<int>(rng() % static_cast<unsigned>(plain.rows));
            if (what < 15) {
                // Another cell's text (or its own), passed as it stands in the block.
                const int c2 = static_cast<int>(rng() % static_cast<unsigned>(plain.cols));
                const int r2 = static_cast<int>(rng() % static_cast<unsigned>(plain.rows));
                cells.set(c, r, cells.get(c2, r2));
                plain.set(c, r, plain.text[r2][c2]);
            } else if (what < 20) {
                // Part of its own text.
                const std::string_view own = cells.get(c, r);
                cells.set(c, r, own.substr(own.size() / 2));
                plain.set(c, r, plain.text[r][c].substr(plain.text[r][c].size() / 2));
            } else {
                const std::string t = text_of(rng, step);
                cells.set(c, r, t);
                plain.set(c, r, t);
                written += t.size();
            }
        }
        expect_same(cells, plain, step);
        if (HasFatalFailure()) return;
        const std::size_t live = live_bytes(plain);
        ASSERT_LE(cells.used_bytes(), 2 * live + (std::size_t{1} << 16)) << "step " << step;
        most_live = std::max(most_live, live);
    }
    // Far more was written than the block may hold: it was squeezed.
    EXPECT_GT(written, 10 * (2 * most_live + (std::size_t{1} << 16)));
}

// Rewriting every cell with a longer text each round, in the order a view
// fills the grid and backwards, keeps the block near the texts' own size.
TEST(GridCells, RewritingKeepsTheBlockSmall) {
    for (const bool backwards : {false, true}) {
        ui::GridCells cells;
        cells.resize(8, 1000);
        std::string text;
        for (int round = 0; round < 60; ++round) {
            text += static_cast<char>('a' + round % 26);
            for (int k = 0; k < 8000; ++k) {
                const int i = backwards ? 7999 - k : k;
                cells.set(i % 8, i / 8, text);
            }
            const std::size_t live = 8000 * text.size();
            ASSERT_LE(cells.used_bytes(), 2 * live + (std::size_t{1} << 16))
                << backwards << " " << round;
        }
        for (int i = 0; i < 8000; ++i) ASSERT_EQ(cells.get(i % 8, i / 8), text) << i;
    }
}

// Texts of 16 MiB and more have their size stored in the block: moved down
// when the block is squeezed, written over with shorter ones, and copied from
// one cell into another. (Compared as booleans: a failure would print them.)
TEST(GridCells, TextsOfMillionsOfBytes) {
    const std::size_t sizes[] = {(std::size_t{1} << 24) - 2, (std::size_t{1} << 24) - 1,
                                 std::size_t{1} << 24, (std::size_t{1} << 24) + 5};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        ui::GridCells cells;
        cells.resize(3, 2);
        std::string big(size, 'x');
        big.front() = '<';
        big.back() = '>';
        cells.set(0, 0, std::string(size + 100, 'f'));
        cells.set(1, 0, big);
        cells.set(2, 0, "after");
        EXPECT_TRUE(cells.get(1, 0) == big);
        cells.set(0, 0, "");  // more than half the block dead: squeezed
        EXPECT_LT(cells.used_bytes(), size + 100);
        EXPECT_TRUE(cells.get(1, 0) == big);
        EXPECT_EQ(cells.get(2, 0), "after");
        const std::string smaller = big.substr(3);
        cells.set(1, 0, smaller);
        EXPECT_TRUE(cells.get(1, 0) == smaller);
        cells.set(1, 1, big);
        cells.set(1, 0, "short");
        cells.set(0, 1, cells.get(1, 1));
        EXPECT_EQ(cells.get(1, 0), "short");
        EXPECT_TRUE(cells.get(1, 1) == big);
        EXPECT_TRUE(cells.get(0, 1) == big);
        cells.resize(2, 2);
        EXPECT_TRUE(cells.get(1, 1) == big);
        EXPECT_TRUE(cells.get(0, 1) == big);
        EXPECT_EQ(cells.get(1, 0), "short");
    }
}

// The block keeps room for a refill of a large view, but not the memory of
// one huge text once no cell holds it.
TEST(GridCells, AHugeTextGoneGivesItsMemoryBack) {
    ui::GridCells cells;
    cells.resize(2, 2);
    const std::string huge(std::size_t{100} << 20, 'z');
    cells.set(1, 1, huge);
    cells.set(0, 0, "kept");
    EXPECT_GE(cells.reserved_bytes(), huge.size());
    cells.set(1, 1, "small");
    EXPECT_LE(cells.reserved_bytes(), std::size_t{65} << 20);
    EXPECT_EQ(cells.get(0, 0), "kept");
    EXPECT_EQ(cells.get(1, 1), "small");
}

namespace {

struct ShownCase {
    const char* name;
    std::string text;  // UTF-8
    QString shown;     // what the view is given
};

// A piece of UTF-8 so many times, as UTF-8 and as the view is given it.
std::string times(std::string_view piece, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += piece;
    return s;
}
QString qtimes(std::string_view piece, int n) {
    return QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size())).repeated(n);
}

const QString ellipsis(QChar(0x2026));
const int bound = static_cast<int>(ui::shown_chars);

}  // namespace

TEST(GridShownText, AtMostTheBoundEndingInAnEllipsisWhenCut) {
    const std::string pair = "\xF0\x9F\x8D\x95";  // U+1F355, two UTF-16 characters
    const std::string piece = " [пицца]Маргарита:2";
    const ShownCase cases[] = {
        {"empty", "", QString()},
        {"short", "осталось9min.", qtimes("осталось9min.", 1)},
        {"ascii at the bound", times("a", bound), qtimes("a", bound)},
        {"ascii past the bound", times("a", bound + 1), qtimes("a", bound) + ellipsis},
        {"cyrillic at the bound", times("я", bound), qtimes("я", bound)},
        {"cyrillic past the bound", times("я", bound + 1), qtimes("я", bound) + ellipsis},
        {"three-byte at the bound", times("中", bound), qtimes("中", bound)},
        {"three-byte one past", times("中", bound + 1), qtimes("中", bound) + ellipsis},
        {"three-byte far past", times("中", 3 * bound), qtimes("中", bound) + ellipsis},
        {"pairs at the bound", times(pair, bound / 2), qtimes(pair, bound / 2)},
        {"pairs past the bound", times(pair, bound / 2 + 1), qtimes(pair, bound / 2) + ellipsis},
        {"no half a pair", "a" + times(pair, bound / 2),
         qtimes("a", 1) + qtimes(pair, bound / 2 - 1) + ellipsis},
        {"megabytes", times(piece, 100000), qtimes(piece, 100000).left(bound) + ellipsis},
    };
    for (const ShownCase& c : cases) {
        EXPECT_EQ(ui::shown_text(c.text), c.shown) << c.name;
    }
}

TEST(GridShownText, BrokenUtf8IsCutToo) {
    const QString shown = ui::shown_text(std::string(std::size_t{20} * bound, '\xFF'));
    EXPECT_LE(shown.size(), bound + 1);
    EXPECT_TRUE(shown.endsWith(ellipsis));
}
