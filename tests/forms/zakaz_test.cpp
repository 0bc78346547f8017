// The order window: the charge of an entry, the vehicle search, the pending
// order and the submission, driven through the window's handlers.
#include <gtest/gtest.h>

#include <QRect>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "forms/zakazUnit.h"
#include "codec/cp1251.h"
#include "store/file_io.h"
#include "store/records.h"
#include "store/references.h"
#include "store/tables.h"
#include "codec/text.h"
#include "tests/support/forms_fixture.h"

namespace {

using testing_support::lines_of;
using testing_support::pizzeria_named;
using testing_support::sink;

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

store::tovar goods(store::int8 type, const char* short_name, std::int32_t price) {
    auto t = store::zeroed<store::tovar>();
    t.type = type;
    codec::set_text(t.name, codec::utf8_to_cp1251(std::string("full ") + short_name));
    codec::set_text(t.short_name, codec::utf8_to_cp1251(short_name));
    t.price = price;
    t.pizzeria = 1;
    for (auto& s : t.products) s = -1;
    return t;
}

store::mashine vehicle(std::int32_t trip) {
    auto m = store::zeroed<store::mashine>();
    codec::set_text(m.name, "car");
    m.delivery_time = trip;
    return m;
}

store::zakaz order_of(std::int32_t m, std::int32_t due) {
    auto z = store::zeroed<store::zakaz>();
    z.mashine = m;
    z.delivery_at = due;
    return z;
}

// ---------------------------------------------------------------------------
// The charge of an entry

// The sum as the unit-by-unit loop gives it: the price once per unit number
// 1 to q except 11, in 32-bit arithmetic.
std::uint32_t charge_by_units(std::int32_t price, std::int32_t q) {
    std::uint32_t sum = 0;
    for (std::int32_t j = 1; j <= q; ++j) {
        if (j != 11) sum += static_cast<std::uint32_t>(price);
    }
    return sum;
}

TEST(ZakazCharge, ClosedFormEqualsUnitByUnitSum) {
    for (std::int32_t price : {10, 0, -7, 350, int_max, int_min, 0x40000001}) {
        for (std::int32_t q = -3; q <= 40; ++q) {
            EXPECT_EQ(entry_charge(goods(1, "p", price), q), charge_by_units(price, q))
                << "price " << price << " quantity " << q;
        }
    }
}

TEST(ZakazCharge, TableOfEntries) {
    struct Case {
        store::int8 type;
        std::int32_t price, quantity;
        std::uint32_t charge;
    };
    const Case cases[] = {
        {1, 10, 1, 10},     {1, 10, 10, 100},    {1, 10, 11, 100}, {1, 10, 12, 110},
        {1, 10, 25, 240},   {1, 10, 0, 0},       {1, 10, -5, 0},   {1, 10, int_min, 0},
        {2, 10, 25, 0},     {3, 10, 5, 0},       {0, 99, 1, 0},
        // 2 000 000 000 pizzas are charged for 1 999 999 999 units, wrapped.
        {1, 10, 2000000000, static_cast<std::uint32_t>(19999999990ULL % 4294967296ULL)},
        {1, 1, int_max, static_cast<std::uint32_t>(int_max) - 1},
        {1, -1, 3, 0xFFFFFFFDu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entry_charge(goods(c.type, "p", c.price), c.quantity), c.charge)
            << "type " << int(c.type) << " price " << c.price << " quantity " << c.quantity;
    }
}

// ---------------------------------------------------------------------------
// The vehicle search

TEST(ZakazVehicles, BusyWhenDueWithinOneTrip) {
    struct Case {
        std::int32_t trip, due, at;
        bool busy;
    };
    const Case cases[] = {
        {30, 600, 620, true},  {30, 600, 630, false}, {30, 600, 570, false},
        {30, 600, 571, true},  {30, 600, 600, true},  {2, 600, 601, true},
        {2, 600, 602, false},  {1, 600, 600, false},  {0, 600, 600, false},
        {-30, 600, 600, false}, {int_min, 0, 0, false},
        // Distances beyond the 32-bit range must not wrap into a near one.
        {int_max, int_min, int_max, false}, {int_max, int_max, int_min, false},
        {int_max, 0, int_max - 1, true},    {int_max, -1, int_max - 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blocks(c.trip, c.due, c.at), c.busy)
            << "trip " << c.trip << " due " << c.due << " at " << c.at;
    }
}

// The busy test as it is defined: some whole minute j from the departure
// D = at - trip to `at` with 0 < due - j < trip.
bool busy_by_minutes(std::int32_t trip, std::int32_t due, std::int32_t at) {
    for (std::int32_t j = at - trip; j <= at; ++j) {
        if (due - j > 0 && due - j < trip) return true;
    }
    return false;
}

TEST(ZakazVehicles, ClosedFormEqualsTheMinuteByMinuteTest) {
    for (std::int32_t trip = -4; trip <= 8; ++trip) {
        for (std::int32_t at = -12; at <= 12; ++at) {
            for (std::int32_t due = -24; due <= 24; ++due) {
                ASSERT_EQ(blocks(trip, due, at), busy_by_minutes(trip, due, at))
                    << "trip " << trip << " due " << due << " at " << at;
            }
        }
    }
}

// Small random tables against the search as defined: each vehicle in table
// order, every order tested against it.
TEST(ZakazVehicles, SearchEqualsTryingEachVehicleAgainstEveryOrder) {
    std::uint32_t seed = 12345;
    auto next = [&seed](std::int32_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::int32_t>((seed >> 16) % static_cast<std::uint32_t>(n));
    };
    for (int round = 0; round < 2000; ++round) {
        std::vector<store::mashine> cars;
        for (std::int32_t n = next(4); n > 0; --n) cars.push_back(vehicle(next(9) - 2));
        std::vector<store::zakaz> orders;
        for (std::int32_t n = next(6); n > 0; --n) orders.push_back(order_of(next(6) - 1, next(30)));
        const std::int32_t at = next(30);

        std::int32_t want = -1;
        for (std::size_t m = 0; m < cars.size() && want < 0; ++m) {
            bool busy = false;
            for (const store::zakaz& z : orders) {
                if (z.mashine == static_cast<std::int32_t>(m) &&
                    busy_by_minutes(cars[m].delivery_time, z.delivery_at, at)) {
                    busy = true;
                }
            }
            if (!busy) want = static_cast<std::int32_t>(m);
        }
        ASSERT_EQ(find_free_mashine(cars, orders, at), want) << "round " << round;
    }
}

TEST(ZakazVehicles, FirstFreeVehicleInTableOrder) {
    const std::vector<store::mashine> two = {vehicle(30), vehicle(30)};
    const std::vector<store::zakaz> one = {order_of(0, 600)};
    EXPECT_EQ(find_free_mashine(two, one, 620), 1);
    EXPECT_EQ(find_free_mashine(two, one, 630), 0);

    const std::vector<store::zakaz> both = {order_of(1, 610), order_of(0, 600)};
    EXPECT_EQ(find_free_mashine(two, both, 605), -1);
    EXPECT_EQ(find_free_mashine({}, both, 605), -1);
    EXPECT_EQ(find_free_mashine(two, {}, 605), 0);

    // Orders naming no vehicle of the table block nothing.
    const std::vector<store::zakaz> stray = {order_of(-1, 600), order_of(2, 600),
                                             order_of(int_max, 600)};
    EXPECT_EQ(find_free_mashine(two, stray, 600), 0);

    // A trip of one minute never blocks, however many orders are due then.
    const std::vector<store::mashine> quick = {vehicle(1), vehicle(30)};
    const std::vector<store::zakaz> crowd(50, order_of(0, 700));
    EXPECT_EQ(find_free_mashine(quick, crowd, 700), 0);
}

TEST(ZakazVehicles, EarliestWaitIsTheSmallestTripTime) {
    EXPECT_EQ(earliest_wait({}), 0);
    const std::vector<store::mashine> a = {vehicle(20), vehicle(15), vehicle(40)};
    EXPECT_EQ(earliest_wait(a), 15);
    const std::vector<store::mashine> b = {vehicle(20), vehicle(-3)};
    EXPECT_EQ(earliest_wait(b), -3);
}

// ---------------------------------------------------------------------------
// The window

class ZakazForm : public testing_support::FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        zakazF->LEname->SetText("нет");
        zakazF->numberLE->SetText("нет");
        zakazF->countLE->SetText("1");
        zakazF->timeLE->SetText("30");
    }

    void show() {
        zakazF->Show();
        sink().lines.clear();
    }

    void add(int line, const std::string& quantity) {
        zakazF->countLE->SetText(quantity);
        zakazF->showLB->SetItemIndex(line);
        zakazF->addBClick(zakazF->addB);
    }

    void remove(int line) {
        zakazF->selectedLB->SetItemIndex(line);
        zakazF->Button1Click(zakazF->Button1);
    }

    std::vector<std::int32_t> counts() const {
        return {pending_counts, pending_counts + pending_size};
    }

    void send() { zakazF->sendBClick(zakazF->sendB); }
};

