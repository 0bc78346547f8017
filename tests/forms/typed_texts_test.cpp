// Texts with characters that Windows-1251 lacks: every place that stores a
// typed text (the cell editor, the order window's name and phone, the goods
// editor's names) stores them as "?" and tells the operator once which
// characters those were; the grid cell shows what was stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/mainUnit.h"
#include "forms/testAccess.h"
#include "forms/tovarUnit.h"
#include "forms/zakazUnit.h"
#include "store/tables.h"
#include "tests/support/forms_fixture.h"
#include "tests/support/records.h"

namespace {

using testing_support::make_goods;
using testing_support::make_pizzeria;
using testing_support::make_vehicle;
using testing_support::show;
using testing_support::sink;
using Lines = std::vector<std::string>;

// The file is read in binary so that record bytes compare unchanged. One that can't be opened
// yields an empty string, so a missing save shows up as a failed comparison and not as an
// exception.
std::string file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the whole expected line of the sink. Callers pass the characters in the order they first
// appear, each once, with a space between them, as in "♨ 🍕".
std::string told(const std::string& characters) {
    return "message: символы, которых нет в кодировке Windows-1251, сохранены как «?»: " +
           characters;
}

class TypedTexts : public testing_support::FormsTest {};

TEST_F(TypedTexts, CellEditorStoresQuestionMarksSaysSoAndShowsWhatItStored) {
    // An empty `stored` also changes what the cell is expected to show: the typed text itself.
    struct Case {
        const char* what;
        ui::TRadioButton* rb;
        int col;
        std::string typed;
        std::string stored;  // "" when the column holds no text
        Lines messages;
    };
    // The second case traces the cut: Ё and € take one byte each in Windows-1251, ✓ becomes "?",
    // and ДАЛЬ fills bytes 4 to 7, so ШЕ is lost. In the first, ☺ is typed twice and stored as two
    // "?", yet it is named once. 🍕 becomes a single "?" although it takes four bytes in UTF-8. The
    // button pointers are read here, before the loop, so they have to stay valid through
    // reset_world().
    const Case cases[] = {
        {"a pizzeria's name", mainF->pizzeriaRB, 1, "Пицца ☺ №1 ☺", "Пицца ? №1 ?", {told("☺")}},
        {"a vehicle's name, cut to its 7 bytes",
         mainF->machineRB,
         1,
         "Ё€✓ДАЛЬШЕ",
         "Ё€?ДАЛЬ",
         {told("✓")}},
        {"goods short name, two characters", mainF->tovarRB, 2, "суп♨🍕", "суп??", {told("♨ 🍕")}},
        {"a text Windows-1251 holds",
         mainF->prodRB,
         1,
         "Сыр «Российский» — 45%",
         "Сыр «Российский» — 45%",
         {}},
        {"a column with no text field", mainF->machineRB, 3, "свободна ✓", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same single record per table, so position 0 in a table is row
        // 1 of the grid, below the header.
        testing_support::reset_world();
        store::append(
            store::pizzerias,
            make_pizzeria({.name = "старое", .short_name = "Рома", .contact = "ул. Мира"}));
        store::append(store::mashines, make_vehicle({.name = "Газ", .delivery_time = 30}));
        store::append(store::products, testing_support::make_product({.name = "соль", .price = 7}));
        store::append(store::tovars,
                      make_goods({.type = 1, .name = "Маргарита", .short_name = "Марг"}));
        show(c.rb);
        mainF->SG->SetCurrent(c.col, 1);
        mainF->SGClick(nullptr);
        mainF->editLE->SetText(c.typed);
        // Cleared just before the submit, so that the comparison below sees the messages of the
        // submit alone.
        sink().lines.clear();
        mainF->submitBClick(nullptr);

        // The last case types ✓ into a column that stores no text, so no character was replaced
        // and no message is expected.
        EXPECT_EQ(sink().lines, c.messages);
        // The cell shows what the record holds; a column without a field
        // shows the typed text, as it always did.
        EXPECT_EQ(mainF->SG->Cells(c.col, 1), c.stored.empty() ? c.typed : c.stored);
        // The vehicle's column 3 matches no branch here: it has no text field to compare, and the
        // checks above are all it gets.
        if (c.rb == mainF->pizzeriaRB) {
            const store::pizzeria& p = store::pizzerias[0];
            EXPECT_EQ(codec::utf8_of(p.name), c.stored);
            EXPECT_EQ(codec::utf8_of(p.short_name), "Рома");  // the neighbours stay
            EXPECT_EQ(codec::utf8_of(p.contact), "ул. Мира");
            // Saved at once: the file holds the same bytes.
            EXPECT_EQ(file("pizzeria.dat").substr(0, 64),
                      std::string(reinterpret_cast<const char*>(p.name), 64));
        } else if (c.rb == mainF->machineRB && c.col == 1) {
            EXPECT_EQ(codec::utf8_of(store::mashines[0].name), c.stored);
            // The text was longer than the name's room; the trip time shows that the cut text left
            // this number alone.
            EXPECT_EQ(store::mashines[0].delivery_time, 30);
        } else if (c.rb == mainF->tovarRB) {
            EXPECT_EQ(codec::utf8_of(store::tovars[0].short_name), c.stored);
            EXPECT_EQ(codec::utf8_of(store::tovars[0].name), "Маргарита");
        } else if (c.rb == mainF->prodRB) {
            EXPECT_EQ(codec::utf8_of(store::products[0].name), c.stored);
            EXPECT_EQ(store::products[0].price, 7);
        }
    }
}

// 😀 stands in both fields and ☎ in the phone alone. The single message lists name characters
// first, then those the phone adds, hence "😀 ☎" with no second 😀.
TEST_F(TypedTexts, OrderWindowTellsOnceForNameAndPhoneTogether) {
    store::append(store::pizzerias, make_pizzeria({.short_name = "Рома"}));
    store::append(store::mashines, make_vehicle({.name = "Газ", .delivery_time = 10}));
    store::append(store::tovars, make_goods({.type = 1, .short_name = "Марг", .price = 350}));
    store::save_all();
    zakazF->Show();
    ZakazAccess::set_pizzeria(*zakazF, 1);
    zakazF->countLE->SetText("1");
    zakazF->showLB->SetItemIndex(0);
    // The order gets its item before the customer's fields are typed and the order is sent.
    zakazF->addBClick(nullptr);
    zakazF->LEname->SetText("Анна 😀");
    zakazF->numberLE->SetText("+7 ☎ 900 😀");
    zakazF->timeLE->SetText("30");
    sink().lines.clear();
    zakazF->sendBClick(nullptr);

    EXPECT_EQ(sink().lines, Lines{told("😀 ☎")});
    // Stops the test here if the order was refused, since the lines below read record 0.
    ASSERT_EQ(store::zakaz_count(), 1u);
    EXPECT_EQ(codec::utf8_of(store::zakazs[0].customer), "Анна ?");
    EXPECT_EQ(codec::utf8_of(store::zakazs[0].phone), "+7 ? 900 ?");
    // The accepted order is on disk as it is held.
    EXPECT_EQ(file("zakaz.dat"),
              std::string(reinterpret_cast<const char*>(&store::zakazs[0]), sizeof(store::zakaz)));
    // Replaced characters don't hold the order back: the window closes as after any accepted
    // order.
    EXPECT_FALSE(zakazF->Visible());
}

// The same character stands in both names, so a message per field would give two lines where one
// is expected.
TEST_F(TypedTexts, GoodsEditorTellsOnceForBothNames) {
    tovarF->Show();
    TovarAccess::set_type(*tovarF, 1);
    TovarAccess::set_pizzeria(*tovarF, 0);
    tovarF->nameLE->SetText("Суп ♨ дня");
    tovarF->short_nameLE->SetText("Суп♨");
    tovarF->manyLE->SetText("100");
    tovarF->timeLE->SetText("10");
    sink().lines.clear();
    tovarF->saveBClick(nullptr);

    EXPECT_EQ(sink().lines, Lines{told("♨")});
    ASSERT_EQ(store::tovar_count(), 1u);
    EXPECT_EQ(codec::utf8_of(store::tovars[0].name), "Суп ? дня");
    EXPECT_EQ(codec::utf8_of(store::tovars[0].short_name), "Суп?");
    EXPECT_EQ(store::tovars[0].price, 100);
    // The goods were accepted despite the replacement, so the editor has closed.
    EXPECT_FALSE(tovarF->Visible());
}

}  // namespace
