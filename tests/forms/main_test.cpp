// The main window itself: its controls as designed, and the handlers of the
// load, save, refresh and order buttons, the editor box, showing and closing.
#include <sys/resource.h>

#include <QApplication>
#include <QFont>
#include <QWidget>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "forms/mainUnit.h"
#include "forms/zakazUnit.h"
#include "store/records.h"
#include "store/tables.h"
#include "tests/support/form_checks.h"
#include "tests/support/forms_fixture.h"
#include "tests/support/records.h"

namespace {

using testing_support::Bounds;
using testing_support::focus_order;
using testing_support::layout_matches;
using testing_support::make_pizzeria;
using testing_support::sink;
using Lines = std::vector<std::string>;

// Adds to the shared forms fixture the cleanup these tests need, since they write table files and
// select other tables, and three helpers. The tests drive the main window either by clicking its
// buttons or by calling its handlers directly, then read the grid, the tables, the files and the
// messages collected by sink().
class MainTest : public testing_support::FormsTest {
protected:
    // The files must go because LoadWithoutFilesReportsEachInOrder counts on there being none,
    // while other tests here save. The orders button is selected again for the same reason: a test
    // may leave another table selected.
    void TearDown() override {
        store::for_each_table(
            [](const auto& table) { std::filesystem::remove(table.file_name()); });
        select(mainF->zakazRB);
        FormsTest::TearDown();
    }
    static void select(ui::TRadioButton* rb) { rb->SetChecked(true); }
    // Joins the captions of the fixed row, each followed by a bar, so one string comparison covers
    // the text, the order and the number of columns: a view with a column more or less gives a
    // different string.
    static std::string header() {
        std::string h;
        for (int c = 0; c < mainF->SG->ColCount(); ++c) h += mainF->SG->Cells(c, 0) + "|";
        return h;
    }
    static void add_pizzeria(const char* name) {
        store::append(store::pizzerias, make_pizzeria({.name = name}));
    }
};

// The fixed row of each view as header() returns it, hence the bar after the last caption too.
const std::string orders_header = "№|Имя заказщика|№ машины|время|заказ|пиццерия|тел.|цена|";
const std::string pizzerias_header = "№|Имя|короткое имя|данные для связи|";
const std::string vehicles_header = "№|Имя|время доставки|свободна|";
const std::string products_header = "№|Имя|количество|цена|пиццерия|";
const std::string goods_header = "№|Имя|короткое имя|время|цена|пиццерия|продукты|";

TEST_F(MainTest, EveryControlStandsAsDesigned) {
    struct Expected {
        const char* name;
        const char* parent;
        const char* caption;  // caption, or the label of an edit
    };
    const Expected controls[] = {
        {"SG", "mainF", ""},
        {"machineRB", "mainF", "машины"},
        {"pizzeriaRB", "mainF", "пицерии"},
        {"zakazRB", "mainF", "заказы"},
        {"prodRB", "mainF", "продукты"},
        {"loadB", "mainF", "загрузить"},
        {"saveB", "mainF", "сохранить"},
        {"addB", "mainF", "добавить"},
        {"deleteB", "mainF", "удалить"},
        {"reloadB", "mainF", "обновить"},
        {"GroupBox1", "mainF", "редактор элемента"},
        {"editLE", "GroupBox1", "нужное значение(и enter)"},
        {"submitB", "GroupBox1", "ОК"},
        {"zakazB", "mainF", "заказ"},
        {"tovarRB", "mainF", "товары"},
        {"pizzaB", "mainF", "самые популярные пиццы"},
    };
    // A control that is none of the four types cast to below keeps an empty caption, which is what
    // the table expects of the grid.
    for (const Expected& e : controls) {
        SCOPED_TRACE(e.name);
        ui::TControl* c = mainF->FindControl(e.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Parent()->Name(), e.parent);
        std::string caption;
        if (auto* b = dynamic_cast<ui::TButton*>(c)) caption = b->Caption();
        if (auto* r = dynamic_cast<ui::TRadioButton*>(c)) caption = r->Caption();
        if (auto* g = dynamic_cast<ui::TGroupBox*>(c)) caption = g->Caption();
        if (auto* l = dynamic_cast<ui::TLabeledEdit*>(c)) caption = l->LabelCaption();
        EXPECT_EQ(caption, e.caption);
    }

    // A caption wider in the stand-in font widens a radio button to the
    // right, never as far as the load and save buttons.
    const Bounds places[] = {
        {"SG", {0, 8, 1097, 321}},
        {"machineRB", {1104, 264, 73, 17}, true},
        {"pizzeriaRB", {1104, 288, 73, 17}, true},
        {"zakazRB", {1104, 312, 73, 17}, true},
        {"prodRB", {1104, 240, 73, 17}, true},
        {"loadB", {1192, 272, 73, 25}},
        {"saveB", {1192, 304, 73, 25}},
        {"addB", {1104, 8, 75, 25}},
        {"deleteB", {1104, 40, 75, 25}},
        {"reloadB", {1192, 8, 75, 25}},
        {"GroupBox1", {1104, 72, 169, 105}},
        {"editLE", {8, 40, 153, 21}},
        {"submitB", {8, 64, 153, 25}},
        {"zakazB", {1192, 40, 75, 25}},
        {"tovarRB", {1104, 216, 73, 17}, true},
        {"pizzaB", {1104, 184, 171, 25}},
    };
    // Places are relative to the control's parent: editLE at 8, 40 lies inside GroupBox1, which
    // itself starts at 1104, 72.
    EXPECT_TRUE(layout_matches(*mainF, places));
    for (const ui::TRadioButton* rb :
         {mainF->machineRB, mainF->pizzeriaRB, mainF->zakazRB, mainF->prodRB, mainF->tovarRB}) {
        // The load and save buttons start at x = 1192. QRect's right() is the last column inside
        // the rectangle, so a radio button of the designed width ends at 1104 + 73 - 1 = 1176, and
        // one widened up to the limit of 1188 still leaves three columns free.
        EXPECT_LE(rb->Widget()->geometry().right(), 1192 - 4) << rb->Name();
    }
    // The label of the editor box stands above it, 3 pixels away.
    const QRect label = mainF->editLE->LabelWidget()->geometry();
    EXPECT_EQ(label.left(), 8);
    // QRect's bottom() is the last row inside, so one more is the first row below the label: 37,
    // three above the box's top at 40.
    EXPECT_EQ(label.bottom() + 1, 40 - 3);

    EXPECT_EQ(mainF->Caption(), "Molvaran");
    EXPECT_EQ(mainF->Widget()->pos(), QPoint(62, 379));
    EXPECT_EQ(mainF->Widget()->font().family(), "DejaVu Sans");
    EXPECT_EQ(mainF->Widget()->font().pixelSize(), 11);
    EXPECT_EQ(mainF->Widget()->palette().color(QPalette::Window), QColor(0xF0, 0xF0, 0xF0));
}

TEST_F(MainTest, TabOrderIsTheDesignedOne) {
    const std::vector<std::string> order = {
        "SG",      "machineRB", "pizzeriaRB", "zakazRB", "prodRB", "loadB",   "saveB", "addB",
        "deleteB", "reloadB",   "editLE",     "submitB", "zakazB", "tovarRB", "pizzaB"};
    // The group box is not in the list because only the controls inside it are expected to take
    // the focus.
    EXPECT_EQ(focus_order(*mainF, order), order);
}

// The two checks above fail for a window that is not as designed.
TEST_F(MainTest, LayoutAndFocusChecksSeeAMovedControl) {
    // A window of its own, so that the moved controls and the changed tab order do not reach
    // mainF.
    TmainF other;
    other.addB->Widget()->move(1104, 9);
    other.pizzaB->Widget()->resize(170, 25);
    // The flag in the radio button's place allows a greater width only, so 60 instead of 73 must
    // still be reported.
    other.machineRB->Widget()->resize(60, 17);  // narrower than designed
    const Bounds places[] = {
        {"addB", {1104, 8, 75, 25}},
        {"deleteB", {1104, 40, 75, 25}},
        {"pizzaB", {1104, 184, 171, 25}},
        {"machineRB", {1104, 264, 73, 17}, true},
    };
    const ::testing::AssertionResult result = layout_matches(other, places);
    EXPECT_FALSE(result);
    const std::string failure = result.message();
    for (const char* moved : {"addB", "pizzaB", "machineRB"}) {
        EXPECT_NE(failure.find(moved), std::string::npos) << failure;
    }
    // deleteB was left alone; its absence from the message shows that the check names the controls
    // that are wrong and not simply all of them.
    EXPECT_EQ(failure.find("deleteB"), std::string::npos) << failure;

    // Puts the grid after the load button in the focus chain, so it no longer comes straight
    // before machineRB.
    QWidget::setTabOrder(other.loadB->Widget(), other.SG->Widget());
    const std::vector<std::string> order = {"SG", "machineRB", "loadB", "saveB"};
    EXPECT_NE(focus_order(other, order), order);
}

TEST_F(MainTest, OkStartsEnabledWithTheOrdersSelected) {
    // Neither shown nor clicked, so this is the state the constructor alone leaves; filling the
    // orders view is what disables "ОК" later.
    const TmainF fresh;
    EXPECT_TRUE(fresh.submitB->Enabled());
    EXPECT_TRUE(fresh.addB->Enabled());
    EXPECT_TRUE(fresh.zakazRB->Checked());
    for (const ui::TRadioButton* rb :
         {fresh.pizzeriaRB, fresh.machineRB, fresh.prodRB, fresh.tovarRB}) {
        EXPECT_FALSE(rb->Checked()) << rb->Name();
    }
}

TEST_F(MainTest, ShowingLoadsTheTablesAndShowsTheOrders) {
    add_pizzeria("Везувий");
    store::append(store::zakazs, store::zeroed<store::zakaz>());
    store::save_all();
    // Empties the tables in memory, so the pizzeria and the order seen below can only have come
    // from the files.
    store::release_all();
    // The load button's click is performed, enabled or not; the orders view
    // then disables "ОК".
    mainF->loadB->SetEnabled(false);
    // Enabled beforehand, so that finding it disabled at the end proves that showing the window
    // did it.
    mainF->submitB->SetEnabled(true);
    mainF->FormShow(mainF);
    mainF->loadB->SetEnabled(true);
    EXPECT_TRUE(sink().lines.empty());
    EXPECT_EQ(store::pizzeria_count(), 1u);
    // The fixed row and the one order saved above.
    EXPECT_EQ(mainF->SG->RowCount(), 2);
    EXPECT_EQ(header(), orders_header);
    EXPECT_FALSE(mainF->submitB->Enabled());
}

TEST_F(MainTest, LoadWithoutFilesReportsEachInOrder) {
    mainF->loadB->Click();
    Lines want;
    // The desk's own tables are new: a shop without their files is no fault.
    store::for_each_table([&want](const auto& table) {
        if (!table.optional())
            want.push_back(std::string("message: не могу открыть файл ") + table.file_name());
    });
    // Compares the whole list, so a message too many, one missing or one out of table order fails.
    EXPECT_EQ(sink().lines, want);
}

TEST_F(MainTest, ClosingSavesThenReleasesTheTables) {
    add_pizzeria("Везувий");
    add_pizzeria("Тоскана");
    ui::TCloseAction action = ui::TCloseAction::caFree;
    mainF->saveB->SetEnabled(false);  // the save button's click is performed all the same
    mainF->FormClose(mainF, action);
    mainF->saveB->SetEnabled(true);
    // A close that goes through leaves the action as it was given; a cancelled one turns it into
    // caNone.
    EXPECT_EQ(action, ui::TCloseAction::caFree);
    EXPECT_EQ(store::pizzeria_count(), 0u);
    EXPECT_EQ(std::filesystem::file_size(store::pizzerias.file_name()),
              2 * sizeof(store::pizzeria));
    // A table without records still gets its file, an empty one: file_size would throw if there
    // were none.
    EXPECT_EQ(std::filesystem::file_size(store::zakaz_tovars.file_name()), 0u);
    EXPECT_TRUE(sink().lines.empty());
}

// While it lives, no file of this process grows past `bytes`: a save fails as
// on a full disk.
class FileLimit {
public:
    // The signal is ignored before the limit is lowered. By default SIGXFSZ ends the process at
    // the first write past the limit; ignored, it lets the write fail with an error that the save
    // can report.
    explicit FileLimit(rlim_t bytes) : old_signal_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Only the soft limit is lowered. An unprivileged process cannot raise its hard limit
        // again, so lowering that too would keep the destructor from restoring the old one.
        const rlimit small{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    FileLimit(const FileLimit&) = delete;
    FileLimit& operator=(const FileLimit&) = delete;
    // Undone in reverse order, so that no write meets the small limit while the signal has its old
    // effect again.
    ~FileLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_signal_);
    }

private:
    rlimit old_{};
    void (*old_signal_)(int);
};