TEST_F(ZakazForm, ShowingListsTheTablesAndStartsAnEmptyOrder) {
    store::append(store::tovars, goods(1, "Маргарита", 350));
    store::append(store::tovars, goods(2, "Кола", -5));
    store::append(store::tovars, goods(3, "Соус", 0));
    store::append(store::pizzerias, pizzeria_named("Этна"));
    store::append(store::pizzerias, pizzeria_named("Roma"));
    show();

    EXPECT_EQ(lines_of(zakazF->showLB->Items()),
              (std::vector<std::string>{"пицца Маргарита 350", "д.бл. Кола -5", "нд Соус 0"}));
    EXPECT_EQ(lines_of(zakazF->pizzeriaCB->Items()), (std::vector<std::string>{"Этна", "Roma"}));
    EXPECT_EQ(zakazF->selectedLB->Items().Count(), 0);
    EXPECT_EQ(pending_pizzeria, -1);

    // Hidden with entries and shown again: a new, empty order, sum box empty.
    pending_pizzeria = 1;
    add(0, "2");
    EXPECT_EQ(zakazF->LEsumma->Text(), "700");
    zakazF->Close();
    show();
    EXPECT_EQ(pending_size, 0u);
    EXPECT_EQ(pending_sum, 0);
    EXPECT_EQ(pending_pizzeria, -1);
    EXPECT_EQ(zakazF->selectedLB->Items().Count(), 0);
    EXPECT_EQ(zakazF->LEsumma->Text(), "");
}

