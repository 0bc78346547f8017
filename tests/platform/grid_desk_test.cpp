// The string grid at the operator's desk: columns the operator widens, whole
// texts in tooltips, finding text, moving to a cell as the keyboard does,
// marked rows and bars behind numbers.
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QStyle>
#include <QTableView>
#include <QToolTip>
#include <string>
#include <vector>

#include "platform/grid_look_p.h"
#include "platform/grid_p.h"
#include "tests/platform/qt_print.h"
#include "tests/platform/support.h"

using layer_test::LayerTest;
using layer_test::settle;

namespace {

// Drives a live string grid with simulated mouse and help events and direct calls, then checks
// three things against one another: what the grid reports, what its Qt view holds, and the pixels
// it draws. Each test starts from a shown grid of 3 columns, 100 wide, and 4 rows, the first one
// fixed, and clicks raised by the grid are logged in a shared list, so a test can also prove that
// something raised none. Cells are addressed column first and count the fixed row, while the
// view's model does not. Changes are followed by settle() before the view's state or pixels are
// read. The search cases run as a parameterised suite on the same fixture.
class DeskGridTest : public LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        grid = new ui::TStringGrid(form, "SG", {0, 8, 560, 300}, 0, 3, 4, 1, {100, 100, 100});
        // Logs the current cell as the handler sees it, so a test also proves that the grid had
        // moved before it raised the click.
        grid->OnClick = [this](ui::TObject*) { clicks.emplace_back(grid->Col(), grid->Row()); };
        show();
    }
    QTableView* view() const { return static_cast<QTableView*>(grid->Widget()); }
    // The narrowest column that shows `text` whole: the text, a margin at
    // either side and the grid line.
    int narrowest(const std::string& text) const {
        // The style's own margin is asked for, so the sum holds under any style. With a style
        // margin of 2 and a text 100 wide: margin 3, width 100 + 6 + 1 = 107.
        const int margin =
            view()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view()) + 1;
        return advance(text) + 2 * margin + 1;
    }
    int advance(const std::string& text) const {
        return QFontMetrics(view()->font()).horizontalAdvance(QString::fromStdString(text));
    }
    // The grid drawn as it is on screen.
    QImage picture() {
        settle();
        return view()->viewport()->grab().toImage();
    }
    // The rectangle is in the coordinates of the target widget, which is dropped here. Callers
    // pair it with picture(), which grabs the viewport, so they pass only rows below the fixed
    // one.
    QRect cell_rect(int col, int row) {
        QWidget* target = nullptr;
        ui::TRect r;
        EXPECT_TRUE(grid->CellTarget(col, row, &target, &r));
        return QRect(r.left, r.top, r.width, r.height);
    }
    // The row count goes first because texts set outside the grid are not kept. The column count
    // is left alone, and a single row also makes the grid drop its fixed row.
    void fill(const std::vector<std::vector<std::string>>& rows) {
        grid->SetRowCount(static_cast<int>(rows.size()));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            for (int c = 0; c < static_cast<int>(rows[r].size()); ++c) {
                grid->SetCells(c, r, rows[r][c]);
            }
        }
    }

    ui::TStringGrid* grid;
    std::vector<std::pair<int, int>> clicks;
};

using Cell = std::pair<int, int>;

}  // namespace

// ---------------------------------------------------------------------------
// Columns the operator widens

TEST_F(DeskGridTest, DraggingAHeaderEdgeWidensTheColumnUntilAViewSetsItsWidth) {
    grid->SetCells(0, 0, "№");
    settle();
    QHeaderView* header = view()->horizontalHeader();
    QWidget* target = header->viewport();
    // The last pixel of column 1, where the header takes a press as a resize. With two columns of
    // 100 and no scrolling that is 100 + 100 - 1 = 199; dragging on to 259 adds 60 to the width.
    const int edge = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, QPoint(edge, y));
    QTest::mouseMove(target, QPoint(edge + 30, y));
    QTest::mouseMove(target, QPoint(edge + 60, y));
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, QPoint(edge + 60, y));
    settle();
    // The drag happens in Qt's header, so this checks that the grid's own width follows it.
    EXPECT_EQ(grid->ColWidths(1), 160);
    EXPECT_EQ(header->sectionSize(1), 160);
    EXPECT_EQ(grid->ColWidths(0), 100);
    EXPECT_TRUE(clicks.empty());
    // A view that fills the grid sets its own widths again.
    grid->SetColWidths(1, 100);
    settle();
    EXPECT_EQ(header->sectionSize(1), 100);
}

