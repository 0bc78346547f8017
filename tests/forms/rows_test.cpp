// Adding and deleting rows in the main window, and the references of the
// other tables following a removal.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "forms/mainUnit.h"
#include "forms/tovarUnit.h"
#include "forms/zakazUnit.h"
#include "store/records.h"
#include "store/references.h"
#include "store/tables.h"
#include "codec/text.h"
#include "tests/support/forms_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FormsTest;
using testing_support::show;

const std::array<const char*, 6> data_files = {"tovar.dat",   "pizzeria.dat", "mashine.dat",
                                               "zakaz.dat",   "product.dat",  "zakaz_tovar.dat"};

void remove_data_files() {
    for (const char* f : data_files) fs::remove(f);
}

bool all_data_files_exist() {
    for (const char* f : data_files) {
        if (!fs::exists(f)) return false;
    }
    return true;
}

store::zakaz order(std::int32_t mashine, std::int32_t pizzeria) {
    auto z = store::zeroed<store::zakaz>();
    z.mashine = mashine;
    z.pizzeria = pizzeria;
    return z;
}

store::zakaz_tovar line(std::int32_t zakaz, std::int32_t tovar) {
    auto l = store::zeroed<store::zakaz_tovar>();
    l.zakaz = zakaz;
    l.tovar = tovar;
    // The copy inside the line carries references of its own, which no
    // removal may touch.
    l.item.pizzeria = 2;
    for (int s = 0; s < store::product_slots; ++s) l.item.products[s] = 1;
    return l;
}

store::tovar goods(std::int32_t pizzeria, std::array<std::int32_t, 5> slots) {
    auto t = store::zeroed<store::tovar>();
    t.type = 1;
    t.pizzeria = pizzeria;
    for (int s = 0; s < store::product_slots; ++s) t.products[s] = slots[s];
    return t;
}

template <class R>
void fill(store::Table<R>& table, std::size_t n, const R& r = store::zeroed<R>()) {
    for (std::size_t i = 0; i < n; ++i) store::append(table, r);
}

std::vector<std::int32_t> line_fields(std::int32_t store::zakaz_tovar::*field) {
    std::vector<std::int32_t> out;
    for (const auto& l : store::zakaz_tovars) out.push_back(l.*field);
    return out;
}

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
        std::int32_t ref, position, number;
    } cases[] = {
        {0, 0, 0},      // earlier record, or number 0 (none)
        {1, -1, 1},     // the removed position; number 1 is position 0
        {2, 1, 0},      // position 2 moves down; number 2 is the removed one
        {3, 2, 2},      // later records move down
        {4, 4, 3},      // position 4 named nothing; number 4 is position 3
        {5, 5, 5},      // past the end either way: left as it is
        {-1, -1, -1},   // none / garbage stays
        {-7, -7, -7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store::follow_position(c.ref, 1, 4), c.position) << "position " << c.ref;
        EXPECT_EQ(store::follow_number(c.ref, 1, 4), c.number) << "number " << c.ref;
    }
}

class References : public FormsTest {};

TEST_F(References, RemovingAnOrderTakesItsLinesAndLaterOrdersFollow) {
    fill(store::zakazs, 3);
    for (auto l : {line(0, 0), line(1, 1), line(2, 2), line(1, 3), line(3, 4), line(-1, 5)}) {
        store::append(store::zakaz_tovars, l);
    }
    ASSERT_TRUE(store::remove_order(1));
    EXPECT_EQ(store::zakaz_count(), 2u);
    // The lines of order 1 are gone, order 2's lines now name order 1, lines
    // of no order stay as they were, all in their order.
    EXPECT_EQ(line_fields(&store::zakaz_tovar::tovar), (std::vector<std::int32_t>{0, 2, 4, 5}));
    EXPECT_EQ(line_fields(&store::zakaz_tovar::zakaz), (std::vector<std::int32_t>{0, 1, 3, -1}));
    EXPECT_TRUE(item_copies_untouched());
}

