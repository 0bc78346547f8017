// The string grid: its shape rules, the current cell, and the click event,
// which only the operator's mouse and keyboard raise.
#include <QHeaderView>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <algorithm>

#include "platform/grid_p.h"
#include "tests/platform/support.h"

using layer_test::click;
using layer_test::key;
using layer_test::LayerTest;
using layer_test::settle;

namespace {

class GridTest : public LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        grid = new ui::TStringGrid(form, "SG", {0, 8, 560, 300}, 0, 8, 10, 1,
                                   {64, 88, 64, 64, 299, 64, 64, 64});
        grid->OnClick = [this](ui::TObject*) { clicks.emplace_back(grid->Col(), grid->Row()); };
        show();
    }
    QTableView* view() const { return static_cast<QTableView*>(grid->Widget()); }
    void click_cell(int col, int row) {
        QWidget* target = nullptr;
        ui::TRect r;
        ASSERT_TRUE(grid->CellTarget(col, row, &target, &r)) << col << " " << row;
        click(target, QPoint(r.left + r.width / 2, r.top + r.height / 2));
    }
    std::pair<int, int> current() const { return {grid->Col(), grid->Row()}; }

    ui::TStringGrid* grid;
    std::vector<std::pair<int, int>> clicks;
};

using Cells = std::vector<std::pair<int, int>>;

}  // namespace

TEST_F(GridTest, StartsAsDesigned) {
    EXPECT_EQ(grid->RowCount(), 10);
    EXPECT_EQ(grid->FixedRows(), 1);
    EXPECT_EQ(grid->ColCount(), 8);
    EXPECT_EQ(current(), std::make_pair(0, 1));
    settle();
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(view()->horizontalHeader()->sectionSize(c), grid->ColWidths(c)) << c;
    }
    EXPECT_EQ(grid->ColWidths(4), 299);
    EXPECT_EQ(grid->ColWidths(8), 0);
}

TEST_F(GridTest, OneRowDropsTheFixedRowAndRowZeroBecomesCurrent) {
    grid->SetCurrent(3, 7);
    grid->SetRowCount(1);
    EXPECT_EQ(grid->FixedRows(), 0);
    EXPECT_EQ(current(), std::make_pair(3, 0));
    EXPECT_THROW(grid->SetFixedRows(1), ui::Exception);
    EXPECT_THROW(grid->SetFixedRows(-1), ui::Exception);
    // Rows again, then the fixed row: the current row moves below it.
    grid->SetRowCount(2);
    EXPECT_EQ(current(), std::make_pair(3, 0));
    grid->SetFixedRows(1);
    EXPECT_EQ(current(), std::make_pair(3, 1));
    settle();
    EXPECT_TRUE(clicks.empty());
}

TEST_F(GridTest, ShrinkingMovesTheCurrentCellIntoTheGrid) {
    grid->SetCurrent(7, 9);
    grid->SetRowCount(5);
    EXPECT_EQ(current(), std::make_pair(7, 4));
    grid->SetColCount(3);
    EXPECT_EQ(current(), std::make_pair(2, 4));
    EXPECT_EQ(grid->FixedRows(), 1);
    EXPECT_THROW(grid->SetCurrent(0, 0), ui::Exception);  // the fixed row
    EXPECT_THROW(grid->SetCurrent(3, 1), ui::Exception);
    settle();
    EXPECT_TRUE(clicks.empty());
}

TEST_F(GridTest, CellsAreAddressedColumnFirstAndKeptWhenTheShapeChanges) {
    grid->SetCells(2, 5, "два-пять");
    grid->SetCells(8, 1, "вне");
    grid->SetCells(0, 10, "вне");
    EXPECT_EQ(grid->Cells(2, 5), "два-пять");
    EXPECT_EQ(grid->Cells(5, 2), "");
    EXPECT_EQ(grid->Cells(-1, 0), "");
    EXPECT_EQ(grid->Cells(8, 1), "");
    grid->SetColCount(4);
    grid->SetRowCount(20);
    EXPECT_EQ(grid->Cells(2, 5), "два-пять");
    settle();
    EXPECT_EQ(view()->model()->rowCount(), 19);
    EXPECT_EQ(view()->model()->data(view()->model()->index(4, 2)).toString(),
              QString::fromUtf8("два-пять"));
}

TEST_F(GridTest, CellsThatComeBackIntoTheGridStartEmpty) {
    // Every cell holds a text of its own; then the grid shrinks and grows
    // again, by rows and by columns, within its first size and past it.
    const auto text = [](int c, int r) { return std::to_string(c) + "/" + std::to_string(r); };
    for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 8; ++c) grid->SetCells(c, r, text(c, r));
    }
    grid->SetRowCount(3);
    grid->SetColCount(2);
    grid->SetColCount(6);
    grid->SetRowCount(10);
    for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(grid->Cells(c, r), c < 2 && r < 3 ? text(c, r) : "") << c << " " << r;
        }
    }
    grid->SetCells(5, 9, "последняя");
    grid->SetColCount(11);
    grid->SetRowCount(40);
    for (int r = 0; r < 40; ++r) {
        for (int c = 0; c < 11; ++c) {
            const std::string want = c == 5 && r == 9 ? "последняя"
                                     : c < 2 && r < 3 ? text(c, r)
                                                      : "";
            EXPECT_EQ(grid->Cells(c, r), want) << c << " " << r;
        }
    }
    // A cell given its own text, or another cell's, keeps it.
    grid->SetCells(1, 1, grid->Cells(1, 1));
    grid->SetCells(0, 2, grid->Cells(5, 9));
    EXPECT_EQ(grid->Cells(1, 1), "1/1");
    EXPECT_EQ(grid->Cells(0, 2), "последняя");
    settle();
    EXPECT_EQ(view()->model()->data(view()->model()->index(1, 0)).toString(),
              QString::fromUtf8("последняя"));
    EXPECT_EQ(view()->model()->data(view()->model()->index(5, 3)).toString(), QString());
}