// ---------------------------------------------------------------------------
// Tooltips

TEST_F(DeskGridTest, ACutTextShowsWholeInItsTooltipAndAFittingOneShowsNone) {
    const std::string phone = "+7 916 700-10-20";
    const int exact = narrowest(phone);
    struct Case {
        const char* what;
        std::string text;
        int width;
        bool tip;
    };
    // The widths turn on one pixel: at exactly the narrowest width there is no tip, one less gives
    // the whole text. The line break asks for a tip even at 300, so width alone does not decide.
    const Case cases[] = {
        {"short", "Ян", exact, false},
        {"just room for it", phone, exact, false},
        {"a pixel short", phone, exact - 1, true},
        {"a wide column", phone, 300, false},
        {"a line break", "первая\nвторая", 300, true},
        {"empty", "", 10, false},
    };
    for (const Case& c : cases) {
        grid->SetCells(1, 1, c.text);
        grid->SetColWidths(1, c.width);
        EXPECT_EQ(grid->TipText(1, 1), c.tip ? c.text : std::string()) << c.what;
    }
    // Outside the grid: none.
    EXPECT_EQ(grid->TipText(7, 1), "");
    EXPECT_EQ(grid->TipText(1, 9), "");
}

TEST_F(DeskGridTest, TheTooltipOfAHugeTextIsAsLongAsWhatTheCellDraws) {
    // Three times what a cell draws. The tip must match the cut text, while Cells() still gives
    // back the whole of it.
    const std::string huge(3 * ui::shown_chars, 'x');
    grid->SetCells(2, 2, huge);
    const std::string tip = grid->TipText(2, 2);
    EXPECT_EQ(QString::fromStdString(tip), ui::shown_text(huge));
    EXPECT_EQ(grid->Cells(2, 2), huge);
}

TEST_F(DeskGridTest, TheHeaderRowHasTooltipsToo) {
    grid->SetCells(0, 0, "№");
    grid->SetCells(1, 0, "данные для связи с пиццерией, телефон и адрес");
    EXPECT_EQ(grid->TipText(0, 0), "");
    EXPECT_EQ(grid->TipText(1, 0), "данные для связи с пиццерией, телефон и адрес");
    // Without a fixed row, row 0 is an ordinary row, measured as one.
    grid->SetRowCount(1);
    EXPECT_EQ(grid->TipText(1, 0), "данные для связи с пиццерией, телефон и адрес");
}

TEST_F(DeskGridTest, RestingTheMouseOnACellShowsItsTooltip) {
    grid->SetCells(1, 1, "+7 916 700-10-20, доб. 4455, после 18:00");
    grid->SetCells(1, 2, "03");
    const auto rest_on = [&](int col, int row) {
        // Hiding a tooltip takes effect only after a delay. Without the wait, a tip left from the
        // previous cell would count as this one's.
        if (QToolTip::isVisible()) {
            QToolTip::hideText();
            EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        }
        QWidget* target = nullptr;
        ui::TRect r;
        EXPECT_TRUE(grid->CellTarget(col, row, &target, &r));
        const QPoint p(r.left + r.width / 2, r.top + r.height / 2);
        // Sent straight to the widget, so no hover delay is involved. The event needs the point
        // twice, in the widget's coordinates and in the screen's.
        QHelpEvent e(QEvent::ToolTip, p, target->mapToGlobal(p));
        QApplication::sendEvent(target, &e);
        settle();
        return QToolTip::isVisible();
    };
    EXPECT_TRUE(rest_on(1, 1));
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("после 18:00")));
    EXPECT_FALSE(rest_on(1, 2));
    // A text that a tooltip would take for markup is shown as it is.
    grid->SetCells(1, 1, "<b>жирный</b> & <i>наклонный</i> — и ещё много текста");
    EXPECT_TRUE(rest_on(1, 1));
    // The angle brackets arrive escaped; otherwise Qt would take the text for rich text and render
    // the tags.
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("&lt;b&gt;")));
    QToolTip::hideText();
}

