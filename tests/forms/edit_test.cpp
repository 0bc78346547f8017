// Cell editing in the main window.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/mainUnit.h"
#include "platform/ui.h"
#include "store/records.h"
#include "store/tables.h"
#include "tests/support/forms_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FormsTest;
using testing_support::show;

// Clicks a cell, types the text into the editor box and presses "ОК".
void edit(int col, int row, const std::string& text) {
    mainF->SG->SetCurrent(col, row);
    mainF->SGClick(nullptr);
    // The text has to be set after SGClick, because the click copies the current cell into the box
    // and would overwrite it. The submit handler is called directly, so the helper also submits
    // cells for which the click has just disabled the button.
    mainF->editLE->SetText(text);
    mainF->submitBClick(nullptr);
}

// Grid row 0 is the header and row r shows record r - 1, so with two records an edit in row 2 must
// land in index 1.
class Edit : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        // Two records in every reference table, the second one edited.
        for (int i = 0; i < 2; ++i) {
            // Zeroed records let the tests treat a non-zero field as the trace of an edit, and a
            // field that is still zero as proof that none arrived.
            store::append(store::pizzerias, store::zeroed<store::pizzeria>());
            store::append(store::mashines, store::zeroed<store::mashine>());
            store::append(store::products, store::zeroed<store::product>());
            store::append(store::tovars, store::zeroed<store::tovar>());
            store::append(store::zakazs, store::zeroed<store::zakaz>());
        }
    }
};

TEST_F(Edit, ClickSetsOkAndCopiesTheCell) {
    struct Case {
        ui::TRadioButton* rb;
        int col;
        // The state expected after the click. Column 0 of the pizzerias and column 6 of the tovars
        // take no edit, while in the orders view even column 0 enables the button.
        bool enabled;
    } cases[] = {
        {mainF->pizzeriaRB, 0, false}, {mainF->pizzeriaRB, 3, true}, {mainF->machineRB, 3, true},
        {mainF->tovarRB, 6, false},    {mainF->tovarRB, 5, true},    {mainF->prodRB, 4, true},
        {mainF->zakazRB, 0, true},     {mainF->zakazRB, 6, true},
    };
    for (const Case& c : cases) {
        show(c.rb);
        mainF->SG->SetCells(c.col, 2, "cell text");
        // Starting from the opposite state makes the check fail if the click leaves the button
        // alone.
        mainF->submitB->SetEnabled(!c.enabled);
        mainF->SG->SetCurrent(c.col, 2);
        mainF->SGClick(nullptr);
        EXPECT_EQ(mainF->submitB->Enabled(), c.enabled) << c.rb->Name() << " col " << c.col;
        EXPECT_EQ(mainF->editLE->Text(), "cell text");
    }
}

TEST_F(Edit, EachColumnWritesItsField) {
    show(mainF->pizzeriaRB);
    edit(1, 2, "Пицца Рома");
    edit(2, 2, "Рома");
    edit(3, 2, "тел. 123");
    const store::pizzeria& p = store::pizzerias[1];
    EXPECT_EQ(codec::utf8_of(p.name), "Пицца Рома");
    // Compared as raw bytes to pin the stored encoding: four letters take four bytes in cp1251,
    // where UTF-8 would take eight.
    EXPECT_EQ(std::string(codec::text_of(p.short_name)), "\xD0\xEE\xEC\xE0");  // cp1251
    EXPECT_EQ(codec::utf8_of(p.contact), "тел. 123");
    EXPECT_EQ(mainF->SG->Cells(1, 2), "Пицца Рома");

    show(mainF->machineRB);
    edit(1, 2, "Газель");
    // A leading minus sign is accepted as part of the number.
    edit(2, 2, "-25");
    EXPECT_EQ(codec::utf8_of(store::mashines[1].name), "Газель");
    EXPECT_EQ(store::mashines[1].delivery_time, -25);

    show(mainF->prodRB);
    edit(1, 2, "сыр");
    edit(2, 2, "7");
    edit(3, 2, "40");
    edit(4, 2, "9");
    const store::product& pr = store::products[1];
    EXPECT_EQ(codec::utf8_of(pr.name), "сыр");
    EXPECT_EQ(pr.quantity, 7);
    EXPECT_EQ(pr.price, 40);
    EXPECT_EQ(pr.pizzeria, 9);

    show(mainF->tovarRB);
    edit(1, 2, "Маргарита");
    edit(2, 2, "марг");
    edit(3, 2, "15");
    edit(4, 2, "350");
    edit(5, 2, "3");
    // This column has no field behind it, so the submit succeeds but only the grid cell changes.
    edit(6, 2, "not stored");
    const store::tovar& t = store::tovars[1];
    EXPECT_EQ(codec::utf8_of(t.name), "Маргарита");
    EXPECT_EQ(codec::utf8_of(t.short_name), "марг");
    EXPECT_EQ(t.time, 15);
    EXPECT_EQ(t.price, 350);
    EXPECT_EQ(t.pizzeria, 3);
    EXPECT_EQ(mainF->SG->Cells(6, 2), "not stored");

    // The first records were never touched.
    EXPECT_EQ(store::pizzerias[0].name[0], 0);
    // All edits above went to row 2, so a row-to-index slip of one would show up in these first
    // records.
    EXPECT_EQ(store::mashines[0].delivery_time, 0);
    EXPECT_EQ(store::products[0].price, 0);
    EXPECT_EQ(store::tovars[0].price, 0);
}

