// The orders view and the four reference views, driven through their
// handlers on the real main window.

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "forms/mainUnit.h"
#include "forms/mainViews.h"
#include "store/clock.h"
#include "store/records.h"
#include "store/tables.h"
#include "tests/support/forms_fixture.h"
#include "tests/support/records.h"

namespace {

using store::int32;
using testing_support::make_goods;
using testing_support::make_line;
using testing_support::make_order;
using testing_support::make_product;
using testing_support::make_vehicle;
using testing_support::pizzeria_named;
using testing_support::put_text;

// Reads the cells from column 0 up. Comparing the result with a list therefore checks the number
// of columns along with their texts.
std::vector<std::string> row(int r) {
    std::vector<std::string> out;
    out.reserve(mainF->SG->ColCount());
    for (int c = 0; c < mainF->SG->ColCount(); ++c) out.push_back(mainF->SG->Cells(c, r));
    return out;
}

// One width per column, so a comparison with a list also fails when the view sets a different
// number of columns.
std::vector<int> widths() {
    std::vector<int> out;
    out.reserve(mainF->SG->ColCount());
    for (int c = 0; c < mainF->SG->ColCount(); ++c) out.push_back(mainF->SG->ColWidths(c));
    return out;
}

// A clock that advances one minute at every reading, from `start`, and counts
// its readings.
int clock_reads = 0;
// The source is called after this function has returned, so it captures `start` by value and
// counts in the namespace variable. The first reading is `start` itself: with 720 the readings are
// 12:00, 12:01, 12:02. Hours don't wrap at midnight, so `start` plus the readings made must stay
// below 1440.
void ticking_clock(int start) {
    clock_reads = 0;
    store::set_clock_source([start] {
        const int m = start + clock_reads++;
        return store::LocalTime{m / 60, m % 60};
    });
}

// Fills every cell of a 10 x 10 grid with a marker, to show that a view
// leaves nothing of what the grid held before.
void scribble() {
    // The size is set before the cells are written. It serves as a marker too: a grid still 10 x
    // 10 afterwards shows that no view has resized it.
    mainF->SG->SetRowCount(10);
    mainF->SG->SetColCount(10);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c) mainF->SG->SetCells(c, r, "old");
}

// Looks at the grid in its present size, so it speaks for the cells a view shows and not for those
// it has cut off.
void expect_no_scribble() {
    for (int r = 0; r < mainF->SG->RowCount(); ++r)
        for (int c = 0; c < mainF->SG->ColCount(); ++c)
            EXPECT_NE(mainF->SG->Cells(c, r), "old") << "cell " << c << "," << r;
}

// Pairs each view handler with the radio button it belongs to, so that the tests below select and
// fill a view in one call.
class ViewsTest : public testing_support::FormsTest {
protected:
    // The button is selected before the handler runs, because a handler whose button isn't
    // selected leaves the grid as it was. The button is also passed as the sender.
    void show(ui::TRadioButton* rb, void (TmainF::*view)(ui::TObject*)) {
        rb->SetChecked(true);
        (mainF->*view)(rb);
    }
    void show_orders() { show(mainF->zakazRB, &TmainF::zakazRBClick); }
    void show_vehicles() { show(mainF->machineRB, &TmainF::machineRBClick); }
    void show_goods() { show(mainF->tovarRB, &TmainF::tovarRBClick); }
};

TEST_F(ViewsTest, EmptyOrdersShowOneUnfixedHeaderRow) {
    show_orders();
    EXPECT_EQ(mainF->SG->RowCount(), 1);
    // The header row is fixed when records follow it, as the next test shows; alone, it is left
    // unfixed.
    EXPECT_EQ(mainF->SG->FixedRows(), 0);
    EXPECT_EQ(row(0), (std::vector<std::string>{"№", "Имя заказщика", "№ машины", "время", "заказ",
                                                "пиццерия", "тел.", "цена"}));
    EXPECT_EQ(widths(), (std::vector<int>{40, 140, 100, 100, 400, 100, 100, 80}));
    EXPECT_TRUE(mainF->addB->Enabled());
    // The orders view has submitB disabled, while the reference views turn it on.
    EXPECT_FALSE(mainF->submitB->Enabled());
}