TEST_F(References, RemovingGoodsVehiclesAndPizzeriasFollowsEveryReference) {
    fill(store::tovars, 3, goods(2, {-1, -1, -1, -1, -1}));
    for (auto l : {line(0, 0), line(0, 1), line(0, 2), line(0, 3)}) {
        store::append(store::zakaz_tovars, l);
    }
    ASSERT_TRUE(store::remove_tovar(1));
    EXPECT_EQ(line_fields(&store::zakaz_tovar::tovar), (std::vector<std::int32_t>{0, -1, 1, 3}));
    EXPECT_TRUE(item_copies_untouched());

    fill(store::mashines, 3);
    for (auto z : {order(0, 0), order(1, 1), order(2, 2), order(3, -1)}) {
        store::append(store::zakazs, z);
    }
    ASSERT_TRUE(store::remove_mashine(1));
    std::vector<std::int32_t> vehicles;
    for (const auto& z : store::zakazs) vehicles.push_back(z.mashine);
    EXPECT_EQ(vehicles, (std::vector<std::int32_t>{0, -1, 1, 3}));

    // Pizzeria 1 (number 2) goes: positions and numbers both follow.
    fill(store::pizzerias, 3);
    store::tovars.rows().clear();
    store::products.rows().clear();
    for (std::int32_t n : {0, 1, 2, 3, 4}) {
        store::append(store::tovars, goods(n, {-1, -1, -1, -1, -1}));
        auto p = store::zeroed<store::product>();
        p.pizzeria = n;
        store::append(store::products, p);
    }
    ASSERT_TRUE(store::remove_pizzeria(1));
    std::vector<std::int32_t> order_pizzerias, goods_numbers, product_numbers;
    for (const auto& z : store::zakazs) order_pizzerias.push_back(z.pizzeria);
    for (const auto& t : store::tovars) goods_numbers.push_back(t.pizzeria);
    for (const auto& p : store::products) product_numbers.push_back(p.pizzeria);
    EXPECT_EQ(order_pizzerias, (std::vector<std::int32_t>{0, -1, 1, -1}));
    EXPECT_EQ(goods_numbers, (std::vector<std::int32_t>{0, 1, 0, 2, 4}));
    EXPECT_EQ(product_numbers, goods_numbers);
}

TEST_F(References, RemovingAProductDropsItsSlotsAndKeepsUsedSlotsFirst) {
    fill(store::products, 4);
    const std::array<std::int32_t, 5> before[] = {
        {0, 2, 3, -1, -1}, {2, -1, -1, -1, -1}, {2, 2, 3, 1, 0},
        {-1, -1, -1, 3, -1},  // a gap left by other means stays
        {9, 2, -5, 3, -1},    // slots naming nothing stay as they are
    };
    const std::array<std::int32_t, 5> after[] = {
        {0, 2, -1, -1, -1}, {-1, -1, -1, -1, -1}, {2, 1, 0, -1, -1},
        {-1, -1, -1, 2, -1}, {9, -5, 2, -1, -1},
    };
    for (const auto& s : before) store::append(store::tovars, goods(1, s));
    ASSERT_TRUE(store::remove_product(2));
    ASSERT_EQ(store::product_count(), 3u);
    for (std::size_t i = 0; i < std::size(after); ++i) {
        std::array<std::int32_t, 5> got{};
        std::memcpy(got.data(), store::tovars[i].products, sizeof got);
        EXPECT_EQ(got, after[i]) << "goods " << i;
    }
}

