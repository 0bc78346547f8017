// The orders view and the four reference views, driven through their
// handlers on the real main window.

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "forms/mainUnit.h"
#include "store/clock.h"
#include "codec/cp1251.h"
#include "store/records.h"
#include "store/tables.h"
#include "codec/text.h"
#include "tests/support/forms_fixture.h"

namespace {

using store::int32;

template <std::size_t N>
void put(char (&area)[N], const std::string& utf8) {
    codec::set_text(area, codec::utf8_to_cp1251(utf8));
}

void add_order(const std::string& customer, int32 mashine, int32 pizzeria, int32 delivery_at,
               store::uint32 price = 0, const std::string& phone = "") {
    auto z = store::zeroed<store::zakaz>();
    put(z.customer, customer);
    put(z.phone, phone);
    z.mashine = mashine;
    z.pizzeria = pizzeria;
    z.delivery_at = delivery_at;
    z.price = price;
    store::append(store::zakazs, z);
}

void add_line(int32 zakaz, int32 tovar, int32 count, store::int8 copied_type) {
    auto l = store::zeroed<store::zakaz_tovar>();
    l.zakaz = zakaz;
    l.tovar = tovar;
    l.count = count;
    l.item.type = copied_type;
    store::append(store::zakaz_tovars, l);
}

void add_tovar(const std::string& short_name, std::vector<int32> slots = {}) {
    auto t = store::zeroed<store::tovar>();
    t.type = 1;
    put(t.short_name, short_name);
    for (int k = 0; k < store::product_slots; ++k) {
        t.products[k] = k < static_cast<int>(slots.size()) ? slots[k] : -1;
    }
    store::append(store::tovars, t);
}

void add_mashine(const std::string& name, int32 delivery_time) {
    auto m = store::zeroed<store::mashine>();
    put(m.name, name);
    m.delivery_time = delivery_time;
    store::append(store::mashines, m);
}

void add_pizzeria(const std::string& short_name) {
    auto p = store::zeroed<store::pizzeria>();
    put(p.short_name, short_name);
    store::append(store::pizzerias, p);
}

void add_product(const std::string& name) {
    auto p = store::zeroed<store::product>();
    put(p.name, name);
    store::append(store::products, p);
}

std::vector<std::string> row(int r) {
    std::vector<std::string> out;
    for (int c = 0; c < mainF->SG->ColCount(); ++c) out.push_back(mainF->SG->Cells(c, r));
    return out;
}

std::vector<int> widths() {
    std::vector<int> out;
    for (int c = 0; c < mainF->SG->ColCount(); ++c) out.push_back(mainF->SG->ColWidths(c));
    return out;
}

// A clock that advances one minute at every reading, from `start`, and counts
// its readings.
int clock_reads = 0;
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
    mainF->SG->SetRowCount(10);
    mainF->SG->SetColCount(10);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c) mainF->SG->SetCells(c, r, "old");
}

void expect_no_scribble() {
    for (int r = 0; r < mainF->SG->RowCount(); ++r)
        for (int c = 0; c < mainF->SG->ColCount(); ++c)
            EXPECT_NE(mainF->SG->Cells(c, r), "old") << "cell " << c << "," << r;
}

class ViewsTest : public testing_support::FormsTest {
protected:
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
    EXPECT_EQ(mainF->SG->FixedRows(), 0);
    EXPECT_EQ(row(0), (std::vector<std::string>{"№", "Имя заказщика", "№ машины", "время",
                                                 "заказ", "пиццерия", "тел.", "цена"}));
    EXPECT_EQ(widths(), (std::vector<int>{40, 140, 100, 100, 400, 100, 100, 80}));
    EXPECT_TRUE(mainF->addB->Enabled());
    EXPECT_FALSE(mainF->submitB->Enabled());
}

TEST_F(ViewsTest, OrdersRowsShowEveryColumn) {
    add_mashine("Газель", 30);
    add_pizzeria("Рома");
    add_tovar("Марг");
    add_order("Иван", 0, 0, 745, 350, "555-01");
    add_order("Пётр", 1, 1, std::numeric_limits<int32>::min(),
              std::numeric_limits<store::uint32>::max());
    scribble();
    show_orders();
    EXPECT_EQ(mainF->SG->RowCount(), 3);
    EXPECT_EQ(mainF->SG->FixedRows(), 1);
    EXPECT_EQ(row(1), (std::vector<std::string>{"1", "Иван", "Газель", "осталось25min.", "",
                                                 "Рома", "555-01", "350"}));
    // Vehicle and pizzeria positions equal to their counts name nothing; the
    // minutes left wrap as 32-bit numbers; the price is unsigned.
    EXPECT_EQ(row(2), (std::vector<std::string>{"2", "Пётр", "none", "осталось2147482928min.",
                                                 "", "none", "", "4294967295"}));
    expect_no_scribble();
}