// A row added or deleted saves as the save button does: once it has written
// every table, the next closing save that fails cancels the close again
// instead of ending the program.
TEST_F(MainTest, ARowButtonsSaveRenewsTheCancelOfAFailedClose) {
    const struct {
        const char* button;
        void (TmainF::*click)(ui::TObject*);
    } cases[] = {{"добавить", &TmainF::addBClick}, {"удалить", &TmainF::deleteBClick}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Added in each round, because the close that ends a round releases the tables. The second
        // round would otherwise have no row to delete.
        add_pizzeria("Везувий");
        add_pizzeria("Тоскана");
        select(mainF->pizzeriaRB);
        mainF->pizzeriaRBClick(nullptr);
        mainF->SG->SetCurrent(1, 1);
        ui::TCloseAction action = ui::TCloseAction::caFree;
        {
            // With a limit of 0 not a single byte can be written. The limit holds for the whole
            // process, a log file included, so the block covers just the close and the checks
            // stand outside it.
            const FileLimit full(0);
            mainF->FormClose(mainF, action);
        }
        ASSERT_EQ(action, ui::TCloseAction::caNone) << "the first failed close is cancelled";
        (mainF->*c.click)(nullptr);
        // Drops what the first close and the button reported, so the last line checked below
        // belongs to the second close.
        sink().lines.clear();
        // The first close left caNone here; without the reset the check below would pass even if
        // the second close cancelled nothing.
        action = ui::TCloseAction::caFree;
        {
            const FileLimit full(0);
            mainF->FormClose(mainF, action);
        }
        EXPECT_EQ(action, ui::TCloseAction::caNone);
        EXPECT_EQ(sink().lines.back(),
                  "message: данные не сохранены, окно не закрыто: освободите место на диске, "
                  "затем нажмите «сохранить» или закройте окно ещё раз");
        // Closed again with room on the disk: saved, and the tables go.
        action = ui::TCloseAction::caFree;
        mainF->FormClose(mainF, action);
        EXPECT_EQ(action, ui::TCloseAction::caFree);
        EXPECT_EQ(store::pizzeria_count(), 0u);
        sink().lines.clear();
    }
}