TEST_F(GridTest, TheFixedRowIsTheHeaderAndRowZeroOtherwiseAnOrdinaryRow) {
    grid->SetCells(1, 0, "Имя");
    settle();
    EXPECT_TRUE(view()->horizontalHeader()->isVisible());
    EXPECT_EQ(view()->model()->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("Имя"));
    EXPECT_EQ(view()->model()->rowCount(), 9);
    grid->SetFixedRows(0);
    settle();
    EXPECT_FALSE(view()->horizontalHeader()->isVisible());
    EXPECT_EQ(view()->model()->rowCount(), 10);
    EXPECT_EQ(view()->model()->data(view()->model()->index(0, 1)).toString(),
              QString::fromUtf8("Имя"));
    // A click on row 0 now makes it current.
    click_cell(1, 0);
    EXPECT_EQ(clicks, (Cells{{1, 0}}));
}

TEST_F(GridTest, EveryMouseClickOnACellRaisesClickButNotOnTheHeader) {
    grid->SetColWidths(1, 120);
    click_cell(1, 3);
    click_cell(1, 3);  // the current cell again
    click_cell(4, 9);
    click_cell(2, 0);  // the fixed header row: nothing
    EXPECT_EQ(clicks, (Cells{{1, 3}, {1, 3}, {4, 9}}));
    EXPECT_EQ(current(), std::make_pair(4, 9));
    EXPECT_EQ(view()->horizontalHeader()->sectionSize(1), 120);
}

TEST_F(GridTest, KeyboardMovesRaiseClickOnlyWhenTheCellMoves) {
    click_cell(0, 1);
    key(view(), Qt::Key_Up);  // the fixed row above: no move
    key(view(), Qt::Key_Down);
    key(view(), Qt::Key_Right);
    key(view(), Qt::Key_End);
    key(view(), Qt::Key_Home);
    EXPECT_EQ(clicks, (Cells{{0, 1}, {0, 2}, {1, 2}, {7, 2}, {0, 2}}));
    // A move by the program is where the keyboard goes on from.
    grid->SetCurrent(5, 6);
    key(view(), Qt::Key_Down);
    EXPECT_EQ(clicks.back(), std::make_pair(5, 7));
}

TEST_F(GridTest, ManyRowsAreReachable) {
    grid->SetRowCount(100001);
    for (int r = 1; r < 100001; ++r) grid->SetCells(0, r, std::to_string(r));
    click_cell(0, 100000);
    EXPECT_EQ(clicks, (Cells{{0, 100000}}));
    EXPECT_EQ(grid->Cells(0, 100000), "100000");
    EXPECT_EQ(view()->model()->rowCount(), 100000);
}

namespace {

// Paints as the view's own delegate does, and keeps the longest text it was
// given to draw.
class RecordingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        longest = std::max(longest, opt.text.size());
        ++painted;
        QStyledItemDelegate::paint(painter, option, index);
    }
    mutable qsizetype longest = 0;
    mutable int painted = 0;
};

}  // namespace

// An order of millions of lines makes one cell of many millions of characters.
// The view is given only its first shown_chars, so drawing it costs no more
// than drawing a short one; the grid itself keeps the whole text.
TEST_F(GridTest, AHugeCellIsDrawnCutAndKeptWhole) {
    std::string huge;
    for (int k = 0; k < 200000; ++k)
        huge += "Сыры:" + std::to_string(k % 10) + "; ";  // 8 characters
    ASSERT_EQ(QString::fromUtf8(huge).size(), 8 * 200000);
    const std::string at_bound(static_cast<std::size_t>(ui::shown_chars), 'b');
    grid->SetCells(4, 1, huge);
    grid->SetCells(4, 0, huge);  // the header row
    grid->SetCells(4, 2, at_bound);
    grid->SetCells(4, 3, at_bound + "c");
    auto* recorder = new RecordingDelegate(view());
    view()->setItemDelegate(recorder);
    settle();

    QAbstractItemModel* model = view()->model();
    const QString ellipsis(QChar(0x2026));
    const QString shown = model->data(model->index(0, 4)).toString();
    EXPECT_EQ(shown.size(), ui::shown_chars + 1);
    EXPECT_TRUE(shown.endsWith(ellipsis));
    EXPECT_TRUE(QString::fromUtf8(huge).startsWith(shown.chopped(1)));
    EXPECT_EQ(model->headerData(4, Qt::Horizontal).toString(), shown);
    EXPECT_EQ(model->data(model->index(1, 4)).toString(), QString::fromStdString(at_bound));
    EXPECT_EQ(model->data(model->index(2, 4)).toString(),
              QString::fromStdString(at_bound) + ellipsis);
    EXPECT_TRUE(grid->Cells(4, 1) == huge);  // not EXPECT_EQ: a failure would print it
    EXPECT_TRUE(grid->Cells(4, 0) == huge);

    // Drawn as shown, then scrolled to the far right and the bottom and
    // drawn again.
    EXPECT_FALSE(view()->grab().isNull());
    view()->horizontalScrollBar()->setValue(view()->horizontalScrollBar()->maximum());
    view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
    settle();
    EXPECT_FALSE(view()->grab().isNull());
    EXPECT_GT(recorder->painted, 0);
    EXPECT_EQ(recorder->longest, ui::shown_chars + 1);
    EXPECT_TRUE(grid->Cells(4, 1) == huge);
}
