// Adding and deleting rows in the main window, and the references of the
// other tables following a removal.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/mainUnit.h"
#include "forms/tovarUnit.h"
#include "forms/zakazUnit.h"
#include "store/records.h"
#include "store/references.h"
#include "store/tables.h"
#include "tests/support/forms_fixture.h"
#include "tests/support/records.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FormsTest;
using testing_support::make_goods;
using testing_support::make_line;
using testing_support::make_order;
using testing_support::show;

// Run just before a click, so a file found afterwards was written by that click. fs::remove on a
// path that does not exist returns false and does not throw, so no file has to be there
// beforehand.
void remove_data_files() {
    store::for_each_table([](const auto& table) { fs::remove(table.file_name()); });
}

// Optional tables are excused, because they may have no file. Once one required file is absent,
// the && keeps the result false for the rest of the walk.
bool all_data_files_exist() {
    bool all = true;
    store::for_each_table([&all](const auto& table) {
        all = all && (table.optional() || fs::exists(table.file_name()));
    });
    return all;
}

// The copy inside a line carries references of its own, which no removal may
// touch.
const store::tovar line_copy = make_goods({.pizzeria = 2, .products = {1, 1, 1, 1, 1}});

// The tests give each line its own tovar value, so that value also serves as a tag: after a
// removal the tovar column tells which lines survived and in what order.
store::zakaz_tovar line(std::int32_t zakaz, std::int32_t tovar) {
    return make_line({.item = line_copy, .zakaz = zakaz, .tovar = tovar});
}

// Appends to whatever the table already holds and clears nothing, so the table has exactly n
// records only if it was empty before. Without a third argument the records are zeroed.
template <class R>
void fill(store::Table<R>& table, std::size_t n, const R& r = store::zeroed<R>()) {
    for (std::size_t i = 0; i < n; ++i) store::append(table, r);
}

// Reads one field of the lines in table order, so comparing the result with a vector checks the
// values, the number of lines and their order at once.
std::vector<std::int32_t> line_fields(std::int32_t store::zakaz_tovar::*field) {
    std::vector<std::int32_t> out;
    for (const auto& l : store::zakaz_tovars) out.push_back(l.*field);
    return out;
}