// ---------------------------------------------------------------------------
// Finding text

namespace {

// Cells are column, row. `want` is read only when `found` is true, so the {0, 0} in the failing
// cases means nothing.
struct FindCase {
    const char* name;
    int fixed;
    Cell current;
    const char* text;
    bool found;
    Cell want;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FindCase; a failure then prints the case's name, not its bytes.
void PrintTo(const FindCase& c, std::ostream* out) { *out << c.name; }

class FindTest : public DeskGridTest, public ::testing::WithParamInterface<FindCase> {};

}  // namespace

TEST_P(FindTest, FindsTheNextCellHoldingTheText) {
    const FindCase& c = GetParam();
    fill({
        {"№", "Имя", "тел."},
        {"1", "Иван Петров", "+7 916 700-10-20"},
        {"2", "Мария", "+7 495 123-45-67 Office"},
        {"3", "ИВАНОВА Анна", "+7 916 700-99-01"},
    });
    // The fixed row goes because only one row is left; `fixed` itself is never handed to the grid.
    if (c.fixed == 0) fill({{"Иван", "Мария", "Петров"}});
    grid->SetCurrent(c.current.first, c.current.second);
    int col = -1, row = -1;
    EXPECT_EQ(grid->FindText(c.text, &col, &row), c.found);
    if (c.found) {
        EXPECT_EQ(Cell(col, row), c.want);
    }
    // Finding moves nothing and raises nothing.
    EXPECT_EQ(Cell(grid->Col(), grid->Row()), c.current);
    EXPECT_TRUE(clicks.empty());
}

// The search runs along each row from the cell after the current one, wraps to the first row that
// is not fixed and tries the current cell last. "700-" stands in (2, 1) and (2, 3): from (2, 1)
// the answer is (2, 3), and from there it is (2, 1) again. The names become test names, so they
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, FindTest,
    ::testing::Values(FindCase{"NextInTheRow", 1, {0, 1}, "700-", true, {2, 1}},
                      FindCase{"AfterTheCurrentCell", 1, {2, 1}, "700-", true, {2, 3}},
                      FindCase{"WrapsRoundPastTheLastCell", 1, {2, 3}, "700-", true, {2, 1}},
                      FindCase{"TheCurrentCellComesLast", 1, {1, 2}, "мария", true, {1, 2}},
                      FindCase{"CyrillicCaseIgnored", 1, {0, 1}, "иванова", true, {1, 3}},
                      FindCase{"UpperCaseFindsLower", 1, {1, 1}, "ИВАН", true, {1, 3}},
                      FindCase{"LatinCaseIgnored", 1, {0, 1}, "OFFICE", true, {2, 2}},
                      FindCase{"TheHeaderRowIsNotSearched", 1, {0, 1}, "тел", false, {0, 0}},
                      FindCase{"NothingMatches", 1, {1, 2}, "нет такого", false, {0, 0}},
                      FindCase{"EmptyTextFindsNothing", 1, {1, 2}, "", false, {0, 0}},
                      FindCase{
                          "WithoutAFixedRowRowZeroIsSearched", 0, {2, 0}, "иван", true, {0, 0}}),
    [](const ::testing::TestParamInfo<FindCase>& p) { return std::string(p.param.name); });

TEST_F(DeskGridTest, AHugeCellIsSearchedWhole) {
    // The match lies beyond what a cell draws, so a search of the cut text would miss it.
    std::string huge(5 * ui::shown_chars, 'x');
    huge += "конец";
    grid->SetCells(1, 2, huge);
    int col = -1, row = -1;
    ASSERT_TRUE(grid->FindText("КОНЕЦ", &col, &row));
    EXPECT_EQ(Cell(col, row), Cell(1, 2));
}

