// A grid whose rows read their texts from a row source: the source's texts
// wherever no text was set, the texts set on top of them, the shape rules,
// and the two ways of letting the source go.
#include <QAbstractItemModel>
#include <QTableView>
#include <memory>
#include <string>

#include "tests/platform/support.h"

using layer_test::LayerTest;

namespace {

// Texts that tell their cell and the source's generation, and count how
// often they are made. Cell (2, 5) is a million letters long, made only as
// far as the grid asks.
struct Counting final : ui::GridRowSource {
    std::shared_ptr<int> generation = std::make_shared<int>(1);
    std::shared_ptr<int> made = std::make_shared<int>(0);
    std::shared_ptr<std::size_t> longest = std::make_shared<std::size_t>(0);
    void Text(int col, int row, std::string& out, std::size_t enough) const override {
        ++*made;
        out = "g" + std::to_string(*generation) + ":" + std::to_string(col) + "," +
              std::to_string(row);
        if (col == 2 && row == 5) {
            while (out.size() < std::min<std::size_t>(enough, 1000000)) out += 'x';
        }
        *longest = std::max(*longest, out.size());
    }
};

class GridSourceTest : public LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        grid = new ui::TStringGrid(form, "SG", {0, 8, 560, 300}, 0, 3, 6, 1, {64, 64, 64});
        for (int c = 0; c < 3; ++c) grid->SetCells(c, 0, "h" + std::to_string(c));
        for (int r = 1; r < 6; ++r) grid->SetCells(1, r, "old");
        auto source = std::make_unique<Counting>();
        generation = source->generation;
        made = source->made;
        longest = source->longest;
        grid->SetRowSource(1, std::move(source));
    }
    QAbstractItemModel* model() const { return static_cast<QTableView*>(grid->Widget())->model(); }

    ui::TStringGrid* grid = nullptr;
    std::shared_ptr<int> generation, made;
    std::shared_ptr<std::size_t> longest;
};

}  // namespace

TEST_F(GridSourceTest, RowsReadTheSourceAndSetTextsOnTop) {
    EXPECT_EQ(grid->Cells(0, 0), "h0");      // above the source's rows
    EXPECT_EQ(grid->Cells(1, 3), "g1:1,3");  // the old texts of its rows are gone
    EXPECT_EQ(grid->Cells(2, 5).substr(0, 7), "g1:2,5x");
    grid->SetCells(2, 4, "own");
    grid->SetCells(0, 2, "");  // an empty text of its own, not the source's
    EXPECT_EQ(grid->Cells(2, 4), "own");
    EXPECT_EQ(grid->Cells(0, 2), "");
    EXPECT_EQ(grid->Cells(0, 3), "g1:0,3");

    int col = -1, row = -1;
    ASSERT_TRUE(grid->FindText("G1:1,4", &col, &row));
    EXPECT_EQ(col, 1);
    EXPECT_EQ(row, 4);
    EXPECT_EQ(grid->Cells(2, 5).size(), 1000000u);  // Cells: the whole text

    // The view asks the grid, so it shows the source's texts too, and of a
    // long one only as much as it draws.
    show();
    EXPECT_EQ(model()->data(model()->index(2, 1)).toString().toStdString(), "g1:1,3");
    EXPECT_EQ(model()->data(model()->index(3, 2)).toString().toStdString(), "own");
    *longest = 0;
    const QString drawn = model()->data(model()->index(4, 2)).toString();
    EXPECT_EQ(drawn.size(), 4097);
    EXPECT_EQ(drawn.back(), QChar(0x2026));
    EXPECT_LT(*longest, 20000u);
    EXPECT_EQ(grid->TipText(2, 5).size(), drawn.toStdString().size());
}

TEST_F(GridSourceTest, RowsThatLeaveAndComeBackStartEmpty) {
    grid->SetRowCount(3);
    grid->SetRowCount(6);
    EXPECT_EQ(grid->Cells(1, 2), "g1:1,2");
    EXPECT_EQ(grid->Cells(1, 3), "");
    EXPECT_EQ(grid->Cells(1, 5), "");
    grid->SetColCount(2);
    grid->SetColCount(3);
    EXPECT_EQ(grid->Cells(1, 2), "g1:1,2");
    EXPECT_EQ(grid->Cells(2, 2), "");
    // Shrunk to the header row alone, the grid no longer needs the source.
    grid->SetRowCount(1);
    EXPECT_FALSE(grid->HasRowSource());
}