// The minutes left are the due minute less the clock's 720: 745 gives 25. For the second order
// -2147483648 - 720 wraps to 2147482928.
TEST_F(ViewsTest, OrdersRowsShowEveryColumn) {
    store::append(store::mashines, make_vehicle({.name = "Газель", .delivery_time = 30}));
    store::append(store::pizzerias, pizzeria_named("Рома"));
    store::append(store::tovars, make_goods({.type = 1, .short_name = "Марг"}));
    store::append(store::zakazs, make_order({.customer = "Иван",
                                             .pizzeria = 0,
                                             .mashine = 0,
                                             .phone = "555-01",
                                             .price = 350,
                                             .delivery_at = 745}));
    store::append(store::zakazs, make_order({.customer = "Пётр",
                                             .pizzeria = 1,
                                             .mashine = 1,
                                             .price = std::numeric_limits<store::uint32>::max(),
                                             .delivery_at = std::numeric_limits<int32>::min()}));
    // Without the old texts, the empty cells expected below, such as the phone of the second
    // order, would prove nothing: they could be empty because the view never wrote them.
    scribble();
    show_orders();
    EXPECT_EQ(mainF->SG->RowCount(), 3);
    EXPECT_EQ(mainF->SG->FixedRows(), 1);
    EXPECT_EQ(row(1), (std::vector<std::string>{"1", "Иван", "Газель", "осталось25min.", "", "Рома",
                                                "555-01", "350"}));
    // Vehicle and pizzeria positions equal to their counts name nothing; the
    // minutes left wrap as 32-bit numbers; the price is unsigned.
    EXPECT_EQ(row(2), (std::vector<std::string>{"2", "Пётр", "none", "осталось2147482928min.", "",
                                                "none", "", "4294967295"}));
    expect_no_scribble();
}

// The three orders are due at the same minute, so any difference between their rows comes from the
// clock alone: 730 less readings of 720, 721 and 722 gives 10, 9 and 8.
TEST_F(ViewsTest, OrdersClockIsReadOncePerRow) {
    for (int i = 0; i < 3; ++i) {
        store::append(
            store::zakazs,
            make_order({.customer = "c", .pizzeria = -1, .mashine = -1, .delivery_at = 730}));
    }
    ticking_clock(720);
    show_orders();
    // Counted before any cell is asked for, so the readings belong to the filling. The cells below
    // still show the minutes of those readings, although their texts are made later.
    EXPECT_EQ(clock_reads, 3);
    EXPECT_EQ(mainF->SG->Cells(3, 1), "осталось10min.");
    EXPECT_EQ(mainF->SG->Cells(3, 2), "осталось9min.");
    EXPECT_EQ(mainF->SG->Cells(3, 3), "осталось8min.");
}

// An entry takes three things from different places: the type word from the goods copied into the
// line, the name from the goods table at the line's position, and the count from the line. Both
// goods here have type 1 in the table, so "[доп. блюда]Кола" can come only from the copied type 2.
TEST_F(ViewsTest, CompositionFollowsLineOrderCopiedTypeAndCurrentName) {
    store::append(store::tovars, make_goods({.type = 1, .short_name = "Марг"}));
    store::append(store::tovars, make_goods({.type = 1, .short_name = "Кола"}));
    for (int i = 0; i < 3; ++i) {
        store::append(
            store::zakazs,
            make_order({.customer = "c", .pizzeria = 0, .mashine = 0, .delivery_at = 720}));
    }
    // Lines of the three orders interleaved, with lines naming no order and
    // one naming goods past the end of the table.
    const struct {
        // Order 0 is named by the second and sixth lines, order 1 by the first, fourth and
        // seventh; their entries keep that sequence. Orders -1 and 3 don't exist, so their counts
        // of 9 must show nowhere. Type 7 has no word of its own and shows as "нд.", and goods 2,
        // one past the end, show as "none".
        int32 zakaz, tovar, count;
        store::int8 copied_type;
    } lines[] = {
        {1, 1, 1, 2}, {0, 0, 2, 1}, {-1, 0, 9, 1}, {1, 0, 3, 7},
        {3, 0, 9, 1}, {0, 1, 1, 2}, {1, 2, 4, 1},
    };
    for (const auto& l : lines) {
        store::append(store::zakaz_tovars, make_line({.item = make_goods({.type = l.copied_type}),
                                                      .count = l.count,
                                                      .zakaz = l.zakaz,
                                                      .tovar = l.tovar}));
    }
    // Renamed after the order was taken: the name follows the goods table.
    put_text(store::tovars.edit_record(0).short_name, "Новая");
    // The view is filled after the rename. A rename made after the filling would not show until
    // the next one.
    show_orders();
    EXPECT_EQ(mainF->SG->Cells(4, 1), " [пицца]Новая:2 [доп. блюда]Кола:1");
    EXPECT_EQ(mainF->SG->Cells(4, 2), " [доп. блюда]Кола:1 [нд.]Новая:3 [пицца]none:4");
    // No line names the third order, so its composition is empty and not "none".
    EXPECT_EQ(mainF->SG->Cells(4, 3), "");
}