TEST_F(Edit, LongTextIsCutToTheFieldAndTheRestOfTheAreaZeroed) {
    show(mainF->machineRB);
    store::mashine& bus = store::mashines.edit_record(1);
    // Filling the whole field with non-zero bytes, with no terminator left, means that a zero
    // found after the edit was written by the edit itself.
    std::memset(bus.name, 'x', sizeof bus.name);
    bus.delivery_time = 77;
    edit(1, 2, "Автобус-длинный");
    // The 15 typed characters are 15 bytes in cp1251. The first 7 are kept and the byte at index 7
    // is the terminating zero.
    EXPECT_EQ(codec::utf8_of(store::mashines[1].name), "Автобус");  // 7 bytes in cp1251
    EXPECT_EQ(store::mashines[1].name[7], 0);
    EXPECT_EQ(store::mashines[1].delivery_time, 77);       // the next field is intact
    EXPECT_EQ(mainF->SG->Cells(1, 2), "Автобус-длинный");  // the cell takes the text

    show(mainF->tovarRB);
    edit(2, 2, "");
    EXPECT_EQ(store::tovars[1].short_name[0], 0);
}

TEST_F(Edit, ANonNumberLeavesRecordCellAndFilesUnchanged) {
    show(mainF->machineRB);
    // Record and cell start with the same value, so a change to either one by a rejected submit is
    // visible.
    store::mashines.edit_record(1).delivery_time = 30;
    mainF->SG->SetCells(2, 2, "30");
    fs::remove(store::mashines.file_name());
    // Covers letters, empty text, digits followed by a letter, and a number above 2147483647, the
    // 32-bit maximum. Each must throw before the record or the cell is written, and the rejected
    // text stays in the box.
    for (const char* text : {"abc", "", "12x", "99999999999"}) {
        mainF->SG->SetCurrent(2, 2);
        mainF->editLE->SetText(text);
        EXPECT_THROW(mainF->submitBClick(nullptr), ui::EConvertError) << text;
        EXPECT_EQ(store::mashines[1].delivery_time, 30);
        EXPECT_EQ(mainF->SG->Cells(2, 2), "30");
        EXPECT_EQ(mainF->editLE->Text(), text);
    }
    EXPECT_FALSE(fs::exists(store::mashines.file_name()));

    show(mainF->prodRB);
    mainF->SG->SetCurrent(3, 1);
    mainF->editLE->SetText("дорого");
    EXPECT_THROW(mainF->submitBClick(nullptr), ui::EConvertError);
    EXPECT_EQ(store::products[0].price, 0);
}

