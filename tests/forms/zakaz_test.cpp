// The order window: the pending order and the submission, driven through the
// window's handlers.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/mainUnit.h"
#include "forms/testAccess.h"
#include "forms/zakazUnit.h"
#include "store/file_io.h"
#include "store/records.h"
#include "store/references.h"
#include "store/tables.h"
#include "tests/support/form_checks.h"
#include "tests/support/forms_fixture.h"
#include "tests/support/records.h"

namespace {

using testing_support::focus_order;
using testing_support::layout_matches;
using testing_support::lines_of;
using testing_support::make_goods;
using testing_support::make_line;
using testing_support::make_order;
using testing_support::make_vehicle;
using testing_support::pizzeria_named;
using testing_support::sink;

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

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
        const auto c = ZakazAccess::counts(*zakazF);
        return {c.begin(), c.end()};
    }

    void send() { zakazF->sendBClick(zakazF->sendB); }
};

TEST_F(ZakazForm, ShowingListsTheTablesAndStartsAnEmptyOrder) {
    store::append(store::tovars, make_goods({.type = 1, .short_name = "Маргарита", .price = 350}));
    store::append(store::tovars, make_goods({.type = 2, .short_name = "Кола", .price = -5}));
    store::append(store::tovars, make_goods({.type = 3, .short_name = "Соус", .price = 0}));
    store::append(store::pizzerias, pizzeria_named("Этна"));
    store::append(store::pizzerias, pizzeria_named("Roma"));
    show();

    EXPECT_EQ(lines_of(zakazF->showLB->Items()),
              (std::vector<std::string>{"пицца Маргарита 350", "д.бл. Кола -5", "нд Соус 0"}));
    EXPECT_EQ(lines_of(zakazF->pizzeriaCB->Items()), (std::vector<std::string>{"Этна", "Roma"}));
    EXPECT_EQ(zakazF->selectedLB->Items().Count(), 0);
    EXPECT_EQ(ZakazAccess::pizzeria(*zakazF), -1);

    // Hidden with entries and shown again: a new, empty order, sum box empty.
    ZakazAccess::set_pizzeria(*zakazF, 1);
    add(0, "2");
    EXPECT_EQ(zakazF->LEsumma->Text(), "700");
    zakazF->Close();
    show();
    EXPECT_EQ(ZakazAccess::size(*zakazF), 0u);
    EXPECT_EQ(ZakazAccess::sum(*zakazF), 0);
    EXPECT_EQ(ZakazAccess::pizzeria(*zakazF), -1);
    EXPECT_EQ(zakazF->selectedLB->Items().Count(), 0);
    EXPECT_EQ(zakazF->LEsumma->Text(), "");
}

TEST_F(ZakazForm, LayoutCaptionsAndTabOrder) {
    show();
    EXPECT_EQ(zakazF->Caption(), "добавление заказа");
    const testing_support::Bounds places[] = {
        {"LEname", {8, 24, 225, 21}},         {"numberLE", {240, 24, 233, 21}},
        {"show_pizzasGB", {8, 56, 225, 441}}, {"pizzeriaCB", {8, 24, 209, 21}},
        {"showLB", {8, 56, 209, 329}},        {"countLE", {8, 408, 81, 21}},
        {"addB", {96, 408, 121, 25}},         {"selected_pizzasGB", {240, 56, 233, 337}},
        {"selectedLB", {8, 16, 209, 289}},    {"Button1", {88, 304, 139, 25}},
        {"timeLE", {240, 416, 121, 21}},      {"LEsumma", {240, 472, 145, 21}},
        {"sendB", {392, 472, 75, 25}},        {"dostavkaGB", {480, 8, 297, 489}},
        {"adresLE", {8, 40, 281, 21}},        {"noteLE", {8, 80, 281, 21}},
        {"klientL", {8, 106, 281, 34}},       {"repeatB", {8, 144, 137, 25}},
        {"checkLB", {8, 176, 281, 233}},      {"slotL", {8, 414, 281, 34}},
        {"slotB", {8, 452, 137, 25}},
    };
    EXPECT_TRUE(layout_matches(*zakazF, places));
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
    EXPECT_EQ(zakazF->dostavkaGB->Caption(), "доставка");
    EXPECT_EQ(zakazF->adresLE->LabelCaption(), "адрес доставки");
    EXPECT_EQ(zakazF->noteLE->LabelCaption(), "примечание (подъезд, этаж, код)");
    EXPECT_EQ(zakazF->repeatB->Caption(), "повторить заказ");
    EXPECT_EQ(zakazF->slotB->Caption(), "взять это время");

    // The delivery box comes after the wait.
    const std::vector<std::string> order = {"LEname",   "selectedLB", "Button1", "LEsumma",
                                            "showLB",   "addB",       "countLE", "pizzeriaCB",
                                            "numberLE", "sendB",      "timeLE",  "adresLE",
                                            "noteLE",   "repeatB",    "checkLB", "slotB"};
    EXPECT_EQ(focus_order(*zakazF, order), order);
}