// The orders view makes its texts as they are drawn, yet it stays what the
// tables held when it was filled: whatever changes records the view drew on
// (a reload or release of the tables, a removal, an edit in place) leaves it
// as it was, and orders appended since are not in it.
TEST_F(ViewsTest, OrdersViewStaysTheSnapshotOfItsFilling) {
    // Each change is a lambda without captures, which converts to a plain function pointer. They
    // work on position 0, which the loop below fills anew before each of them.
    const struct {
        const char* change;
        void (*apply)();
    } changes[] = {
        {"release of the tables", [] { store::release_all(); }},
        {"removal of the vehicle", [] { store::remove_mashine(0); }},
        {"removal of the goods", [] { store::remove_tovar(0); }},
        {"edit in place", [] { put_text(store::zakazs.edit_record(0).customer, "Другой"); }},
        {"appended order",
         [] {
             store::append(store::zakazs, make_order({.customer = "Новый", .delivery_at = 700}));
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        // Empties the tables for each pass, since the previous change may have left records behind
        // that would shift position 0.
        store::release_all();
        store::append(store::mashines, make_vehicle({.name = "Газель", .delivery_time = 30}));
        store::append(store::tovars, make_goods({.type = 1, .short_name = "Марг"}));
        store::append(
            store::zakazs,
            make_order({.customer = "Иван", .pizzeria = -1, .mashine = 0, .delivery_at = 745}));
        store::append(
            store::zakaz_tovars,
            make_line({.item = make_goods({.type = 1}), .count = 2, .zakaz = 0, .tovar = 0}));
        show_orders();
        // Taken before the change, and pinned to known texts right away: comparing two equally
        // wrong rows would otherwise pass.
        const std::vector<std::string> before = row(1);
        ASSERT_EQ(before, (std::vector<std::string>{"1", "Иван", "Газель", "осталось25min.",
                                                    " [пицца]Марг:2", "none", "", "0"}));
        c.apply();
        // The header and one order. The appended order must not add a row to a view that is
        // already filled.
        EXPECT_EQ(mainF->SG->RowCount(), 2);
        EXPECT_EQ(row(1), before);
    }
}

// The same holds for the views of the other tables, whose rows are made as
// they are drawn too.
TEST_F(ViewsTest, ReferenceViewStaysTheSnapshotOfItsFilling) {
    store::append(store::mashines, make_vehicle({.name = "Газель", .delivery_time = 30}));
    // Due 20 minutes after the clock's 720 and so within the 30-minute trip, which makes the
    // vehicle busy.
    store::append(store::zakazs, make_order({.mashine = 0, .delivery_at = 740}));
    show_vehicles();
    ASSERT_EQ(row(1), (std::vector<std::string>{"1", "Газель", "30", "занята"}));
    // A view filled after these two changes would show a free vehicle under another name. The row
    // must keep both its name and its state, so the state can't be worked out from the live orders
    // when the cell is drawn.
    store::remove_at(store::zakazs, 0);
    put_text(store::mashines.edit_record(0).name, "Другая");
    EXPECT_EQ(row(1), (std::vector<std::string>{"1", "Газель", "30", "занята"}));
    // Now the table itself is let go, so the row has to be made from something the view still
    // holds.
    store::release_all();
    EXPECT_EQ(row(1), (std::vector<std::string>{"1", "Газель", "30", "занята"}));
}

// Many lines are gathered in two parts, each order's entries joined across
// them in table order: here an order with lines at the start, at the middle
// (where the second part begins) and at the end, among lines of another
// order and lines of none.
TEST_F(ViewsTest, CompositionsOfManyLinesJoinAcrossParts) {
    store::append(store::tovars, make_goods({.type = 1, .short_name = "А"}));
    for (int i = 0; i < 2; ++i) {
        store::append(store::zakazs, make_order({.mashine = -1, .delivery_at = 720}));
    }
    constexpr int lines = 70000;
    for (int i = 0; i < lines; ++i) {
        const bool first_order = i == 0 || i == lines / 2 - 1 || i == lines / 2 || i == lines - 1;
        // Lines of the first order carry their own index as the count, so its text shows which
        // lines were taken and in what sequence. Elsewhere an index divisible by 7 goes to order
        // 5, which doesn't exist with two orders in the table, and the rest go to the second order
        // with a count of 1.
        store::append(store::zakaz_tovars, make_line({.item = make_goods({.type = 1}),
                                                      .count = first_order ? i : 1,
                                                      .zakaz = first_order  ? 0
                                                               : i % 7 == 0 ? 5
                                                                            : 1,
                                                      .tovar = 0}));
    }
    show_orders();
    // The two middle entries must stand side by side: nothing lost, doubled or swapped where the
    // parts meet.
    EXPECT_EQ(mainF->SG->Cells(4, 1), " [пицца]А:0 [пицца]А:34999 [пицца]А:35000 [пицца]А:69999");
    const std::string second = mainF->SG->Cells(4, 2);
    const std::string entry = " [пицца]А:1";
    std::size_t entries = 0;
    // The search resumes past the whole entry just found, so no stretch of text is counted twice.
    for (std::size_t at = second.find(entry); at != std::string::npos;
         at = second.find(entry, at + entry.size())) {
        ++entries;
    }
    // Every line but the four of the first order and the tenth or so of none.
    int expected = 0;
    for (int i = 0; i < lines; ++i) {
        const bool first_order = i == 0 || i == lines / 2 - 1 || i == lines / 2 || i == lines - 1;
        if (!first_order && i % 7 != 0) ++expected;
    }
    EXPECT_EQ(entries, static_cast<std::size_t>(expected));
    // The count alone would miss foreign text between the entries, or a count such as 10, which
    // begins like 1. With the length equal too, the text is these entries and nothing else.
    EXPECT_EQ(second.size(), entry.size() * static_cast<std::size_t>(expected));
}

// Each table gets a record, so a handler that ran wrongly would have something to show and would
// change the grid.
TEST_F(ViewsTest, ViewDoesNothingUnlessItsRadioButtonIsSelected) {
    store::append(store::zakazs,
                  make_order({.customer = "c", .pizzeria = 0, .mashine = 0, .delivery_at = 720}));
    store::append(store::mashines, make_vehicle({.name = "m", .delivery_time = 0}));
    store::append(store::pizzerias, pizzeria_named("p"));
    store::append(store::products, make_product({.name = "x"}));
    store::append(store::tovars, make_goods({.type = 1, .short_name = "t"}));
    struct Case {
        ui::TRadioButton* rb;
        void (TmainF::*view)(ui::TObject*);
    };
    const std::vector<Case> views = {{mainF->zakazRB, &TmainF::zakazRBClick},
                                     {mainF->pizzeriaRB, &TmainF::pizzeriaRBClick},
                                     {mainF->machineRB, &TmainF::machineRBClick},
                                     {mainF->prodRB, &TmainF::prodRBClick},
                                     {mainF->tovarRB, &TmainF::tovarRBClick}};
    // Five views give 20 pairs of a selected button and another view's handler. A view's own
    // handler is left out, since it would rightly fill the grid.
    for (const Case& shown : views) {
        for (const Case& other : views) {
            if (other.rb == shown.rb) continue;
            shown.rb->SetChecked(true);
            // Marked after the button is selected, so that whatever the selection itself may do to
            // the grid is overwritten before the handler is called.
            scribble();
            // Both buttons are turned off first: a view that ran would enable addB, and a
            // reference view submitB as well.
            mainF->submitB->SetEnabled(false);
            mainF->addB->SetEnabled(false);
            (mainF->*other.view)(other.rb);
            EXPECT_EQ(mainF->SG->RowCount(), 10);
            EXPECT_EQ(mainF->SG->ColCount(), 10);
            EXPECT_EQ(mainF->SG->Cells(1, 1), "old");
            EXPECT_FALSE(mainF->addB->Enabled());
            EXPECT_FALSE(mainF->submitB->Enabled());
        }
    }
}

// Products and goods show their pizzeria as the stored number, here 1, where the orders view shows
// a name. Numbers are signed: a quantity of -3 and a trip time of -7 appear as they are.
TEST_F(ViewsTest, ReferenceViewsShowTheirColumns) {
    store::append(store::pizzerias,
                  testing_support::make_pizzeria(
                      {.name = "Пиццерия Рома", .short_name = "Рома", .contact = "ул. Мира, 1"}));
    store::append(store::products,
                  make_product({.name = "Сыр", .price = 12, .quantity = -3, .pizzeria = 1}));
    store::append(store::tovars, make_goods({.type = 1,
                                             .name = "Маргарита",
                                             .short_name = "Марг",
                                             .price = 350,
                                             .pizzeria = 1,
                                             .time = 15,
                                             .products = {0}}));
    store::append(store::mashines, make_vehicle({.name = "Газель", .delivery_time = -7}));

    // `header` and `first` are compared with rows 0 and 1 in full, and `widths` must have as many
    // entries as they do.
    struct Case {
        ui::TRadioButton* rb;
        void (TmainF::*view)(ui::TObject*);
        std::vector<std::string> header, first;
        std::vector<int> widths;
    };
    const std::vector<Case> cases = {
        {mainF->pizzeriaRB,
         &TmainF::pizzeriaRBClick,
         {"№", "Имя", "короткое имя", "данные для связи"},
         {"1", "Пиццерия Рома", "Рома", "ул. Мира, 1"},
         {40, 600, 120, 300}},
        {mainF->machineRB,
         &TmainF::machineRBClick,
         {"№", "Имя", "время доставки", "свободна"},
         {"1", "Газель", "-7", "свободна"},
         {40, 120, 120, 120}},
        {mainF->prodRB,
         &TmainF::prodRBClick,
         {"№", "Имя", "количество", "цена", "пиццерия"},
         {"1", "Сыр", "-3", "12", "1"},
         {40, 420, 40, 40, 100}},
        {mainF->tovarRB,
         &TmainF::tovarRBClick,
         {"№", "Имя", "короткое имя", "время", "цена", "пиццерия", "продукты"},
         {"1", "Маргарита", "Марг", "15", "350", "1", "Сыр"},
         {40, 400, 100, 40, 40, 100, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header[1] + " " + c.header[2]);
        // Every pass starts from a 10 x 10 grid of old texts, so a view has to shrink it to its
        // own size and replace each text that stays in sight.
        scribble();
        // Turned off so that finding it enabled below is the work of the handler.
        mainF->submitB->SetEnabled(false);
        show(c.rb, c.view);
        EXPECT_TRUE(mainF->submitB->Enabled());
        EXPECT_TRUE(mainF->addB->Enabled());
        EXPECT_EQ(mainF->SG->RowCount(), 2);
        EXPECT_EQ(mainF->SG->FixedRows(), 1);
        EXPECT_EQ(row(0), c.header);
        EXPECT_EQ(row(1), c.first);
        EXPECT_EQ(widths(), c.widths);
        expect_no_scribble();
    }
}

// An empty table still sets up its own columns, and its lone header is unfixed just as in the
// orders view.
TEST_F(ViewsTest, EmptyReferenceTableShowsTheHeaderAlone) {
    show(mainF->pizzeriaRB, &TmainF::pizzeriaRBClick);
    EXPECT_EQ(mainF->SG->RowCount(), 1);
    EXPECT_EQ(mainF->SG->FixedRows(), 0);
    EXPECT_EQ(mainF->SG->ColCount(), 4);
}

// A vehicle is busy when one of its orders lies ahead of the clock by at least a minute and by no
// more than the trip time, the trip time being read as an unsigned number. With 30 minutes, 750 is
// 30 ahead and busy, 751 is 31 ahead and free. A trip time of -1 reads as 4294967295, so any
// minute ahead fits, yet an order due right now still leaves the vehicle free.
TEST_F(ViewsTest, VehicleStateComparesUnsigned) {
    // The clock reads 12:00 (720).
    struct Case {
        // Negative values matter here: they turn into very long trips when compared as unsigned.
        int32 delivery_time;
        // In the case of three orders, 715 is overdue and 751 is too far ahead; 740, last in the
        // list, is the one that makes the vehicle busy, so the search can't stop at an earlier
        // order.
        std::vector<int32> due;  // its orders
        const char* state;
    };
    const std::vector<Case> cases = {
        {30, {}, "свободна"},
        {30, {750}, "занята"},            // exactly one trip ahead
        {30, {751}, "свободна"},          // one minute further
        {30, {720}, "свободна"},          // due now
        {30, {715}, "свободна"},          // overdue
        {30, {715, 751, 740}, "занята"},  // any one order suffices
        {0, {721}, "свободна"},           // no trip time: never busy
        {-1, {721}, "занята"},            // negative: any later order
        {-1, {100000}, "занята"},
        {-1, {720}, "свободна"},
        // Due at the most negative minute: 2147482928 minutes ahead after
        // wrapping, within a trip time read as 2^31, beyond one a minute less.
        {std::numeric_limits<int32>::min(), {std::numeric_limits<int32>::min()}, "занята"},
        {2147482927, {std::numeric_limits<int32>::min()}, "свободна"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The table starts empty, so the vehicle of case i lands at position i, which is what its
        // orders name below.
        store::append(store::mashines, make_vehicle({.name = std::to_string(i),
                                                     .delivery_time = cases[i].delivery_time}));
        for (int32 due : cases[i].due) {
            store::append(store::zakazs, make_order({.customer = "c",
                                                     .pizzeria = 0,
                                                     .mashine = static_cast<int32>(i),
                                                     .delivery_at = due}));
        }
    }
    // Orders of no existing vehicle belong to none.
    store::append(store::zakazs,
                  make_order({.customer = "c", .pizzeria = 0, .mashine = -1, .delivery_at = 721}));
    // There are 12 vehicles at positions 0 to 11, so this order names the position just past the
    // last. Counted for the last vehicle, it would turn it busy, being 1 minute ahead. The order
    // of -1 above would do the same to the first vehicle, which has none of its own.
    store::append(store::zakazs, make_order({.customer = "c",
                                             .pizzeria = 0,
                                             .mashine = static_cast<int32>(cases.size()),
                                             .delivery_at = 721}));
    show_vehicles();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Row 0 is the header, so vehicle i is in row i + 1.
        EXPECT_EQ(mainF->SG->Cells(3, static_cast<int>(i) + 1), cases[i].state) << "vehicle " << i;
    }
}

TEST_F(ViewsTest, VehicleClockIsReadOncePerRow) {
    // Both vehicles have an order due at 750 and a trip of 29 minutes.
    store::append(store::mashines, make_vehicle({.name = "a", .delivery_time = 29}));
    store::append(store::mashines, make_vehicle({.name = "b", .delivery_time = 29}));
    // The orders are stored in the opposite sequence to their vehicles. Were the clock read while
    // going through the orders, this one would be met first, at 720, and the two states below
    // would come out swapped.
    store::append(store::zakazs,
                  make_order({.customer = "c", .pizzeria = 0, .mashine = 1, .delivery_at = 750}));
    store::append(store::zakazs,
                  make_order({.customer = "c", .pizzeria = 0, .mashine = 0, .delivery_at = 750}));
    ticking_clock(720);
    show_vehicles();
    // One reading for each vehicle row, taken in row order during the filling.
    EXPECT_EQ(clock_reads, 2);
    EXPECT_EQ(mainF->SG->Cells(3, 1), "свободна");  // 30 minutes ahead at 720
    EXPECT_EQ(mainF->SG->Cells(3, 2), "занята");    // 29 minutes ahead at 721
}

// The first slot is shown whatever it holds, as "none" when it names no product. In later slots -1
// means empty and is skipped without ending the list, so {0, -1, -1, 3} still reaches "Базилик".
// Any other position outside the table shows as "none" there, even a negative one.
TEST_F(ViewsTest, ProductsTextTestsEachSlot) {
    store::append(store::products, make_product({.name = "Сыр"}));
    store::append(store::products, make_product({.name = "Тесто"}));
    store::append(store::products, make_product({.name = "Томат"}));
    store::append(store::products, make_product({.name = "Базилик"}));
    struct Case {
        std::vector<int32> slots;
        const char* text;
    };
    // Four products take positions 0 to 3, so 4 is the first position past the end. A product
    // named in two slots, like 1 in the fourth case, is shown twice.
    const std::vector<Case> cases = {
        {{}, "none"},
        {{0, -1, -1, 3}, "Сыр, Базилик"},
        {{-1, -1, 2}, "none, Томат"},
        {{1, 2, 0, 3, 1}, "Тесто, Томат, Сыр, Базилик, Тесто"},
        // Positions that name no product show "none" in the name's place.
        {{4}, "none"},
        {{-2, 1}, "none, Тесто"},
        {{1, 4, std::numeric_limits<int32>::min()}, "Тесто, none, none"},
    };
    for (const Case& c : cases) {
        store::append(store::tovars,
                      make_goods({.type = 1, .short_name = "t", .products = c.slots}));
    }
    show_goods();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(mainF->SG->Cells(6, static_cast<int>(i) + 1), cases[i].text) << "goods " << i;
        // The function that makes the text from a record must agree with the cell of the view for
        // the same goods.
        EXPECT_EQ(products_text(store::tovars[i]), cases[i].text);
    }
}

// With one vehicle, position 0 is the only valid one. Position 1 equals the count, and the
// negative ones must be turned away too and not used as indexes.
TEST_F(ViewsTest, VehicleTextNamesOnlyExistingVehicles) {
    store::append(store::mashines, make_vehicle({.name = "Газель", .delivery_time = 0}));
    EXPECT_EQ(mashine_text(0), "Газель");
    EXPECT_EQ(mashine_text(1), "none");
    EXPECT_EQ(mashine_text(-1), "none");
    EXPECT_EQ(mashine_text(std::numeric_limits<int32>::min()), "none");
}

TEST_F(ViewsTest, TextAreaWithoutTerminatorIsShownToItsWidth) {
    store::append(store::mashines, make_vehicle({.name = "", .delivery_time = 5}));
    // Fills the name to its last byte, leaving no zero to end the text. The reader has to stop at
    // the field's width: 8 bytes give 8 letters.
    std::memset(store::mashines.edit_record(0).name, 'A', sizeof store::mashines[0].name);
    store::append(store::zakazs,
                  make_order({.customer = "c", .pizzeria = 0, .mashine = 0, .delivery_at = 720}));
    show_vehicles();
    EXPECT_EQ(mainF->SG->Cells(1, 1), "AAAAAAAA");
    // The trip time still reads 5, so filling the name did not run over into it.
    EXPECT_EQ(mainF->SG->Cells(2, 1), "5");
    // The orders view takes the vehicle's name for its own column, so the same limit is checked
    // there as well.
    show_orders();
    EXPECT_EQ(mainF->SG->Cells(2, 1), "AAAAAAAA");
}

}  // namespace
