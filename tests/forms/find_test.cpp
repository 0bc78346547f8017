// The find of the main window over the orders view, whose row source answers
// it from the records without making the cells' texts: it must find the very
// cell that reading every text finds, letters matched whatever their case,
// in the computed columns as in the records' own fields, in the texts the
// cell editor gave cells, and round past the last cell.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "codec/text.h"
#include "forms/mainUnit.h"
#include "store/records.h"
#include "store/tables.h"
#include "tests/support/forms_fixture.h"
#include "tests/support/records.h"

namespace {

using testing_support::make_goods;
using testing_support::make_line;
using testing_support::make_order;
using testing_support::make_vehicle;
using testing_support::pizzeria_named;

using Found = std::tuple<bool, int, int>;  // found, col, row

Found find(const std::string& text, int col, int row) {
    mainF->SG->SetCurrent(col, row);
    int c = -1, r = -1;
    const bool found = mainF->SG->FindText(text, &c, &r);
    return found ? Found{true, c, r} : Found{false, -1, -1};
}

// What the grid's find must come to: every cell's whole text read, from the
// cell after the current one row by row below the header, round to the
// current cell, each asked whether it holds the text.
Found read_every_text(const std::string& text, int col, int row) {
    const ui::GridFind holds(text);
    const int cols = mainF->SG->ColCount();
    const int n = cols * (mainF->SG->RowCount() - 1);
    const int current = (row - 1) * cols + col;
    for (int k = 1; k <= n; ++k) {
        const int i = (current + k) % n;
        const int c = i % cols, r = i / cols + 1;
        if (holds.In(mainF->SG->Cells(c, r))) return {true, c, r};
    }
    return {false, -1, -1};
}

// The cell editor's way of giving an orders cell a text of its own: the
// orders have no field behind their cells, so only the cell changes.
void edit_cell(int col, int row, const std::string& text) {
    mainF->SG->SetCurrent(col, row);
    mainF->editLE->SetText(text);
    mainF->submitBClick(mainF);
}

class FindTest : public testing_support::FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        store::append(store::mashines, make_vehicle({.name = "Газ-1"}));
        store::append(store::mashines, make_vehicle({.name = "VAN"}));
        store::append(store::pizzerias, pizzeria_named("Центр"));
        store::append(store::tovars, make_goods({.type = 1, .short_name = "Маргарита"}));
        store::append(store::tovars, make_goods({.type = 2, .short_name = "Cola"}));
        store::append(store::tovars, make_goods({.type = 2, .short_name = "Фанта 0,77"}));
        store::append(store::tovars, make_goods({.type = 1, .short_name = "аааб"}));
        const auto pizza = make_goods({.type = 1});
        const auto side = make_goods({.type = 2});
        const auto other = make_goods({.type = 7});
        // Customers in both cases of both alphabets, the letters outside
        // the Russian alphabet's core among them; a byte Windows-1251 leaves
        // undefined (0x98) shows as U+FFFD.
        const std::string customers[] = {"Иванов Пётр",  "PETROV ivan",         "ёжик ЁЛКИН",
                                         "Ґанна Її Єва", std::string("a\x98z"), "Straße µ"};
        const std::int32_t due[] = {725, 700, 720, 0, 2000, 719};
        for (int i = 0; i < 6; ++i) {
            auto z = make_order({.pizzeria = i == 2 ? 5 : 0,
                                 .mashine = i == 3 ? 9 : i % 2,
                                 .phone = "+7 916 700-0" + std::to_string(i),
                                 .price = i == 4 ? 4294967295u : 100u * static_cast<unsigned>(i),
                                 .delivery_at = due[i]});
            if (i == 4) {
                std::memcpy(z.customer, customers[i].data(), customers[i].size());
            } else {
                testing_support::put_text(z.customer, customers[i]);
            }
            store::append(store::zakazs, z);
        }
        // Order lines out of order, one naming no goods, one with a negative
        // count, and order 5 without lines.
        store::append(store::zakaz_tovars, make_line({.item = pizza, .count = 2, .zakaz = 0}));
        store::append(store::zakaz_tovars,
                      make_line({.item = side, .count = 12, .zakaz = 1, .tovar = 1}));
        store::append(store::zakaz_tovars,
                      make_line({.item = other, .count = -3, .zakaz = 0, .tovar = 1}));
        store::append(store::zakaz_tovars, make_line({.item = pizza, .count = 1, .zakaz = 2}));
        store::append(store::zakaz_tovars,
                      make_line({.item = side, .count = 4, .zakaz = 3, .tovar = 17}));
        store::append(store::zakaz_tovars,
                      make_line({.item = pizza, .count = 8, .zakaz = 3, .tovar = 3}));
        store::append(store::zakaz_tovars, make_line({.item = pizza, .count = 5, .zakaz = 4}));
        store::append(store::zakaz_tovars,
                      make_line({.item = side, .count = 33, .zakaz = 4, .tovar = 2}));
        store::append(store::zakaz_tovars, make_line({.item = pizza, .count = 6, .zakaz = 99}));
        testing_support::show(mainF->zakazRB);
        ASSERT_TRUE(mainF->SG->HasRowSource());
    }
};