TEST_F(ZakazForm, LayoutCaptionsAndTabOrder) {
    show();
    EXPECT_EQ(zakazF->Caption(), "добавление заказа");
    struct Place {
        const char* name;
        int left, top, width, height;
    };
    const Place places[] = {
        {"LEname", 8, 24, 225, 21},         {"numberLE", 240, 24, 233, 21},
        {"show_pizzasGB", 8, 56, 225, 441}, {"pizzeriaCB", 8, 24, 209, 21},
        {"showLB", 8, 56, 209, 329},        {"countLE", 8, 408, 81, 21},
        {"addB", 96, 408, 121, 25},         {"selected_pizzasGB", 240, 56, 233, 337},
        {"selectedLB", 8, 16, 209, 289},    {"Button1", 88, 304, 139, 25},
        {"timeLE", 240, 416, 121, 21},      {"LEsumma", 240, 472, 145, 21},
        {"sendB", 392, 472, 75, 25},
    };
    for (const Place& p : places) {
        const QRect g = zakazF->FindControl(p.name)->Widget()->geometry();
        EXPECT_EQ(g, QRect(p.left, p.top, p.width, p.height)) << p.name;
    }
    EXPECT_EQ(zakazF->LEname->LabelCaption(), "ваше имя:");
    EXPECT_EQ(zakazF->numberLE->LabelCaption(), "ваш номер для связи");
    EXPECT_EQ(zakazF->countLE->LabelCaption(), "количество");
    EXPECT_EQ(zakazF->timeLE->LabelCaption(), "время заказа(через сколько минут)");
    EXPECT_EQ(zakazF->LEsumma->LabelCaption(), "общая сумма");
    EXPECT_TRUE(zakazF->LEsumma->ReadOnly());
    EXPECT_EQ(zakazF->show_pizzasGB->Caption(), "что собираетесь заказать");
    EXPECT_EQ(zakazF->selected_pizzasGB->Caption(), "выбранные товары");
    EXPECT_EQ(zakazF->addB->Caption(), "добавить");
    EXPECT_EQ(zakazF->Button1->Caption(), "удалить выделенное");
    EXPECT_EQ(zakazF->sendB->Caption(), "заказать");

    const char* const names[] = {"LEname", "selectedLB", "Button1", "LEsumma", "showLB", "addB",
                                 "countLE", "pizzeriaCB", "numberLE", "sendB", "timeLE"};
    std::vector<std::string> chain;
    QWidget* w = zakazF->LEname->Widget();
    for (int steps = 0; steps < 200 && chain.size() < std::size(names); ++steps) {
        for (const char* name : names) {
            if (zakazF->FindControl(name)->Widget() == w) chain.push_back(name);
        }
        w = w->nextInFocusChain();
    }
    EXPECT_EQ(chain, std::vector<std::string>(std::begin(names), std::end(names)));
}