// The next showing is the next caller's: the name and the phone are back at
// their first texts, the delivery fields empty, and the phone has the focus
// with its text selected. The quantity and the wait stay as typed.
TEST_F(ZakazForm, ShowingStartsTheNextCallerAtThePhone) {
    show();
    zakazF->LEname->SetText("Иван");
    zakazF->numberLE->SetText("+7 985 234-23-21");
    zakazF->adresLE->SetText("ул. Мира 1");
    zakazF->noteLE->SetText("код 12");
    zakazF->countLE->SetText("3");
    zakazF->timeLE->SetText("45");
    zakazF->Close();
    show();
    EXPECT_EQ(zakazF->LEname->Text(), "нет");
    EXPECT_EQ(zakazF->numberLE->Text(), "нет");
    EXPECT_EQ(zakazF->adresLE->Text(), "");
    EXPECT_EQ(zakazF->noteLE->Text(), "");
    EXPECT_EQ(zakazF->countLE->Text(), "3");
    EXPECT_EQ(zakazF->timeLE->Text(), "45");
    EXPECT_EQ(zakazF->Widget()->focusWidget(), zakazF->numberLE->Widget());
    EXPECT_EQ(static_cast<QLineEdit*>(zakazF->numberLE->Widget())->selectedText(), "нет");
}

// The receipt: each entry with its quantity and charge, as the sum charges
// them, then the total; an entry of goods that are gone is charged nothing.
TEST_F(ZakazForm, TheReceiptFollowsTheEntries) {
    store::append(store::tovars, make_goods({.type = 1, .short_name = "Маргарита", .price = 350}));
    store::append(store::tovars, make_goods({.type = 2, .short_name = "Фри", .price = 85}));
    store::append(store::pizzerias, pizzeria_named("Этна"));
    show();
    EXPECT_EQ(lines_of(zakazF->checkLB->Items()), std::vector<std::string>{});
    ZakazAccess::set_pizzeria(*zakazF, 1);
    add(0, "12");
    add(1, "2");
    add(0, "0");
    EXPECT_EQ(lines_of(zakazF->checkLB->Items()),
              (std::vector<std::string>{"Маргарита × 12 = 3850", "Фри × 2 = 0", "Маргарита × 0 = 0",
                                        "итого: 3850"}));
    EXPECT_EQ(zakazF->LEsumma->Text(), "3850");
    remove(0);
    EXPECT_EQ(lines_of(zakazF->checkLB->Items()),
              (std::vector<std::string>{"Фри × 2 = 0", "Маргарита × 0 = 0", "итого: 0"}));
    {
        const auto counts = ZakazAccess::counts(*zakazF);
        std::vector<std::int32_t> tovars(ZakazAccess::tovars(*zakazF).begin(),
                                         ZakazAccess::tovars(*zakazF).end());
        tovars[0] = 7;
        ZakazAccess::set_entries(*zakazF, tovars,
                                 std::vector<std::int32_t>(counts.begin(), counts.end()));
    }
    zakazF->update_sum();
    EXPECT_EQ(lines_of(zakazF->checkLB->Items())[0], "none × 2 = 0");
    EXPECT_EQ(zakazF->checkLB->ItemIndex(), -1);
}