// Texts that hit every column, across the pieces a computed text is made
// of, in other cases than the records hold them, and texts found nowhere or
// only in a text the editor gave.
const std::vector<std::string> needles = {
    "иВаНоВ",
    "petrov",
    "ЁЖИК",
    "ёлкин",
    "ґАННА",
    "ЇЇ",
    "єВА",
    "\uFFFD",
    "A\uFFFDZ",
    "STRASSE",
    "straße",
    "µ",
    "\u039C",
    "ſtraße",
    "газ-1",
    "van",
    "NONE",
    "центр",
    "осталось",
    "ОСТАЛОСЬ-",
    "-1281",
    "5MIN.",
    "ь2",
    "[ПИЦЦА]",
    "]маргарита:2 [нд.]",
    "a:-3",
    "[доп. блюда]cola:12",
    "none:4",
    ":1",
    "4294967295",
    "1",
    "00",
    "+7 916",
    "700-05",
    "\u212Aola",
    "33",
    "0",
    "5:3",
    "0,7",
    "77",
    "ААБ",
    "аб:8",
    "none:4 [пицца]а",
    "-3",
    "нет такого",
    "日本",
    "ручной",
    "Маргарита:2 [нд.]Cola:-3x",
};

TEST_F(FindTest, TheSourceFindsWhatReadingEveryTextFinds) {
    edit_cell(1, 2, "日本 и прочее");
    edit_cell(4, 6, "РУЧНОЙ ввод");
    const std::vector<std::pair<int, int>> starts = {{0, 1}, {3, 2}, {7, 4},
                                                     {7, 6}, {4, 6}, {1, 2}};
    // From the records, then from what the rows keep of them once the
    // records may change (see KeepRowSourceTexts).
    for (const bool kept : {false, true}) {
        if (kept) mainF->SG->KeepRowSourceTexts();
        ASSERT_TRUE(mainF->SG->HasRowSource());
        for (const std::string& n : needles) {
            for (const auto& [c, r] : starts) {
                SCOPED_TRACE(n + " from " + std::to_string(c) + "," + std::to_string(r) +
                             (kept ? ", kept" : ""));
                EXPECT_EQ(find(n, c, r), read_every_text(n, c, r));
            }
        }
    }
}

TEST_F(FindTest, CellsFoundFromTheRecordsAndTheComputedColumns) {
    edit_cell(4, 6, "РУЧНОЙ ввод");
    const struct {
        const char* text;
        int col, row;  // the current cell
        Found want;
    } cases[] = {
        {"иванов", 0, 1, {true, 1, 1}},
        {"IVAN", 1, 1, {true, 1, 2}},            // the next match, Latin
        {"иван", 1, 2, {true, 1, 1}},            // round past the last row
        {"ЁЛКИН", 0, 1, {true, 1, 3}},           // ё and Ё
        {"ЇЇ", 0, 1, {true, 1, 4}},              // letters of other alphabets
        {"\uFFFD", 0, 1, {true, 1, 5}},          // the undefined byte
        {"SS", 0, 1, {false, -1, -1}},           // ß is not "ss"
        {"\u039C", 0, 1, {true, 1, 6}},          // µ folds as Greek mu
        {"none", 0, 1, {true, 5, 3}},            // a pizzeria that is gone
        {"NONE", 5, 3, {true, 2, 4}},            // a vehicle that is gone
        {"none", 2, 4, {true, 4, 4}},            // goods that are gone
        {"ОСТАЛОСЬ-20MIN", 0, 1, {true, 3, 2}},  // the minutes left
        {"-720m", 0, 1, {true, 3, 4}},
        {"]МАРГАРИТА:2 [НД.]cola:-3", 0, 1, {true, 4, 1}},  // across entries
        {"cola:12", 0, 1, {true, 4, 2}},
        {"4294967295", 0, 1, {true, 7, 5}},  // the price, unsigned
        {"6", 7, 5, {true, 0, 6}},           // the row number
        {"ручной", 0, 1, {true, 4, 6}},      // a text the editor gave
        {"Центр", 4, 6, {true, 5, 6}},
        {"Центр", 5, 6, {true, 5, 1}},  // round past the last cell
        {"нет такого", 2, 3, {false, -1, -1}},
        {"日本", 0, 1, {false, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(find(c.text, c.col, c.row), c.want);
        // Finding moves nothing.
        EXPECT_EQ(mainF->SG->Col(), c.col);
        EXPECT_EQ(mainF->SG->Row(), c.row);
    }
}

}  // namespace