TEST_F(MainTest, RefreshShowsTheSelectedTableAgain) {
    const struct {
        ui::TRadioButton* rb;
        const std::string& header;
    } cases[] = {
        {mainF->zakazRB, orders_header},     {mainF->pizzeriaRB, pizzerias_header},
        {mainF->machineRB, vehicles_header}, {mainF->prodRB, products_header},
        {mainF->tovarRB, goods_header},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rb->Name());
        select(c.rb);
        mainF->pizzaB->Click();  // the report takes the grid
        // Makes sure the report really replaced the header, or the refresh would have nothing to
        // prove.
        ASSERT_NE(header(), c.header);
        mainF->reloadB->Click();
        EXPECT_EQ(header(), c.header);
    }
}

TEST_F(MainTest, EnterInTheEditorBoxRunsTheEditEvenWhileOkIsDisabled) {
    mainF->zakazRBClick(mainF);
    ASSERT_FALSE(mainF->submitB->Enabled());
    mainF->editLE->SetText("x");
    // Neither a letter, a line feed (10) nor Escape (27) may submit; only a carriage return (13)
    // does, as the next step shows.
    for (char k : {'a', '\n', '\x1b'}) {
        mainF->editLEKeyPress(mainF->editLE, k);
        EXPECT_EQ(mainF->SG->Cells(0, 0), "№");
    }
    char enter = 13;
    mainF->editLEKeyPress(mainF->editLE, enter);
    EXPECT_EQ(enter, 13);
    // With no orders the grid has just its fixed row, so the text lands in the corner cell.
    EXPECT_EQ(mainF->SG->Cells(0, 0), "x");
}