TEST_F(ZakazForm, AddingNeedsAPizzeriaAndStopsAtTwentyFive) {
    store::append(store::tovars, goods(1, "P", 10));
    store::append(store::pizzerias, pizzeria_named("A"));
    show();

    add(0, "1");
    EXPECT_EQ(sink().take(), (std::vector<std::string>{"message: выберите пиццерию"}));
    EXPECT_EQ(pending_size, 0u);

    // A typed pizzeria leaves none chosen.
    pending_pizzeria = 1;
    zakazF->pizzeriaCB->SetText("A");
    zakazF->pizzeriaCBChange(zakazF->pizzeriaCB);
    EXPECT_EQ(pending_pizzeria, -1);

    pending_pizzeria = 1;
    zakazF->showLB->SetItemIndex(-1);
    zakazF->addBClick(zakazF->addB);  // no goods line selected: nothing
    EXPECT_EQ(pending_size, 0u);
    EXPECT_TRUE(sink().lines.empty());

    for (int i = 0; i < 25; ++i) add(0, "1");
    EXPECT_TRUE(sink().lines.empty());
    add(0, "1");
    EXPECT_EQ(sink().take(), (std::vector<std::string>{"message: не больше 25 пунктов"}));
    EXPECT_EQ(pending_size, 25u);
    EXPECT_EQ(zakazF->selectedLB->Items().Count(), 25);
    EXPECT_EQ(zakazF->LEsumma->Text(), "250");

    // A quantity that is not a number: the conversion error, nothing added.
    zakazF->countLE->SetText("x");
    remove(0);
    zakazF->showLB->SetItemIndex(0);
    EXPECT_THROW(zakazF->addBClick(zakazF->addB), ui::EConvertError);
    EXPECT_EQ(pending_size, 24u);
}