TEST_F(ViewsTest, OrdersClockIsReadOncePerRow) {
    for (int i = 0; i < 3; ++i) add_order("c", -1, -1, 730);
    ticking_clock(720);
    show_orders();
    EXPECT_EQ(clock_reads, 3);
    EXPECT_EQ(mainF->SG->Cells(3, 1), "осталось10min.");
    EXPECT_EQ(mainF->SG->Cells(3, 2), "осталось9min.");
    EXPECT_EQ(mainF->SG->Cells(3, 3), "осталось8min.");
}

TEST_F(ViewsTest, CompositionFollowsLineOrderCopiedTypeAndCurrentName) {
    add_tovar("Марг");
    add_tovar("Кола");
    for (int i = 0; i < 3; ++i) add_order("c", 0, 0, 720);
    // Lines of the three orders interleaved, with lines naming no order and
    // one naming goods past the end of the table.
    add_line(1, 1, 1, 2);
    add_line(0, 0, 2, 1);
    add_line(-1, 0, 9, 1);
    add_line(1, 0, 3, 7);
    add_line(3, 0, 9, 1);
    add_line(0, 1, 1, 2);
    add_line(1, 2, 4, 1);
    // Renamed after the order was taken: the name follows the goods table.
    put(store::tovars[0].short_name, "Новая");
    show_orders();
    EXPECT_EQ(mainF->SG->Cells(4, 1), " [пицца]Новая:2 [доп. блюда]Кола:1");
    EXPECT_EQ(mainF->SG->Cells(4, 2), " [доп. блюда]Кола:1 [нд.]Новая:3 [пицца]none:4");
    EXPECT_EQ(mainF->SG->Cells(4, 3), "");
}