TEST_F(DeskGridTest, GoingToACellMakesItCurrentAsTheKeyboardDoes) {
    grid->GoToCell(2, 3);
    EXPECT_EQ(Cell(grid->Col(), grid->Row()), Cell(2, 3));
    // Unlike SetCurrent(), this raises the click, and exactly once.
    EXPECT_EQ(clicks, (std::vector<Cell>{{2, 3}}));
    settle();
    EXPECT_EQ(view()->currentIndex().column(), 2);
    EXPECT_EQ(view()->currentIndex().row(), 2);  // the model has no header row
    // A fixed row or a cell outside the grid cannot be current.
    EXPECT_THROW(grid->GoToCell(0, 0), ui::Exception);
    EXPECT_THROW(grid->GoToCell(3, 1), ui::Exception);
    // The refused moves raised no click: the one counted is from the first move.
    EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(DeskGridTest, GoingToACellFarDownScrollsItIntoView) {
    grid->SetRowCount(500);
    grid->GoToCell(1, 480);
    settle();
    const QRect r = view()->visualRect(view()->currentIndex());
    EXPECT_TRUE(view()->viewport()->rect().contains(r)) << ::testing::PrintToString(r);
}

// ---------------------------------------------------------------------------
// Marked rows and bars

TEST_F(DeskGridTest, AMarkedRowIsDrawnOnTheWarningColourWithItsTextKept) {
    fill({{"№", "время", "x"},
          {"1", "осталось5min.", ""},
          {"2", "осталось-3min.", ""},
          {"3", "осталось-1min.", ""}});
    // Keeps the current cell out of rows 2 and 3, so their background is the mark's alone.
    grid->SetCurrent(0, 1);
    grid->SetRowMarked(2, true);
    grid->SetRowMarked(3, true);
    EXPECT_FALSE(grid->RowMarked(1));
    EXPECT_TRUE(grid->RowMarked(2));
    const auto colour_at = [&](const QImage& image, int row) {
        const QRect r = cell_rect(2, row);  // an empty cell: its background alone
        return image.pixelColor(r.center());
    };
    QImage image = picture();
    EXPECT_EQ(colour_at(image, 2), ui::marked_row_colour());
    EXPECT_EQ(colour_at(image, 3), ui::marked_row_colour());
    EXPECT_NE(colour_at(image, 1), ui::marked_row_colour());
    EXPECT_EQ(grid->Cells(1, 2), "осталось-3min.");

    // Rows the grid loses lose their marks; clearing takes them all.
    grid->SetRowCount(3);
    grid->SetRowCount(4);
    EXPECT_FALSE(grid->RowMarked(3));
    EXPECT_TRUE(grid->RowMarked(2));
    grid->ClearRowMarks();
    EXPECT_FALSE(grid->RowMarked(2));
    image = picture();
    EXPECT_NE(colour_at(image, 2), ui::marked_row_colour());
    // Outside the grid: nothing.
    grid->SetRowMarked(10, true);
    EXPECT_FALSE(grid->RowMarked(10));
}

TEST_F(DeskGridTest, BarsStandBehindNumbersInProportionToTheLargest) {
    grid->SetColWidths(2, 200);
    fill({{"№", "Имя", "популярность"},
          {"1", "Маргарита", "10"},
          {"2", "Сырная", "5"},
          {"3", "Грибная", "0"}});
    grid->SetBarColumn(2);
    EXPECT_EQ(grid->BarColumn(), 2);
    // Where the bar ends in each row: the last pixel of the bar's colour on
    // a line above the digits.
    const auto bar_end = [&](int row) {
        const QImage image = picture();
        const QRect r = cell_rect(2, row);
        int end = -1;
        for (int x = r.left(); x <= r.right(); ++x) {
            if (image.pixelColor(x, r.top() + 3) == ui::bar_colour()) end = x - r.left();
        }
        return end;
    };
    const int full = bar_end(1);
    EXPECT_GT(full, 150);
    // 5 against a largest of 10 is half the full bar; the tolerance of 2 pixels absorbs rounding.
    EXPECT_NEAR(bar_end(2), full / 2.0, 2);
    EXPECT_EQ(bar_end(3), -1);
    EXPECT_EQ(grid->Cells(2, 1), "10");
    // The largest number follows the texts.
    grid->SetCells(2, 1, "20");
    // With 20 as the largest, the unchanged 5 falls to a quarter. `full` still serves as the
    // measure, since the largest number fills the same length whatever its value.
    EXPECT_NEAR(bar_end(2), full / 4.0, 2);
    // No bar column: no bars.
    grid->SetBarColumn(-1);
    EXPECT_EQ(bar_end(1), -1);
}