TEST_F(MainTest, MouseDownOnTheOrdersButtonShowsTheOrdersAnew) {
    mainF->zakazRBClick(mainF);
    ASSERT_EQ(mainF->SG->RowCount(), 1);
    // Goes straight into the table, so the grid still shows one row until the mouse press fills it
    // again.
    store::append(store::zakazs, store::zeroed<store::zakaz>());
    mainF->zakazRBMouseDown(mainF->zakazRB, ui::TMouseButton::mbLeft, {}, 5, 5);
    EXPECT_EQ(mainF->SG->RowCount(), 2);
    // While another table is selected it changes nothing.
    select(mainF->pizzeriaRB);
    mainF->pizzeriaRBClick(mainF);
    mainF->zakazRBMouseDown(mainF->zakazRB, ui::TMouseButton::mbLeft, {}, 5, 5);
    EXPECT_EQ(header(), pizzerias_header);
}

TEST_F(MainTest, OrderButtonShowsTheOrderWindow) {
    add_pizzeria("Везувий");
    ASSERT_FALSE(zakazF->Visible());
    mainF->zakazB->Click();
    EXPECT_TRUE(zakazF->Visible());
    EXPECT_EQ(zakazF->pizzeriaCB->Items().Count(), 1);
    EXPECT_TRUE(mainF->Visible());
}