TEST_F(GridSourceTest, KeptTextsNoLongerFollowTheSource) {
    grid->SetCells(1, 1, "own");
    grid->KeepRowSourceTexts();
    EXPECT_FALSE(grid->HasRowSource());
    *generation = 2;  // what the source would make now
    EXPECT_EQ(grid->Cells(0, 1), "g1:0,1");
    EXPECT_EQ(grid->Cells(1, 1), "own");
    EXPECT_EQ(grid->Cells(2, 5).substr(0, 7), "g1:2,5x");
    // Every cell made once, the one with a text of its own not at all.
    EXPECT_EQ(*made, 3 * 5 - 1);
}

TEST_F(GridSourceTest, ADroppedSourceLeavesItsCellsEmpty) {
    grid->SetCells(1, 1, "own");
    grid->DropRowSource();
    EXPECT_FALSE(grid->HasRowSource());
    EXPECT_EQ(grid->Cells(0, 1), "");
    EXPECT_EQ(grid->Cells(1, 1), "own");
    EXPECT_EQ(grid->Cells(0, 0), "h0");
    EXPECT_EQ(*made, 0);
}

namespace {

// A source that answers find itself and tells which rows it was asked
// about; its texts all read "s".
struct Finding final : ui::GridRowSource {
    std::shared_ptr<std::vector<std::pair<int, int>>> asked =
        std::make_shared<std::vector<std::pair<int, int>>>();
    void Text(int, int, std::string& out, std::size_t) const override { out = "s"; }
    bool Find(const ui::GridFind& find, int first_row, int end_row, int cols, int* col,
              int* row) const override {
        asked->emplace_back(first_row, end_row);
        return GridRowSource::Find(find, first_row, end_row, cols, col, row);
    }
};

}  // namespace

// The grid leaves whole rows of the source to it and reads the rest itself:
// the rows where a cell was given a text of its own, the parts of the
// current row, the columns the source was not given, the rows below it.
TEST_F(GridSourceTest, FindLeavesWholeRowsOfTheSourceToIt) {
    grid->SetRowCount(8);
    grid->SetColCount(3);
    auto source = std::make_unique<Finding>();
    const auto asked = source->asked;
    grid->SetRowSource(1, std::move(source));
    grid->SetColCount(4);  // column 3 is not the source's
    grid->SetRowCount(9);  // nor is row 8
    grid->SetCells(1, 4, "own text");
    grid->SetCells(3, 6, "own text");
    grid->SetCells(3, 8, "own text");
    grid->SetCurrent(1, 2);
    int col = -1, row = -1;
    ASSERT_TRUE(grid->FindText("OWN", &col, &row));
    EXPECT_EQ(std::make_pair(col, row), std::make_pair(1, 4));
    EXPECT_EQ(*asked, (std::vector<std::pair<int, int>>{{3, 4}}));
    asked->clear();
    grid->SetCurrent(1, 4);
    ASSERT_TRUE(grid->FindText("OWN", &col, &row));
    EXPECT_EQ(std::make_pair(col, row), std::make_pair(3, 6));
    EXPECT_EQ(*asked, (std::vector<std::pair<int, int>>{{5, 6}}));
    grid->SetCurrent(3, 6);
    ASSERT_TRUE(grid->FindText("own", &col, &row));
    EXPECT_EQ(std::make_pair(col, row), std::make_pair(3, 8));
    // Round past the last row: the source's rows above the current one.
    asked->clear();
    grid->SetCurrent(3, 8);
    ASSERT_TRUE(grid->FindText("own", &col, &row));
    EXPECT_EQ(std::make_pair(col, row), std::make_pair(1, 4));
    EXPECT_EQ(*asked, (std::vector<std::pair<int, int>>{{1, 4}}));
    // What only the source's texts hold: the first cell after the current.
    asked->clear();
    grid->SetCurrent(2, 4);
    ASSERT_TRUE(grid->FindText("S", &col, &row));
    EXPECT_EQ(std::make_pair(col, row), std::make_pair(0, 5));
    EXPECT_EQ(*asked, (std::vector<std::pair<int, int>>{{5, 6}}));
    ASSERT_FALSE(grid->FindText("q", &col, &row));
    EXPECT_EQ(*asked, (std::vector<std::pair<int, int>>{{5, 6}, {5, 6}, {7, 8}, {1, 4}}));
}