TEST_F(ZakazForm, AddingNeedsAPizzeriaAndStopsAtTwentyFive) {
    store::append(store::tovars, make_goods({.type = 1, .short_name = "P", .price = 10}));
    store::append(store::pizzerias, pizzeria_named("A"));
    show();

    add(0, "1");
    EXPECT_EQ(sink().take(), (std::vector<std::string>{"message: выберите пиццерию"}));
    EXPECT_EQ(ZakazAccess::size(*zakazF), 0u);

    // A typed pizzeria leaves none chosen.
    ZakazAccess::set_pizzeria(*zakazF, 1);
    zakazF->pizzeriaCB->SetText("A");
    zakazF->pizzeriaCBChange(zakazF->pizzeriaCB);
    EXPECT_EQ(ZakazAccess::pizzeria(*zakazF), -1);

    ZakazAccess::set_pizzeria(*zakazF, 1);
    zakazF->showLB->SetItemIndex(-1);
    zakazF->addBClick(zakazF->addB);  // no goods line selected: nothing
    EXPECT_EQ(ZakazAccess::size(*zakazF), 0u);
    EXPECT_TRUE(sink().lines.empty());

    for (int i = 0; i < 25; ++i) add(0, "1");
    EXPECT_TRUE(sink().lines.empty());
    add(0, "1");
    EXPECT_EQ(sink().take(), (std::vector<std::string>{"message: не больше 25 пунктов"}));
    EXPECT_EQ(ZakazAccess::size(*zakazF), 25u);
    EXPECT_EQ(zakazF->selectedLB->Items().Count(), 25);
    EXPECT_EQ(zakazF->LEsumma->Text(), "250");

    // A quantity that is not a number: the conversion error, nothing added.
    zakazF->countLE->SetText("x");
    remove(0);
    zakazF->showLB->SetItemIndex(0);
    EXPECT_THROW(zakazF->addBClick(zakazF->addB), ui::EConvertError);
    EXPECT_EQ(ZakazAccess::size(*zakazF), 24u);
}

TEST_F(ZakazForm, RemovalKeepsEachEntrysQuantity) {
    store::append(store::tovars, make_goods({.type = 1, .short_name = "P", .price = 10}));
    store::append(store::tovars, make_goods({.type = 2, .short_name = "S", .price = 99}));
    show();
    ZakazAccess::set_pizzeria(*zakazF, 1);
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
    EXPECT_EQ(ZakazAccess::size(*zakazF), 2u);

    // A new pizzeria keeps the entries and their lines.
    zakazF->pizzeriaCBChange(zakazF->pizzeriaCB);
    EXPECT_EQ(ZakazAccess::size(*zakazF), 2u);
    EXPECT_EQ(zakazF->selectedLB->Items().Count(), 2);
    EXPECT_EQ(ZakazAccess::sum(*zakazF), 50);
}

TEST_F(ZakazForm, HugeQuantityAnswersWithTheWrappedSum) {
    store::append(store::tovars, make_goods({.type = 1, .short_name = "P", .price = 10}));
    show();
    ZakazAccess::set_pizzeria(*zakazF, 1);
    add(0, "2000000000");
    EXPECT_EQ(zakazF->LEsumma->Text(), "2820130806");  // 19999999990 mod 2^32
    add(0, "-4");
    EXPECT_EQ(zakazF->LEsumma->Text(), "2820130806");
    EXPECT_EQ(ZakazAccess::size(*zakazF), 2u);
}

