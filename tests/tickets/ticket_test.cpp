// The ticket model: the lines of both tickets, drawn from the tables.
#include "tickets/ticket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "store/tables.h"
#include "tests/tickets/shop.h"

namespace {

using tickets::Line;
using tickets::Style;

TEST(Tickets, BothTicketsOfAnOrderCarryEveryField) {
    tickets_test::small_shop();
    const auto t = tickets::tickets_of(0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->number, 1u);
    const std::vector<Line> pizzeria = {
        {Style::heading, "Заказ № 1"},        {Style::text, "Пиццерия: Пиццерия на Арбате"},
        {Style::text, "К сроку: 18:55"},      {Style::text, "Выезд: 18:25"},
        {Style::text, "Машина: В456"},        {Style::text, "Состав:"},
        {Style::text, "Пицца Маргарита × 2"}, {Style::text, "Морс клюквенный × 3"},
        {Style::text, "Клиент: Анна Ёлкина"}, {Style::bold, "Итого: 700"},
    };
    EXPECT_EQ(t->pizzeria.lines, pizzeria);
    EXPECT_EQ(t->pizzeria.kind, tickets::Kind::pizzeria);
    const std::vector<Line> driver = {
        {Style::heading, "Заказ № 1, доставка"},
        {Style::text, "К сроку: 18:55"},
        {Style::text, "Машина: В456"},
        {Style::text, "Пиццерия: Пиццерия на Арбате"},
        {Style::text, "Клиент: Анна Ёлкина"},
        {Style::text, "Телефон: +7 916 123-45-67"},
        {Style::text, "Адрес: ул. Тверская, д. 7, кв. 12"},
        {Style::text, "Примечание: подъезд 2, этаж 5, код 12#"},
        {Style::text, "Состав:"},
        {Style::text, "Пицца Маргарита × 2"},
        {Style::text, "Морс клюквенный × 3"},
        {Style::large, "К оплате: 700"},
    };
    EXPECT_EQ(t->driver.lines, driver);
    EXPECT_EQ(t->driver.kind, tickets::Kind::driver);
}

// A pizzeria, vehicle or goods item that is gone prints "none", as the
// orders view shows it; a record without a long name prints its short name;
// a due time past midnight carries the day.
TEST(Tickets, GoneReferencesAndEmptyDetails) {
    tickets_test::small_shop();
    const auto t = tickets::tickets_of(1);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->number, 2u);
    const auto& p = t->pizzeria.lines;
    EXPECT_EQ(p[1].text, "Пиццерия: none");
    EXPECT_EQ(p[2].text, "К сроку: +1 00:15");
    EXPECT_EQ(p[4].text, "Машина: none");
    EXPECT_EQ(p[6].text, "none × 1");
    EXPECT_EQ(p[7].text, "Пепп × 1");
    const auto& d = t->driver.lines;
    EXPECT_EQ(d[6].text, "Адрес: ");
    EXPECT_EQ(d[7].text, "Примечание: ");
    EXPECT_EQ(tickets::delivery_of(1).address, "");

    // The texts are the tables' as they stand when printing.
    store::pizzerias.edit_record(0).short_name[0] = 0;
    testing_support::put_text(store::pizzerias.edit_record(0).name, "Новое имя");
    EXPECT_EQ(tickets::tickets_of(0)->pizzeria.lines[1].text, "Пиццерия: Новое имя");
}

// A changed order's tickets say so in large type under their titles, the
// rest as before.
TEST(Tickets, AChangedOrdersTicketsAreMarked) {
    tickets_test::small_shop();
    const auto plain = tickets::tickets_of(0);
    ASSERT_TRUE(plain);
    auto changed = *plain;
    tickets::mark_changed(changed);
    for (const auto& [before, after] : {std::pair{&plain->pizzeria, &changed.pizzeria},
                                        std::pair{&plain->driver, &changed.driver}}) {
        ASSERT_EQ(after->lines.size(), before->lines.size() + 1);
        EXPECT_EQ(after->lines[0], before->lines[0]);
        EXPECT_EQ(after->lines[1], (Line{Style::large, "ИЗМЕНЁН"}));
        EXPECT_TRUE(
            std::equal(before->lines.begin() + 1, before->lines.end(), after->lines.begin() + 2));
    }
}

TEST(Tickets, NoOrderNoTickets) {
    tickets_test::small_shop();
    EXPECT_FALSE(tickets::tickets_of(2));
    EXPECT_FALSE(tickets::tickets_of(-1));
    EXPECT_EQ(tickets::delivery_of(-1).note, "");
    store::release_all();
    EXPECT_FALSE(tickets::tickets_of(0));
}

TEST(Tickets, FileNamesCarryTheShiftDateAndTheNumber) {
    store::set_date_source(store::fixed_date({2026, 12, 26}));
    EXPECT_EQ(tickets::pdf_file_name(28, tickets::Kind::pizzeria), "2026-12-26-0028-pizzeria.pdf");
    EXPECT_EQ(tickets::pdf_file_name(12345, tickets::Kind::driver), "2026-12-26-12345-driver.pdf");
}

}  // namespace