TEST_F(ViewsTest, ViewDoesNothingUnlessItsRadioButtonIsSelected) {
    add_order("c", 0, 0, 720);
    add_mashine("m", 0);
    add_pizzeria("p");
    add_product("x");
    add_tovar("t");
    struct Case {
        ui::TRadioButton* rb;
        void (TmainF::*view)(ui::TObject*);
    };
    const std::vector<Case> views = {
        {mainF->zakazRB, &TmainF::zakazRBClick},   {mainF->pizzeriaRB, &TmainF::pizzeriaRBClick},
        {mainF->machineRB, &TmainF::machineRBClick}, {mainF->prodRB, &TmainF::prodRBClick},
        {mainF->tovarRB, &TmainF::tovarRBClick}};
    for (const Case& shown : views) {
        for (const Case& other : views) {
            if (other.rb == shown.rb) continue;
            shown.rb->SetChecked(true);
            scribble();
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

TEST_F(ViewsTest, ReferenceViewsShowTheirColumns) {
    add_pizzeria("Рома");
    put(store::pizzerias[0].name, "Пиццерия Рома");
    put(store::pizzerias[0].contact, "ул. Мира, 1");
    add_product("Сыр");
    store::products[0].quantity = -3;
    store::products[0].price = 12;
    store::products[0].pizzeria = 1;
    add_tovar("Марг", {0});
    put(store::tovars[0].name, "Маргарита");
    store::tovars[0].time = 15;
    store::tovars[0].price = 350;
    store::tovars[0].pizzeria = 1;
    add_mashine("Газель", -7);

    struct Case {
        ui::TRadioButton* rb;
        void (TmainF::*view)(ui::TObject*);
        std::vector<std::string> header, first;
        std::vector<int> widths;
    };
    const std::vector<Case> cases = {
        {mainF->pizzeriaRB, &TmainF::pizzeriaRBClick,
         {"№", "Имя", "короткое имя", "данные для связи"},
         {"1", "Пиццерия Рома", "Рома", "ул. Мира, 1"},
         {40, 600, 120, 300}},
        {mainF->machineRB, &TmainF::machineRBClick,
         {"№", "Имя", "время доставки", "свободна"},
         {"1", "Газель", "-7", "свободна"},
         {40, 120, 120, 120}},
        {mainF->prodRB, &TmainF::prodRBClick,
         {"№", "Имя", "количество", "цена", "пиццерия"},
         {"1", "Сыр", "-3", "12", "1"},
         {40, 420, 40, 40, 100}},
        {mainF->tovarRB, &TmainF::tovarRBClick,
         {"№", "Имя", "короткое имя", "время", "цена", "пиццерия", "продукты"},
         {"1", "Маргарита", "Марг", "15", "350", "1", "Сыр"},
         {40, 400, 100, 40, 40, 100, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header[1] + " " + c.header[2]);
        scribble();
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

TEST_F(ViewsTest, EmptyReferenceTableShowsTheHeaderAlone) {
    show(mainF->pizzeriaRB, &TmainF::pizzeriaRBClick);
    EXPECT_EQ(mainF->SG->RowCount(), 1);
    EXPECT_EQ(mainF->SG->FixedRows(), 0);
    EXPECT_EQ(mainF->SG->ColCount(), 4);
}

TEST_F(ViewsTest, VehicleStateComparesUnsigned) {
    // The clock reads 12:00 (720).
    struct Case {
        int32 delivery_time;
        std::vector<int32> due;  // its orders
        const char* state;
    };
    const std::vector<Case> cases = {
        {30, {}, "свободна"},
        {30, {750}, "занята"},                // exactly one trip ahead
        {30, {751}, "свободна"},              // one minute further
        {30, {720}, "свободна"},              // due now
        {30, {715}, "свободна"},              // overdue
        {30, {715, 751, 740}, "занята"},      // any one order suffices
        {0, {721}, "свободна"},               // no trip time: never busy
        {-1, {721}, "занята"},                // negative: any later order
        {-1, {100000}, "занята"},
        {-1, {720}, "свободна"},
        // Due at the most negative minute: 2147482928 minutes ahead after
        // wrapping, within a trip time read as 2^31, beyond one a minute less.
        {std::numeric_limits<int32>::min(), {std::numeric_limits<int32>::min()}, "занята"},
        {2147482927, {std::numeric_limits<int32>::min()}, "свободна"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        add_mashine(std::to_string(i), cases[i].delivery_time);
        for (int32 due : cases[i].due) add_order("c", static_cast<int32>(i), 0, due);
    }
    // Orders of no existing vehicle belong to none.
    add_order("c", -1, 0, 721);
    add_order("c", static_cast<int32>(cases.size()), 0, 721);
    show_vehicles();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(mainF->SG->Cells(3, static_cast<int>(i) + 1), cases[i].state) << "vehicle " << i;
    }
}

TEST_F(ViewsTest, VehicleClockIsReadOncePerRow) {
    // Both vehicles have an order due at 750 and a trip of 29 minutes.
    add_mashine("a", 29);
    add_mashine("b", 29);
    add_order("c", 1, 0, 750);
    add_order("c", 0, 0, 750);
    ticking_clock(720);
    show_vehicles();
    EXPECT_EQ(clock_reads, 2);
    EXPECT_EQ(mainF->SG->Cells(3, 1), "свободна");  // 30 minutes ahead at 720
    EXPECT_EQ(mainF->SG->Cells(3, 2), "занята");    // 29 minutes ahead at 721
}

TEST_F(ViewsTest, ProductsTextTestsEachSlot) {
    add_product("Сыр");
    add_product("Тесто");
    add_product("Томат");
    add_product("Базилик");
    struct Case {
        std::vector<int32> slots;
        const char* text;
    };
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
    for (const Case& c : cases) add_tovar("t", c.slots);
    show_goods();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(mainF->SG->Cells(6, static_cast<int>(i) + 1), cases[i].text) << "goods " << i;
        EXPECT_EQ(products_text(store::tovars[i]), cases[i].text);
    }
}

TEST_F(ViewsTest, VehicleTextNamesOnlyExistingVehicles) {
    add_mashine("Газель", 0);
    EXPECT_EQ(mashine_text(0), "Газель");
    EXPECT_EQ(mashine_text(1), "none");
    EXPECT_EQ(mashine_text(-1), "none");
    EXPECT_EQ(mashine_text(std::numeric_limits<int32>::min()), "none");
}

TEST_F(ViewsTest, TextAreaWithoutTerminatorIsShownToItsWidth) {
    add_mashine("", 5);
    std::memset(store::mashines[0].name, 'A', sizeof store::mashines[0].name);
    add_order("c", 0, 0, 720);
    show_vehicles();
    EXPECT_EQ(mainF->SG->Cells(1, 1), "AAAAAAAA");
    EXPECT_EQ(mainF->SG->Cells(2, 1), "5");
    show_orders();
    EXPECT_EQ(mainF->SG->Cells(2, 1), "AAAAAAAA");
}

}  // namespace