// A submission that passes every check, into tables of 5 orders and 12 lines.
class ZakazSend : public ZakazForm {
protected:
    void SetUp() override {
        ZakazForm::SetUp();
        store::append(store::tovars, make_goods({.type = 1, .short_name = "P", .price = 10}));
        store::append(store::tovars, make_goods({.type = 2, .short_name = "S", .price = 5}));
        store::append(store::pizzerias, pizzeria_named("A"));
        store::append(store::pizzerias, pizzeria_named("B"));
        store::append(store::mashines, make_vehicle({.name = "car", .delivery_time = 30}));
        store::append(store::mashines, make_vehicle({.name = "car", .delivery_time = 30}));
        for (int i = 0; i < 5; ++i) {
            store::append(store::zakazs, make_order({.mashine = 0, .delivery_at = 100 + i}));
        }
        for (int i = 0; i < 12; ++i) {
            store::append(store::zakaz_tovars, make_line({.zakaz = i % 5}));
        }
        show();
        ZakazAccess::set_pizzeria(*zakazF, 2);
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
    EXPECT_EQ(ZakazAccess::size(*zakazF), 0u);
    EXPECT_EQ(ZakazAccess::sum(*zakazF), 0);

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

// An accepted order is told on the main window's status line: its number,
// its vehicle, when that leaves and when the order is due.
TEST_F(ZakazSend, TheStatusLineTellsTheAcceptedOrder) {
    add(0, "1");
    zakazF->timeLE->SetText("45");
    send();
    ASSERT_EQ(store::zakaz_count(), 6u);
    EXPECT_EQ(mainF->statusL->Caption(), "заказ №6 принят: car, выезд 12:15, к 12:45");
}

// With every vehicle out, the refusal is followed by the earliest wait at
// which one is free; slotB puts it into the wait box, and that wait passes.
TEST_F(ZakazSend, ARefusalOffersTheEarliestFreeTime) {
    EXPECT_FALSE(zakazF->slotB->Enabled());
    store::append(store::zakazs, make_order({.mashine = 0, .delivery_at = 12 * 60 + 20}));
    store::append(store::zakazs, make_order({.mashine = 1, .delivery_at = 12 * 60 + 40}));
    add(0, "1");
    send();
    EXPECT_EQ(sink().take(),
              (std::vector<std::string>{
                  "message: нет доступных машин на то время, выберите другое время"}));
    EXPECT_EQ(zakazF->slotL->Caption(), "ближайшее свободное: через 50 мин (car)");
    EXPECT_TRUE(zakazF->slotB->Enabled());
    zakazF->slotBClick(zakazF->slotB);
    EXPECT_EQ(zakazF->timeLE->Text(), "50");
    send();
    EXPECT_FALSE(zakazF->Visible());
    EXPECT_EQ(store::zakazs[7].mashine, 0);
    EXPECT_EQ(store::zakazs[7].delivery_at, 12 * 60 + 50);

    // None within a day: said so, and nothing to take.
    store::mashines.edit_record(0).delivery_time = 2000;
    store::mashines.edit_record(1).delivery_time = 2000;
    store::append(store::zakazs, make_order({.mashine = 0, .delivery_at = 4200}));
    store::append(store::zakazs, make_order({.mashine = 1, .delivery_at = 4200}));
    show();
    ZakazAccess::set_pizzeria(*zakazF, 2);
    add(0, "1");
    zakazF->timeLE->SetText("2000");
    send();
    EXPECT_EQ(zakazF->slotL->Caption(), "свободных машин нет в ближайшие сутки");
    EXPECT_FALSE(zakazF->slotB->Enabled());
    zakazF->slotBClick(zakazF->slotB);
    EXPECT_EQ(zakazF->timeLE->Text(), "2000");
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
        {"due one past 32 bits",
         1,
         "a",
         "2147482928",
         {"message: время заказа не позже чем через 2147482927 минут"}},
    };
    for (const Case& c : cases) {
        ZakazAccess::set_pizzeria(*zakazF, c.pizzeria);
        zakazF->LEname->SetText(c.name);
        zakazF->timeLE->SetText(c.time);
        send();
        EXPECT_EQ(sink().take(), c.messages) << c.why;
        expect_nothing_stored();
        EXPECT_EQ(ZakazAccess::size(*zakazF), 1u) << c.why;
    }
    ZakazAccess::set_pizzeria(*zakazF, 1);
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

TEST_F(ZakazSend, ANegativeTripTimeIsNotTheEarliestWait) {
    // Trip times compare unsigned: -1 is above 15, so 15 is the earliest wait.
    store::mashines.edit_record(0).delivery_time = -1;
    store::mashines.edit_record(1).delivery_time = 15;
    add(0, "1");
    zakazF->timeLE->SetText("10");
    send();
    EXPECT_EQ(sink().take(),
              (std::vector<std::string>{"message: время заказа не реньше чем через 15 минут"}));
    expect_nothing_stored();
    zakazF->timeLE->SetText("15");
    send();
    EXPECT_TRUE(sink().lines.empty());
    ASSERT_EQ(store::zakaz_count(), 6u);
    EXPECT_EQ(store::zakazs[5].delivery_at, 12 * 60 + 15);
}

TEST_F(ZakazSend, VehicleMessageComesBeforeTheEmptyOrder) {
    // No entries, free vehicle: "выберите товары".
    send();
    EXPECT_EQ(sink().take(), (std::vector<std::string>{"message: выберите товары"}));
    expect_nothing_stored();

    // Both vehicles busy at 12:30: the vehicle message, with or without entries.
    store::append(store::zakazs, make_order({.mashine = 0, .delivery_at = 750}));
    store::append(store::zakazs, make_order({.mashine = 1, .delivery_at = 760}));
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
    ZakazAccess::set_pizzeria(*zakazF, 1);
    add(0, "1");
    store::remove_where(store::mashines, [](const store::mashine&) { return true; });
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
    decltype(store::zakaz_tovars)::storage_type lines;
    lines.reserve(limit);
    lines.resize(limit - 1);
    store::replace_records(store::zakaz_tovars, std::move(lines));
    EXPECT_THROW(send(), store::StoreError);
    EXPECT_EQ(store::zakaz_tovar_count(), limit - 1);
    EXPECT_EQ(store::zakaz_count(), 5u);
    EXPECT_EQ(ZakazAccess::size(*zakazF), 2u);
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
    EXPECT_EQ(ZakazAccess::size(*zakazF), 0u);
    store::append(store::tovars, make_goods({.type = 1, .short_name = "Q", .price = 7}));
    add(0, "1");
    send();
    ASSERT_EQ(store::zakaz_count(), 6u);
    EXPECT_EQ(store::zakaz_tovars[12].tovar, 0);
    EXPECT_EQ(store::zakazs[5].price, 7u);
}

TEST_F(ZakazSend, RemovedGoodsLineTakesTheSelectionWithIt) {
    store::append(store::tovars, make_goods({.type = 1, .short_name = "R", .price = 20}));
    store::append(store::tovars, make_goods({.type = 1, .short_name = "Q", .price = 30}));
    zakazF->Close();
    show();  // P, S, R, Q
    ZakazAccess::set_pizzeria(*zakazF, 1);

    // The selected line goes: none is selected, so an add takes nothing.
    zakazF->showLB->SetItemIndex(1);
    ASSERT_TRUE(store::remove_tovar(1));
    EXPECT_EQ(zakazF->showLB->ItemIndex(), -1);
    zakazF->addBClick(zakazF->addB);
    EXPECT_EQ(ZakazAccess::size(*zakazF), 0u);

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
    store::append(
        store::tovars,
        make_goods({.type = 1, .short_name = "R", .price = 20}));  // appended after the showing
    add(1, "2");
    add(0, "3");
    add(1, "4");
    ASSERT_EQ(store::remove_tovar(0), true);
    // The pizza's entry names nothing now; the side dish keeps its own.
    EXPECT_EQ(std::vector<std::int32_t>(ZakazAccess::tovars(*zakazF).begin(),
                                        ZakazAccess::tovars(*zakazF).end()),
              (std::vector<std::int32_t>{0, -1, 0}));
    EXPECT_EQ(lines_of(zakazF->selectedLB->Items()),
              (std::vector<std::string>{"д.бл. S 5", "none", "д.бл. S 5"}));
    EXPECT_EQ(lines_of(zakazF->showLB->Items()), (std::vector<std::string>{"д.бл. S 5"}));
    ASSERT_EQ(store::remove_tovar(1), true);  // not listed: the list stays
    EXPECT_EQ(zakazF->showLB->Items().Count(), 1);

    // The chosen pizzeria (number 2) is removed: submission asks for one.
    ASSERT_EQ(store::remove_pizzeria(0), true);
    EXPECT_EQ(ZakazAccess::pizzeria(*zakazF), 1);
    EXPECT_EQ(lines_of(zakazF->pizzeriaCB->Items()), (std::vector<std::string>{"B"}));
    ASSERT_EQ(store::remove_pizzeria(0), true);
    EXPECT_EQ(ZakazAccess::pizzeria(*zakazF), 0);
    remove(1);
    send();
    EXPECT_EQ(sink().take(), (std::vector<std::string>{"message: выберите пиццерию"}));
    expect_nothing_stored();

    store::append(store::pizzerias, pizzeria_named("C"));
    ZakazAccess::set_pizzeria(*zakazF, 1);
    send();
    ASSERT_EQ(store::zakaz_count(), 6u);
    EXPECT_EQ(store::zakaz_tovars[12].tovar, 0);
    EXPECT_EQ(store::zakaz_tovars[13].count, 4);
    EXPECT_EQ(store::zakaz_tovars[13].item.type, 2);
}

}  // namespace