TEST_F(References, APositionOutsideTheTableRemovesNothing) {
    fill(store::zakazs, 2);
    store::append(store::zakaz_tovars, line(1, 0));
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

TEST_F(Rows, AddingAppendsPlaceholdersShowsThemAndSaves) {
    show(mainF->pizzeriaRB);
    remove_data_files();
    mainF->addBClick(nullptr);
    ASSERT_EQ(store::pizzeria_count(), 1u);
    auto want_p = store::zeroed<store::pizzeria>();
    std::memcpy(want_p.name, "none", 4);
    std::memcpy(want_p.short_name, "none", 4);
    std::memcpy(want_p.contact, "none", 4);
    EXPECT_EQ(std::memcmp(&store::pizzerias[0], &want_p, sizeof want_p), 0);
    EXPECT_EQ(mainF->SG->RowCount(), 2);
    EXPECT_EQ(mainF->SG->FixedRows(), 1);
    EXPECT_EQ(mainF->SG->Cells(0, 1), "1");
    EXPECT_EQ(mainF->SG->Cells(3, 1), "none");
    EXPECT_TRUE(all_data_files_exist());
    EXPECT_EQ(fs::file_size("pizzeria.dat"), sizeof(store::pizzeria));

    show(mainF->machineRB);
    mainF->addBClick(nullptr);
    mainF->addBClick(nullptr);
    ASSERT_EQ(store::mashine_count(), 2u);
    auto want_m = store::zeroed<store::mashine>();
    std::memcpy(want_m.name, "none", 4);
    want_m.reserved = -1;
    EXPECT_EQ(std::memcmp(&store::mashines[1], &want_m, sizeof want_m), 0);
    EXPECT_EQ(mainF->SG->RowCount(), 3);
    EXPECT_EQ(mainF->SG->Cells(0, 2), "2");
    EXPECT_EQ(mainF->SG->Cells(2, 2), "0");
    EXPECT_EQ(mainF->SG->Cells(3, 2), "свободна");
    EXPECT_EQ(fs::file_size("mashine.dat"), 2 * sizeof(store::mashine));

    show(mainF->prodRB);
    mainF->addBClick(nullptr);
    auto want_pr = store::zeroed<store::product>();
    std::memcpy(want_pr.name, "none", 4);
    ASSERT_EQ(store::product_count(), 1u);
    EXPECT_EQ(std::memcmp(&store::products[0], &want_pr, sizeof want_pr), 0);
    EXPECT_EQ(mainF->SG->Cells(4, 1), "0");
    EXPECT_EQ(fs::file_size("product.dat"), sizeof(store::product));
}

TEST_F(Rows, AddingGoodsOrAnOrderOpensItsWindowAndSavesUnchanged) {
    struct Case {
        ui::TRadioButton* rb;
        ui::TForm* window;
    } cases[] = {{mainF->tovarRB, tovarF}, {mainF->zakazRB, zakazF}};
    for (const Case& c : cases) {
        testing_support::reset_world();
        store::append(store::pizzerias, store::zeroed<store::pizzeria>());
        show(c.rb);
        mainF->SG->SetCells(1, 0, "marker");  // the grid is not re-shown
        remove_data_files();
        mainF->addBClick(nullptr);
        EXPECT_TRUE(c.window->Visible());
        EXPECT_EQ(store::tovar_count() + store::zakaz_count(), 0u);
        EXPECT_EQ(mainF->SG->Cells(1, 0), "marker");
        EXPECT_TRUE(all_data_files_exist());
        EXPECT_EQ(fs::file_size("pizzeria.dat"), sizeof(store::pizzeria));
        EXPECT_EQ(fs::file_size("tovar.dat"), 0u);
    }
}

TEST_F(Rows, DeletingAnOrderTakesExactlyItsLinesAndReshowsTheOrders) {
    fill(store::zakazs, 3);
    for (auto l : {line(0, 0), line(1, 1), line(2, 2), line(1, 3)}) {
        store::append(store::zakaz_tovars, l);
    }
    show(mainF->zakazRB);
    mainF->SG->SetCurrent(0, 2);
    remove_data_files();
    mainF->deleteBClick(nullptr);
    EXPECT_EQ(store::zakaz_count(), 2u);
    EXPECT_EQ(line_fields(&store::zakaz_tovar::tovar), (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(line_fields(&store::zakaz_tovar::zakaz), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(mainF->SG->RowCount(), 3);
    EXPECT_TRUE(all_data_files_exist());
    EXPECT_EQ(fs::file_size("zakaz_tovar.dat"), 2 * sizeof(store::zakaz_tovar));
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
    store::products.rows().pop_back();
    remove_data_files();
    mainF->deleteBClick(nullptr);
    EXPECT_EQ(store::product_count(), 1u);
    EXPECT_EQ(mainF->SG->RowCount(), 3);  // not re-shown
    EXPECT_TRUE(all_data_files_exist());
}

TEST_F(Rows, DeletingWhileTheReportIsShownActsOnTheSelectedTable) {
    fill(store::pizzerias, 2);
    auto pizza = goods(0, {-1, -1, -1, -1, -1});
    fill(store::tovars, 3, pizza);
    show(mainF->pizzeriaRB);
    mainF->pizzaBClick(nullptr);
    mainF->SG->SetCurrent(0, 1);
    mainF->deleteBClick(nullptr);
    EXPECT_EQ(store::pizzeria_count(), 1u);
    EXPECT_EQ(store::tovar_count(), 3u);
    EXPECT_EQ(mainF->SG->ColCount(), 4);  // the pizzerias view replaced the report
    EXPECT_FALSE(report_shown);
}

}  // namespace