TEST_F(ZakazForm, RemovalKeepsEachEntrysQuantity) {
    store::append(store::tovars, goods(1, "P", 10));
    store::append(store::tovars, goods(2, "S", 99));
    show();
    pending_pizzeria = 1;
    add(0, "1");
    add(1, "7");
    add(0, "2");
    add(0, "3");
    EXPECT_EQ(zakazF->LEsumma->Text(), "60");  // the side dish is free

    remove(0);
    EXPECT_EQ(counts(), (std::vector<std::int32_t>{7, 2, 3}));
    EXPECT_EQ(zakazF->LEsumma->Text(), "50");
    remove(0);
    EXPECT_EQ(counts(), (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(lines_of(zakazF->selectedLB->Items()),
              (std::vector<std::string>{"пицца P 10", "пицца P 10"}));
    EXPECT_EQ(zakazF->selectedLB->ItemIndex(), -1);

    // Nothing selected: the list is rebuilt, nothing removed.
    zakazF->Button1Click(zakazF->Button1);
    EXPECT_EQ(pending_size, 2u);

    // A new pizzeria keeps the entries and their lines.
    zakazF->pizzeriaCBChange(zakazF->pizzeriaCB);
    EXPECT_EQ(pending_size, 2u);
    EXPECT_EQ(zakazF->selectedLB->Items().Count(), 2);
    EXPECT_EQ(pending_sum, 50);
}

TEST_F(ZakazForm, HugeQuantityAnswersWithTheWrappedSum) {
    store::append(store::tovars, goods(1, "P", 10));
    show();
    pending_pizzeria = 1;
    add(0, "2000000000");
    EXPECT_EQ(zakazF->LEsumma->Text(), "2820130806");  // 19999999990 mod 2^32
    add(0, "-4");
    EXPECT_EQ(zakazF->LEsumma->Text(), "2820130806");
    EXPECT_EQ(pending_size, 2u);
}

// A submission that passes every check, into tables of 5 orders and 12 lines.
class ZakazSend : public ZakazForm {
protected:
    void SetUp() override {
        ZakazForm::SetUp();
        store::append(store::tovars, goods(1, "P", 10));
        store::append(store::tovars, goods(2, "S", 5));
        store::append(store::pizzerias, pizzeria_named("A"));
        store::append(store::pizzerias, pizzeria_named("B"));
        store::append(store::mashines, vehicle(30));
        store::append(store::mashines, vehicle(30));
        for (int i = 0; i < 5; ++i) store::append(store::zakazs, order_of(0, 100 + i));
        for (int i = 0; i < 12; ++i) {
            auto line = store::zeroed<store::zakaz_tovar>();
            line.zakaz = i % 5;
            store::append(store::zakaz_tovars, line);
        }
        show();
        pending_pizzeria = 2;
    }

    // Nothing has changed in the tables and the window is still open.
    void expect_nothing_stored() {
        EXPECT_EQ(store::zakaz_count(), 5u);
        EXPECT_EQ(store::zakaz_tovar_count(), 12u);
        EXPECT_TRUE(zakazF->Visible());
    }
};

TEST_F(ZakazSend, StoresTheLinesThenTheOrder) {
    add(0, "12");
    add(1, "3");
    add(0, "1");
    zakazF->LEname->SetText("Иван");
    zakazF->numberLE->SetText("555-01");
    zakazF->timeLE->SetText("45");
    send();

    EXPECT_TRUE(sink().lines.empty());
    ASSERT_EQ(store::zakaz_count(), 6u);
    ASSERT_EQ(store::zakaz_tovar_count(), 15u);
    EXPECT_FALSE(zakazF->Visible());
    EXPECT_EQ(pending_size, 0u);
    EXPECT_EQ(pending_sum, 0);

    const std::int32_t goods_of[] = {0, 1, 0};
    const std::int32_t count_of[] = {12, 3, 1};
    for (int k = 0; k < 3; ++k) {
        const store::zakaz_tovar& line = store::zakaz_tovars[12 + k];
        EXPECT_EQ(std::memcmp(&line.item, &store::tovars[goods_of[k]], sizeof line.item), 0);
        EXPECT_EQ(line.count, count_of[k]);
        EXPECT_EQ(line.zakaz, 5);
        EXPECT_EQ(line.tovar, goods_of[k]);
    }

    auto want = store::zeroed<store::zakaz>();
    codec::set_text(want.customer, codec::utf8_to_cp1251("Иван"));
    codec::set_text(want.phone, "555-01");
    want.pizzeria = 1;
    want.prev_index = 4;
    want.mashine = 0;                 // its orders are due around 100
    want.delivery_at = 12 * 60 + 45;  // the clock reads 12:00
    want.depart_at = want.delivery_at - 30;
    want.price = 120;
    EXPECT_EQ(std::memcmp(&store::zakazs[5], &want, sizeof want), 0);
}

TEST_F(ZakazSend, SilentStopsAndMessagesInOrder) {
    add(0, "1");
    struct Case {
        const char* why;
        std::int32_t pizzeria;
        const char* name;
        const char* time;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"no pizzeria", -1, "", "x", {}},
        {"empty name", 1, "", "x", {}},
        {"empty time", 1, "a", "", {}},
        {"pizzeria gone", 3, "", "", {"message: выберите пиццерию"}},
        {"wait too short", 1, "a", "29", {"message: время заказа не реньше чем через 30 минут"}},
        // 12:00 is minute 720: the due minute must stay a 32-bit number.
        {"due one past 32 bits", 1, "a", "2147482928",
         {"message: время заказа не позже чем через 2147482927 минут"}},
    };
    for (const Case& c : cases) {
        pending_pizzeria = c.pizzeria;
        zakazF->LEname->SetText(c.name);
        zakazF->timeLE->SetText(c.time);
        send();
        EXPECT_EQ(sink().take(), c.messages) << c.why;
        expect_nothing_stored();
        EXPECT_EQ(pending_size, 1u) << c.why;
    }
    pending_pizzeria = 1;
    zakazF->timeLE->SetText("3o");
    EXPECT_THROW(send(), ui::EConvertError);
    expect_nothing_stored();

    // The longest wait that fits is taken.
    zakazF->timeLE->SetText("2147482927");
    send();
    EXPECT_TRUE(sink().lines.empty());
    ASSERT_EQ(store::zakaz_count(), 6u);
    EXPECT_EQ(store::zakazs[5].delivery_at, int_max);
}

TEST_F(ZakazSend, VehicleMessageComesBeforeTheEmptyOrder) {
    // No entries, free vehicle: "выберите товары".
    send();
    EXPECT_EQ(sink().take(), (std::vector<std::string>{"message: выберите товары"}));
    expect_nothing_stored();

    // Both vehicles busy at 12:30: the vehicle message, with or without entries.
    store::append(store::zakazs, order_of(0, 750));
    store::append(store::zakazs, order_of(1, 760));
    const std::string busy = "message: нет доступных машин на то время, выберите другое время";
    send();
    EXPECT_EQ(sink().take(), (std::vector<std::string>{busy}));
    add(0, "1");
    send();
    EXPECT_EQ(sink().take(), (std::vector<std::string>{busy}));
    EXPECT_EQ(store::zakaz_count(), 7u);

    // Vehicle 0 is free again at 13:00, exactly one trip after its order.
    zakazF->timeLE->SetText("60");
    send();
    ASSERT_EQ(store::zakaz_count(), 8u);
    EXPECT_EQ(store::zakazs[7].mashine, 0);
    EXPECT_EQ(store::zakazs[7].depart_at, 750);
    EXPECT_EQ(store::zakazs[7].prev_index, 6);

    // No vehicles at all: a wait of 0 passes the wait check and meets the
    // vehicle message; a negative one is below the earliest wait of 0.
    zakazF->Show();
    pending_pizzeria = 1;
    add(0, "1");
    store::mashines.rows().clear();
    zakazF->timeLE->SetText("0");
    send();
    EXPECT_EQ(sink().take(), (std::vector<std::string>{busy}));
    zakazF->timeLE->SetText("-1");
    send();
    EXPECT_EQ(sink().take(),
              (std::vector<std::string>{"message: время заказа не реньше чем через 0 минут"}));
    EXPECT_EQ(store::zakaz_count(), 8u);
}

TEST_F(ZakazSend, ATableThatCannotGrowStoresNothing) {
    add(0, "1");
    add(0, "2");
    // Room for one more order line only: the second line is refused by the
    // store, and the first must not stay behind without its order.
    const std::size_t limit = store::max_table_bytes / sizeof(store::zakaz_tovar);
    auto& lines = store::zakaz_tovars.rows();
    lines.reserve(limit);
    lines.resize(limit - 1);
    EXPECT_THROW(send(), store::StoreError);
    EXPECT_EQ(store::zakaz_tovar_count(), limit - 1);
    EXPECT_EQ(store::zakaz_count(), 5u);
    EXPECT_EQ(pending_size, 2u);
    EXPECT_TRUE(zakazF->Visible());
    store::release_all();
}

TEST_F(ZakazSend, LongTextsAreCutToTheirFields) {
    add(0, "1");
    std::string name(40, 'x');
    for (int i = 0; i < 40; ++i) name += "я";  // 80 characters, 120 bytes of UTF-8
    zakazF->LEname->SetText(name);
    zakazF->numberLE->SetText(std::string(100, '7'));
    send();
    ASSERT_EQ(store::zakaz_count(), 6u);
    const store::zakaz& z = store::zakazs[5];
    EXPECT_EQ(codec::text_of(z.customer),
              std::string(40, 'x') + std::string(23, '\xFF'));  // я is 0xFF
    EXPECT_EQ(codec::text_of(z.phone), std::string(63, '7'));
    EXPECT_EQ(z.customer[63], '\0');
    EXPECT_EQ(z.phone[63], '\0');
}

TEST_F(ZakazSend, DeletedGoodsAreListedAsMissingAndKeepTheOrderBack) {
    add(0, "2");
    add(1, "1");
    add(0, "3");
    EXPECT_EQ(zakazF->LEsumma->Text(), "50");

    // The side dish goes in the main window: the entries keep their positions,
    // so entry 1 names a record past the end of the goods table.
    store::remove_at(store::tovars, 1);
    zakazF->Button1Click(zakazF->Button1);
    EXPECT_EQ(lines_of(zakazF->selectedLB->Items()),
              (std::vector<std::string>{"пицца P 10", "none", "пицца P 10"}));
    EXPECT_EQ(zakazF->LEsumma->Text(), "50");

    send();
    EXPECT_EQ(sink().take(), (std::vector<std::string>{
                                 "message: в заказе есть удалённый товар, удалите его из списка"}));
    expect_nothing_stored();

    // The pizza goes too: nothing is charged for entries naming nothing.
    store::remove_at(store::tovars, 0);
    remove(1);
    EXPECT_EQ(lines_of(zakazF->selectedLB->Items()), (std::vector<std::string>{"none", "none"}));
    EXPECT_EQ(zakazF->LEsumma->Text(), "0");
    zakazF->showLB->SetItemIndex(0);  // the list still shows the pizza
    zakazF->addBClick(zakazF->addB);
    EXPECT_EQ(zakazF->selectedLB->Items().Get(2), "none");
    remove(0);
    remove(0);
    remove(0);
    EXPECT_EQ(pending_size, 0u);
    store::append(store::tovars, goods(1, "Q", 7));
    add(0, "1");
    send();
    ASSERT_EQ(store::zakaz_count(), 6u);
    EXPECT_EQ(store::zakaz_tovars[12].tovar, 0);
    EXPECT_EQ(store::zakazs[5].price, 7u);
}

TEST_F(ZakazSend, RemovedGoodsLineTakesTheSelectionWithIt) {
    store::append(store::tovars, goods(1, "R", 20));
    store::append(store::tovars, goods(1, "Q", 30));
    zakazF->Close();
    show();  // P, S, R, Q
    pending_pizzeria = 1;

    // The selected line goes: none is selected, so an add takes nothing.
    zakazF->showLB->SetItemIndex(1);
    ASSERT_TRUE(store::remove_tovar(1));
    EXPECT_EQ(zakazF->showLB->ItemIndex(), -1);
    zakazF->addBClick(zakazF->addB);
    EXPECT_EQ(pending_size, 0u);

    // The same when the line was clicked and then let go of.
    zakazF->showLB->SetItemIndex(0);
    zakazF->showLB->SetItemIndex(-1);
    ASSERT_TRUE(store::remove_tovar(0));  // R, Q
    EXPECT_EQ(zakazF->showLB->ItemIndex(), -1);

    // A selection below the removed line stays on its own goods.
    zakazF->showLB->SetItemIndex(1);
    ASSERT_TRUE(store::remove_tovar(0));  // Q
    EXPECT_EQ(zakazF->showLB->ItemIndex(), 0);
    zakazF->addBClick(zakazF->addB);
    EXPECT_EQ(lines_of(zakazF->selectedLB->Items()), (std::vector<std::string>{"пицца Q 30"}));
}

TEST_F(ZakazSend, RemovalsInTheMainWindowAreFollowed) {
    store::append(store::tovars, goods(1, "R", 20));  // appended after the showing
    add(1, "2");
    add(0, "3");
    add(1, "4");
    ASSERT_EQ(store::remove_tovar(0), true);
    // The pizza's entry names nothing now; the side dish keeps its own.
    EXPECT_EQ(std::vector<std::int32_t>(pending_tovars, pending_tovars + 3),
              (std::vector<std::int32_t>{0, -1, 0}));
    EXPECT_EQ(lines_of(zakazF->selectedLB->Items()),
              (std::vector<std::string>{"д.бл. S 5", "none", "д.бл. S 5"}));
    EXPECT_EQ(lines_of(zakazF->showLB->Items()), (std::vector<std::string>{"д.бл. S 5"}));
    ASSERT_EQ(store::remove_tovar(1), true);  // not listed: the list stays
    EXPECT_EQ(zakazF->showLB->Items().Count(), 1);

    // The chosen pizzeria (number 2) is removed: submission asks for one.
    ASSERT_EQ(store::remove_pizzeria(0), true);
    EXPECT_EQ(pending_pizzeria, 1);
    EXPECT_EQ(lines_of(zakazF->pizzeriaCB->Items()), (std::vector<std::string>{"B"}));
    ASSERT_EQ(store::remove_pizzeria(0), true);
    EXPECT_EQ(pending_pizzeria, 0);
    remove(1);
    send();
    EXPECT_EQ(sink().take(), (std::vector<std::string>{"message: выберите пиццерию"}));
    expect_nothing_stored();

    store::append(store::pizzerias, pizzeria_named("C"));
    pending_pizzeria = 1;
    send();
    ASSERT_EQ(store::zakaz_count(), 6u);
    EXPECT_EQ(store::zakaz_tovars[12].tovar, 0);
    EXPECT_EQ(store::zakaz_tovars[13].count, 4);
    EXPECT_EQ(store::zakaz_tovars[13].item.type, 2);
}

}  // namespace