TEST_F(Edit, PizzeriaEditsSaveTheirFileWhateverTheColumn) {
    show(mainF->pizzeriaRB);
    fs::remove(store::pizzerias.file_name());
    fs::remove(store::tovars.file_name());
    // Column 0 has no editable field, yet submitting it still updates the cell and saves the
    // table, so the save does not depend on a field having changed.
    edit(0, 1, "99");
    EXPECT_EQ(mainF->SG->Cells(0, 1), "99");
    EXPECT_FALSE(mainF->submitB->Enabled());
    EXPECT_EQ(store::pizzerias[0].name[0], 0);
    ASSERT_TRUE(fs::exists(store::pizzerias.file_name()));
    // The file is exactly two records long, with no header or count around them.
    EXPECT_EQ(fs::file_size(store::pizzerias.file_name()), 2 * sizeof(store::pizzeria));
    EXPECT_FALSE(fs::exists(store::tovars.file_name()));  // only the pizzerias are saved

    edit(3, 2, "контакт");
    std::string bytes(2 * sizeof(store::pizzeria), '\0');
    // Binary mode keeps the bytes untranslated, which the comparison with the records in memory
    // relies on.
    std::FILE* f = std::fopen(store::pizzerias.file_name(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    EXPECT_EQ(std::memcmp(bytes.data(), store::pizzerias.data(), bytes.size()), 0);
    EXPECT_EQ(codec::utf8_of(store::pizzerias[1].contact), "контакт");

    // Other views write no file.
    show(mainF->tovarRB);
    // The pizzeria edits above wrote this file again, so it must go before the check that a tovar
    // edit does not create it.
    fs::remove(store::pizzerias.file_name());
    edit(1, 1, "x");
    EXPECT_FALSE(fs::exists(store::pizzerias.file_name()));
    EXPECT_FALSE(fs::exists(store::tovars.file_name()));
}

TEST_F(Edit, RowsWithoutARecordAndTheOrdersViewChangeOnlyTheCell) {
    // Orders: every cell click enables "ОК", nothing but the cell changes.
    const std::vector<store::zakaz> orders_before(store::zakazs.begin(), store::zakazs.end());
    show(mainF->zakazRB);
    edit(1, 1, "Иван");
    EXPECT_EQ(mainF->SG->Cells(1, 1), "Иван");
    EXPECT_EQ(std::memcmp(store::zakazs.data(), orders_before.data(),
                          orders_before.size() * sizeof(store::zakaz)),
              0);

    // A table emptied behind the grid's back: the row names no record any
    // more, and the integer column does not even convert.
    show(mainF->machineRB);
    // Removes index 1 without refreshing the grid. Row 2 still exists there, but its index now
    // equals the record count.
    store::remove_at(store::mashines, static_cast<std::int32_t>(store::mashine_count()) - 1);
    mainF->SG->SetCurrent(2, 2);
    mainF->editLE->SetText("abc");
    // No exception is expected, although "abc" is not a number: without a record behind the row
    // the text is not converted and goes straight to the cell.
    mainF->submitBClick(nullptr);
    EXPECT_EQ(mainF->SG->Cells(2, 2), "abc");
    EXPECT_EQ(store::mashines[0].delivery_time, 0);

    // An empty table: the header row can be the current row.
    store::remove_where(store::tovars, [](const store::tovar&) { return true; });
    show(mainF->tovarRB);
    // Row 0 would map to index -1, so this edit must stop at the cell too.
    edit(1, 0, "заголовок");
    EXPECT_EQ(mainF->SG->Cells(1, 0), "заголовок");
    EXPECT_EQ(store::tovar_count(), 0u);
}

TEST_F(Edit, ReportRowsChangeNoRecordUntilAViewIsShownAgain) {
    for (std::size_t i = 0; i < store::tovar_count(); ++i) {
        // Both tovars are marked as pizza before the report is requested through pizzaBClick
        // below.
        store::tovars.edit_record(i).type = static_cast<store::int8>(store::GoodsType::pizza);
    }
    show(mainF->tovarRB);
    mainF->pizzaBClick(nullptr);
    // In the tovar view this cell is the price of record 0. With the report in the grid the same
    // position must not reach the record.
    edit(4, 1, "500");
    edit(1, 2, "report");
    EXPECT_EQ(mainF->SG->Cells(4, 1), "500");
    EXPECT_EQ(store::tovars[0].price, 0);
    EXPECT_EQ(store::tovars[1].name[0], 0);

    // The pizzerias are still the shown table: their file is saved.
    show(mainF->pizzeriaRB);
    // The report replaces the rows but not the choice of table, so a submit still saves the
    // pizzerias while leaving their records alone.
    mainF->pizzaBClick(nullptr);
    fs::remove(store::pizzerias.file_name());
    edit(1, 1, "report");
    EXPECT_EQ(store::pizzerias[0].name[0], 0);
    EXPECT_TRUE(fs::exists(store::pizzerias.file_name()));

    // Selecting a view again makes its rows editable again.
    show(mainF->tovarRB);
    // The same edit as under the report now reaches record 0, because showing the view ties rows
    // to records again.
    edit(4, 1, "500");
    EXPECT_EQ(store::tovars[0].price, 500);
}

}  // namespace