// The 2 and the 1 here are the values line_copy was made with and must change together with it.
// With no lines in the table the answer is true, so callers also check which lines are left.
bool item_copies_untouched() {
    for (const auto& l : store::zakaz_tovars) {
        if (l.item.pizzeria != 2) return false;
        for (int s = 0; s < store::product_slots; ++s) {
            if (l.item.products[s] != 1) return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The reference steps

TEST(FollowReference, PositionsAndNumbers) {
    // A table of 4 records from which position 1 was removed.
    struct Case {
        // One ref goes through both functions. Positions count from 0 and numbers from 1, with 0
        // for none, so removing position 1 takes away number 2.
        std::int32_t ref, position, number;
    } cases[] = {
        {0, 0, 0},     // earlier record, or number 0 (none)
        {1, -1, 1},    // the removed position; number 1 is position 0
        {2, 1, 0},     // position 2 moves down; number 2 is the removed one
        {3, 2, 2},     // later records move down
        {4, 4, 3},     // position 4 named nothing; number 4 is position 3
        {5, 5, 5},     // past the end either way: left as it is
        {-1, -1, -1},  // none / garbage stays
        {-7, -7, -7},
    };
    for (const Case& c : cases) {
        // The last argument is the count before the removal: with 4 records the valid positions
        // are 0 to 3 and the valid numbers 1 to 4. That is why ref 4 stays as a position but
        // becomes 3 as a number.
        EXPECT_EQ(store::follow_position(c.ref, 1, 4), c.position) << "position " << c.ref;
        EXPECT_EQ(store::follow_number(c.ref, 1, 4), c.number) << "number " << c.ref;
    }
}

class References : public FormsTest {};

// Removals seen by a hook, as "k/old_count".
struct Seen {
    std::vector<std::string> calls;
    store::RemovalHook hook() {
        // The hook keeps a pointer to this object, so a Seen must outlive the subscription that
        // holds its hook. The tests get this by declaring it before the subscription.
        return [this](std::int32_t k, std::uint32_t old_count) {
            calls.push_back(std::to_string(k) + "/" + std::to_string(old_count));
        };
    }
};

TEST_F(References, AHookRunsWhileItsSubscriptionLives) {
    using Subscribe = store::RemovalSubscription (*)(store::RemovalHook);
    // The three kinds share one signature for subscribing and one for removing, so plain function
    // pointers let a single body test them all. The lambdas for fill3 capture nothing and
    // therefore convert to such pointers.
    struct Case {
        const char* kind;
        Subscribe subscribe;
        bool (*remove)(std::int32_t);
        void (*fill3)();
    } cases[] = {
        {"product", store::add_product_removal_hook, store::remove_product,
         [] { fill(store::products, 3); }},
        {"goods", store::add_tovar_removal_hook, store::remove_tovar,
         [] { fill(store::tovars, 3); }},
        {"pizzeria", store::add_pizzeria_removal_hook, store::remove_pizzeria,
         [] { fill(store::pizzerias, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The expected calls start from a count of 3, so records left by the previous kind would
        // change the text after the slash.
        testing_support::reset_world();
        c.fill3();
        Seen first, second;
        store::RemovalSubscription a = c.subscribe(first.hook());
        {
            const store::RemovalSubscription b = c.subscribe(second.hook());
            EXPECT_TRUE(b.active());
            // Both hooks run and record "2/3": position 2 went from a table that held 3 records,
            // the count being the one before the removal.
            ASSERT_TRUE(c.remove(2));
            EXPECT_FALSE(c.remove(5));  // nothing removed: no hook runs
        }
        // Two records are left, so the first hook records "0/2". The second subscription ended
        // with the inner block and records nothing.
        ASSERT_TRUE(c.remove(0));  // b is gone
        // A moved subscription keeps the hook; the one moved from holds none.
        store::RemovalSubscription moved = std::move(a);
        EXPECT_FALSE(a.active());  // NOLINT(bugprone-use-after-move): the state moved from
        // The hook runs through the moved subscription and records "0/1", which also empties the
        // table.
        ASSERT_TRUE(c.remove(0));
        moved.reset();
        EXPECT_FALSE(moved.active());
        // The last removal needs records to act on. Had the hook survived reset(), it would have
        // added "0/3" to the calls.
        c.fill3();
        ASSERT_TRUE(c.remove(0));
        EXPECT_EQ(first.calls, (std::vector<std::string>{"2/3", "0/2", "0/1"}));
        EXPECT_EQ(second.calls, (std::vector<std::string>{"2/3"}));
    }
}

TEST_F(References, ASubscriptionEndedByAHookStopsAtOnce) {
    fill(store::products, 3);
    std::vector<std::string> calls;
    // The first hook captures later and added by reference. Both are declared ahead of its
    // subscription, so they are destroyed after it.
    store::RemovalSubscription later;
    // The first hook ends the second one's subscription before it runs, and
    // adds a third hook, which first runs at the next removal.
    store::RemovalSubscription added;
    const store::RemovalSubscription first =
        store::add_product_removal_hook([&](std::int32_t k, std::uint32_t) {
            calls.push_back("first " + std::to_string(k));
            later.reset();
            // The hook runs at both removals; the check makes it subscribe the third hook at the
            // first one only.
            if (!added.active()) {
                added = store::add_product_removal_hook([&](std::int32_t k2, std::uint32_t) {
                    calls.push_back("added " + std::to_string(k2));
                });
            }
        });
    later = store::add_product_removal_hook(
        [&](std::int32_t k, std::uint32_t) { calls.push_back("later " + std::to_string(k)); });
    // Here the first hook records "first 1", ends later before its turn and subscribes added,
    // which does not join the round under way. The next removal gives "first 0" and then "added
    // 0".
    ASSERT_TRUE(store::remove_product(1));
    ASSERT_TRUE(store::remove_product(0));
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "first 0", "added 0"}));
}

TEST_F(References, RemovingAnOrderTakesItsLinesAndLaterOrdersFollow) {
    fill(store::zakazs, 3);
    // Three orders exist, so 3 lies just past the end and -1 means none. The second values 0 to 5
    // tag the lines.
    for (auto l : {line(0, 0), line(1, 1), line(2, 2), line(1, 3), line(3, 4), line(-1, 5)}) {
        store::append(store::zakaz_tovars, l);
    }
    ASSERT_TRUE(store::remove_order(1));
    EXPECT_EQ(store::zakaz_count(), 2u);
    // The lines of order 1 are gone, order 2's lines now name order 1, lines
    // of no order stay as they were, all in their order.
    EXPECT_EQ(line_fields(&store::zakaz_tovar::tovar), (std::vector<std::int32_t>{0, 2, 4, 5}));
    // Tags 1 and 3 belonged to order 1 and went with it. Tag 2 now names order 1 instead of 2,
    // while 3 and -1 named no order and are unchanged.
    EXPECT_EQ(line_fields(&store::zakaz_tovar::zakaz), (std::vector<std::int32_t>{0, 1, 3, -1}));
    EXPECT_TRUE(item_copies_untouched());
}

TEST_F(References, RemovingGoodsVehiclesAndPizzeriasFollowsEveryReference) {
    fill(store::tovars, 3, make_goods({.type = 1, .pizzeria = 2}));
    for (auto l : {line(0, 0), line(0, 1), line(0, 2), line(0, 3)}) {
        store::append(store::zakaz_tovars, l);
    }
    ASSERT_TRUE(store::remove_tovar(1));
    // Unlike the lines of a removed order, a line whose goods are removed stays and gets -1. Goods
    // 2 move down to 1, and 3 was past the end of three records, so it is kept.
    EXPECT_EQ(line_fields(&store::zakaz_tovar::tovar), (std::vector<std::int32_t>{0, -1, 1, 3}));
    EXPECT_TRUE(item_copies_untouched());

    fill(store::mashines, 3);
    // Each order carries a pizzeria and a vehicle reference, so the same four records serve the
    // vehicle removal here and the pizzeria removal further down.
    for (auto z :
         {make_order({.pizzeria = 0, .mashine = 0}), make_order({.pizzeria = 1, .mashine = 1}),
          make_order({.pizzeria = 2, .mashine = 2}), make_order({.pizzeria = -1, .mashine = 3})}) {
        store::append(store::zakazs, z);
    }
    ASSERT_TRUE(store::remove_mashine(1));
    std::vector<std::int32_t> vehicles;
    for (const auto& z : store::zakazs) vehicles.push_back(z.mashine);
    EXPECT_EQ(vehicles, (std::vector<std::int32_t>{0, -1, 1, 3}));

    // Pizzeria 1 (number 2) goes: positions and numbers both follow.
    fill(store::pizzerias, 3);
    // Goods from the first part of the test are still in the table. Emptying both tables makes the
    // five records appended next the only ones compared.
    store::remove_where(store::tovars, [](const store::tovar&) { return true; });
    store::remove_where(store::products, [](const store::product&) { return true; });
    // With three pizzerias, 0 is none, 1 to 3 name one each and 4 lies past the end.
    for (std::int32_t n : {0, 1, 2, 3, 4}) {
        store::append(store::tovars, make_goods({.type = 1, .pizzeria = n}));
        store::append(store::products, testing_support::make_product({.pizzeria = n}));
    }
    ASSERT_TRUE(store::remove_pizzeria(1));
    std::vector<std::int32_t> order_pizzerias, goods_numbers, product_numbers;
    for (const auto& z : store::zakazs) order_pizzerias.push_back(z.pizzeria);
    for (const auto& t : store::tovars) goods_numbers.push_back(t.pizzeria);
    for (const auto& p : store::products) product_numbers.push_back(p.pizzeria);
    // Orders hold positions, so the removed pizzeria becomes -1 and position 2 becomes 1.
    EXPECT_EQ(order_pizzerias, (std::vector<std::int32_t>{0, -1, 1, -1}));
    // Goods and products hold numbers, so the removed one, number 2, becomes 0 and not -1; number
    // 3 becomes 2, and 4 stays because it named nothing.
    EXPECT_EQ(goods_numbers, (std::vector<std::int32_t>{0, 1, 0, 2, 4}));
    EXPECT_EQ(product_numbers, goods_numbers);
}

TEST_F(References, RemovingAProductDropsItsSlotsAndKeepsUsedSlotsFirst) {
    fill(store::products, 4);
    // Four products exist, so valid positions are 0 to 3. In the third row both 2s are dropped, 3
    // becomes 2 and the rest close up, which gives {2, 1, 0, -1, -1}.
    const std::array<std::int32_t, 5> before[] = {
        {0, 2, 3, -1, -1}, {2, -1, -1, -1, -1},
        {2, 2, 3, 1, 0},   {-1, -1, -1, 3, -1},  // a gap left by other means stays
        {9, 2, -5, 3, -1},                       // slots naming nothing stay as they are
    };
    const std::array<std::int32_t, 5> after[] = {
        {0, 2, -1, -1, -1},  {-1, -1, -1, -1, -1}, {2, 1, 0, -1, -1},
        {-1, -1, -1, 2, -1}, {9, -5, 2, -1, -1},
    };
    for (const auto& s : before) {
        store::append(store::tovars,
                      make_goods({.type = 1, .pizzeria = 1, .products = {s.begin(), s.end()}}));
    }
    ASSERT_TRUE(store::remove_product(2));
    ASSERT_EQ(store::product_count(), 3u);
    for (std::size_t i = 0; i < std::size(after); ++i) {
        std::array<std::int32_t, 5> got{};
        // The copy turns the plain array of slots into a std::array, so one comparison covers all
        // five and a failure prints them all.
        std::memcpy(got.data(), store::tovars[i].products, sizeof got);
        EXPECT_EQ(got, after[i]) << "goods " << i;
    }
}

TEST_F(References, APositionOutsideTheTableRemovesNothing) {
    fill(store::zakazs, 2);
    store::append(store::zakaz_tovars, line(1, 0));
    // The cases are one below the first position, the first one past the end of the two orders,
    // and one far outside. The other tables are empty, so no position exists in them.
    for (std::int32_t k : {-1, 2, 1000}) {
        EXPECT_FALSE(store::remove_order(k));
        EXPECT_FALSE(store::remove_tovar(k));
        EXPECT_FALSE(store::remove_mashine(k));
        EXPECT_FALSE(store::remove_pizzeria(k));
        EXPECT_FALSE(store::remove_product(k));
    }
    EXPECT_EQ(store::zakaz_count(), 2u);
    EXPECT_EQ(line_fields(&store::zakaz_tovar::zakaz), (std::vector<std::int32_t>{1}));
}

// ---------------------------------------------------------------------------
// The buttons

class Rows : public FormsTest {};

// The files are deleted after the table is shown and before the click, so their presence
// afterwards is the click's doing.
TEST_F(Rows, AddingAppendsPlaceholdersShowsThemAndSaves) {
    show(mainF->pizzeriaRB);
    remove_data_files();
    mainF->addBClick(nullptr);
    ASSERT_EQ(store::pizzeria_count(), 1u);
    auto want_p = store::zeroed<store::pizzeria>();
    std::memcpy(want_p.name, "none", 4);
    std::memcpy(want_p.short_name, "none", 4);
    std::memcpy(want_p.contact, "none", 4);
    // Comparing all bytes also checks the fields no cell shows: apart from the three names they
    // must be zero.
    EXPECT_EQ(std::memcmp(&store::pizzerias[0], &want_p, sizeof want_p), 0);
    // The header takes row 0, so one record makes two rows. Cells takes the column first, and
    // column 0 shows the position plus one.
    EXPECT_EQ(mainF->SG->RowCount(), 2);
    EXPECT_EQ(mainF->SG->FixedRows(), 1);
    EXPECT_EQ(mainF->SG->Cells(0, 1), "1");
    EXPECT_EQ(mainF->SG->Cells(3, 1), "none");
    EXPECT_TRUE(all_data_files_exist());
    EXPECT_EQ(fs::file_size(store::pizzerias.file_name()), sizeof(store::pizzeria));

    show(mainF->machineRB);
    mainF->addBClick(nullptr);
    mainF->addBClick(nullptr);
    ASSERT_EQ(store::mashine_count(), 2u);
    auto want_m = store::zeroed<store::mashine>();
    std::memcpy(want_m.name, "none", 4);
    // A new vehicle differs from a zeroed record in this field as well as in its name.
    want_m.reserved = -1;
    EXPECT_EQ(std::memcmp(&store::mashines[1], &want_m, sizeof want_m), 0);
    EXPECT_EQ(mainF->SG->RowCount(), 3);
    EXPECT_EQ(mainF->SG->Cells(0, 2), "2");
    EXPECT_EQ(mainF->SG->Cells(2, 2), "0");
    EXPECT_EQ(mainF->SG->Cells(3, 2), "свободна");
    EXPECT_EQ(fs::file_size(store::mashines.file_name()), 2 * sizeof(store::mashine));

    show(mainF->prodRB);
    mainF->addBClick(nullptr);
    auto want_pr = store::zeroed<store::product>();
    std::memcpy(want_pr.name, "none", 4);
    ASSERT_EQ(store::product_count(), 1u);
    EXPECT_EQ(std::memcmp(&store::products[0], &want_pr, sizeof want_pr), 0);
    EXPECT_EQ(mainF->SG->Cells(4, 1), "0");
    EXPECT_EQ(fs::file_size(store::products.file_name()), sizeof(store::product));
}

TEST_F(Rows, AddingGoodsOrAnOrderOpensItsWindowAndSavesUnchanged) {
    struct Case {
        ui::TRadioButton* rb;
        ui::TForm* window;
    } cases[] = {{mainF->tovarRB, tovarF}, {mainF->zakazRB, zakazF}};
    for (const Case& c : cases) {
        testing_support::reset_world();
        // One record in a table that the click leaves alone: its file must come out exactly one
        // record long, which shows the save covers the other tables too.
        store::append(store::pizzerias, store::zeroed<store::pizzeria>());
        show(c.rb);
        mainF->SG->SetCells(1, 0, "marker");  // the grid is not re-shown
        remove_data_files();
        mainF->addBClick(nullptr);
        EXPECT_TRUE(c.window->Visible());
        EXPECT_EQ(store::tovar_count() + store::zakaz_count(), 0u);
        EXPECT_EQ(mainF->SG->Cells(1, 0), "marker");
        EXPECT_TRUE(all_data_files_exist());
        EXPECT_EQ(fs::file_size(store::pizzerias.file_name()), sizeof(store::pizzeria));
        // An empty table still gets a file, of length 0.
        EXPECT_EQ(fs::file_size(store::tovars.file_name()), 0u);
    }
}

TEST_F(Rows, DeletingAnOrderTakesExactlyItsLinesAndReshowsTheOrders) {
    fill(store::zakazs, 3);
    for (auto l : {line(0, 0), line(1, 1), line(2, 2), line(1, 3)}) {
        store::append(store::zakaz_tovars, l);
    }
    show(mainF->zakazRB);
    // Column 0, row 2. Row 0 is the header, so row 2 stands for order 1, whose lines carry tags 1
    // and 3.
    mainF->SG->SetCurrent(0, 2);
    remove_data_files();
    mainF->deleteBClick(nullptr);
    EXPECT_EQ(store::zakaz_count(), 2u);
    EXPECT_EQ(line_fields(&store::zakaz_tovar::tovar), (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(line_fields(&store::zakaz_tovar::zakaz), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(mainF->SG->RowCount(), 3);
    EXPECT_TRUE(all_data_files_exist());
    EXPECT_EQ(fs::file_size(store::zakaz_tovars.file_name()), 2 * sizeof(store::zakaz_tovar));
}

TEST_F(Rows, DeletingTheOnlyRecordLeavesTheHeaderRowAlone) {
    store::append(store::mashines, store::zeroed<store::mashine>());
    show(mainF->machineRB);
    mainF->SG->SetCurrent(1, 1);
    mainF->deleteBClick(nullptr);
    EXPECT_EQ(store::mashine_count(), 0u);
    EXPECT_EQ(mainF->SG->RowCount(), 1);
    EXPECT_EQ(mainF->SG->Cells(1, 0), "Имя");
}

TEST_F(Rows, DeletingWhereNoRecordIsRemovesNothingAndStillSaves) {
    // An empty table: the header row is the current row.
    show(mainF->tovarRB);
    // Row 0 less the header row would be record -1, so there is nothing to delete.
    mainF->SG->SetCurrent(0, 0);
    mainF->SG->SetCells(0, 0, "marker");
    remove_data_files();
    mainF->deleteBClick(nullptr);
    EXPECT_EQ(mainF->SG->Cells(0, 0), "marker");  // nothing re-shown
    EXPECT_TRUE(all_data_files_exist());

    // A row below the last record: the tables have shrunk behind the grid.
    fill(store::products, 2);
    show(mainF->prodRB);
    mainF->SG->SetCurrent(1, 2);
    // The second product goes without the grid being told. Row 2 is still current and stands for
    // position 1, but only position 0 exists now.
    store::remove_at(store::products, 1);
    remove_data_files();
    mainF->deleteBClick(nullptr);
    EXPECT_EQ(store::product_count(), 1u);
    EXPECT_EQ(mainF->SG->RowCount(), 3);  // not re-shown
    EXPECT_TRUE(all_data_files_exist());
}

TEST_F(Rows, DeletingWhileTheReportIsShownActsOnTheSelectedTable) {
    fill(store::pizzerias, 2);
    const store::tovar pizza = make_goods({.type = 1});
    fill(store::tovars, 3, pizza);
    show(mainF->pizzeriaRB);
    // The report takes over the grid while the pizzeria radio button stays selected, and it is the
    // button that decides what the delete acts on: one pizzeria goes and all three goods stay.
    mainF->pizzaBClick(nullptr);
    mainF->SG->SetCurrent(0, 1);
    mainF->deleteBClick(nullptr);
    EXPECT_EQ(store::pizzeria_count(), 1u);
    EXPECT_EQ(store::tovar_count(), 3u);
    EXPECT_EQ(mainF->SG->ColCount(), 4);  // the pizzerias view replaced the report
    // Its rows are records again: an edit reaches the pizzeria.
    mainF->SG->SetCurrent(1, 1);
    mainF->editLE->SetText("Рома");
    mainF->submitBClick(nullptr);
    EXPECT_EQ(codec::utf8_of(store::pizzerias[0].name), "Рома");
}

}  // namespace