// The operator can make the window no smaller than the size at which every
// control still lies wholly in it, the find bar's open too; below its
// designed size, only the grid gives up room.
TEST_F(MainTest, AtItsSmallestSizeEveryControlCanBeReached) {
    if (!mainF->Visible()) mainF->Show();
    QWidget* window = mainF->Widget();
    const QSize before = window->size();
    // Qt keeps a window from going below its minimum size, so asking for 1 by 1 gives that
    // minimum, read once the events are processed.
    window->resize(1, 1);
    mainF->findShortcut(mainF);
    QApplication::processEvents();
    const QSize least = window->size();
    EXPECT_LT(least.width(), 1284 / 2);
    EXPECT_EQ(least.height(), 304 + 25);  // saveB's bottom edge
    std::vector<std::string> cut;
    // A std::function rather than a plain lambda, because it calls itself to go down into
    // containers such as the group box.
    std::function<void(const ui::TWinControl*)> check = [&](const ui::TWinControl* parent) {
        for (const ui::TControl* c : parent->Controls()) {
            // A control's own position is relative to its parent, so it is mapped to the window
            // before the two are compared.
            const QRect r(c->Widget()->mapTo(window, QPoint(0, 0)), c->Widget()->size());
            // A control squeezed to nothing counts as cut as well, since it could not be used.
            if (r.isEmpty() || !window->rect().contains(r)) cut.push_back(c->Name());
            if (const auto* box = dynamic_cast<const ui::TWinControl*>(c)) check(box);
        }
    };
    check(mainF);
    EXPECT_EQ(cut, std::vector<std::string>{});
    // Buttons keep their designed distance of 180 from the right edge and the grid ends 187 before
    // it: in a window 600 wide, addB would stand at 420 and the grid be 413 wide.
    EXPECT_EQ(mainF->addB->Widget()->x(), least.width() - (1284 - 1104));
    EXPECT_EQ(mainF->SG->Widget()->width(), least.width() - (1284 - 1097));
    char escape = 27;
    mainF->findLEKeyPress(mainF, escape);
    window->resize(before);
    QApplication::processEvents();
}

}  // namespace
