// The load button while the orders view is shown: the tables take what the
// files hold, and the grid goes on showing its filling until a view is
// filled again, texts, marks and find alike. Files that hold what the tables
// hold are not read into the tables again.

#include <span>
#include <string>
#include <vector>

#include "forms/mainUnit.h"
#include "store/records.h"
#include "store/tables.h"
#include "tests/support/forms_fixture.h"
#include "tests/support/records.h"

namespace {

using testing_support::make_line;
using testing_support::make_order;

std::vector<std::string> all_cells() {
    std::vector<std::string> out;
    for (int r = 0; r < mainF->SG->RowCount(); ++r) {
        out.emplace_back(mainF->SG->RowMarked(r) ? "marked" : "-");
        for (int c = 0; c < mainF->SG->ColCount(); ++c) out.push_back(mainF->SG->Cells(c, r));
    }
    return out;
}

class LoadViewTest : public testing_support::FormsTest {
protected:
    // Four orders "старый" in the tables and shown, the first overdue, with
    // a text the cell editor gave; the files hold three orders "новый".
    void SetUp() override {
        FormsTest::SetUp();
        for (int i = 0; i < 3; ++i) {
            store::append(store::zakazs, make_order({.customer = "новый " + std::to_string(i),
                                                     .delivery_at = 900}));
        }
        store::save_all();
        store::replace_records(store::zakazs, std::span<const store::zakaz>());
        for (int i = 0; i < 4; ++i) {
            store::append(store::zakazs, make_order({.customer = "старый " + std::to_string(i),
                                                     .delivery_at = 700 + 20 * i}));
        }
        store::append(store::zakaz_tovars, make_line({.count = 2, .zakaz = 1}));
        testing_support::show(mainF->zakazRB);
        mainF->SG->SetCurrent(6, 2);
        mainF->editLE->SetText("своё");
        mainF->submitBClick(mainF);
        ASSERT_EQ(mainF->SG->Cells(6, 2), "своё");
        ASSERT_TRUE(mainF->SG->RowMarked(1));
        shown = all_cells();
    }
    std::vector<std::string> shown;
};

}  // namespace

TEST_F(LoadViewTest, TheGridShowsItsFillingUntilAViewIsFilled) {
    mainF->loadBClick(mainF);
    ASSERT_EQ(store::zakaz_count(), 3u);
    EXPECT_EQ(all_cells(), shown);
    // Find reads what the grid shows, not the tables.
    int col = -1, row = -1;
    mainF->SG->SetCurrent(0, 1);
    ASSERT_TRUE(mainF->SG->FindText("СТАРЫЙ 3", &col, &row));
    EXPECT_EQ(std::make_pair(col, row), std::make_pair(1, 4));
    EXPECT_FALSE(mainF->SG->FindText("новый", &col, &row));
    ASSERT_TRUE(mainF->SG->FindText("СВОЁ", &col, &row));
    EXPECT_EQ(std::make_pair(col, row), std::make_pair(6, 2));
    // A second load changes the tables no further, and the grid still not.
    mainF->loadBClick(mainF);
    EXPECT_EQ(all_cells(), shown);

    mainF->reloadBClick(mainF);
    EXPECT_EQ(mainF->SG->RowCount(), 4);
    EXPECT_EQ(mainF->SG->Cells(1, 3), "новый 2");
}

TEST_F(LoadViewTest, FilesHoldingTheTablesAreNotReadAgain) {
    store::save_all();
    const store::zakaz* before = store::zakazs.data();
    mainF->loadBClick(mainF);
    EXPECT_EQ(store::zakazs.data(), before);
    EXPECT_EQ(store::zakaz_count(), 4u);
    EXPECT_EQ(all_cells(), shown);
    // A file that differs in one byte is read.
    auto& z = store::zakazs.edit_record(3);
    z.price = 5;
    mainF->loadBClick(mainF);
    EXPECT_EQ(store::zakazs[3].price, 0u);
    EXPECT_EQ(all_cells(), shown);
}

// Every order gone under the shown view (removed at another desk, or loaded
// from files that hold none): the view filled again shows no order, its old
// filling let go once, and nothing of it read afterwards.
TEST_F(LoadViewTest, TheOrdersViewFilledAgainAfterEveryOrderWentShowsNone) {
    while (store::zakaz_count() > 0) ASSERT_TRUE(store::remove_order(0));
    EXPECT_EQ(all_cells(), shown);
    mainF->reloadBClick(mainF);
    EXPECT_EQ(mainF->SG->RowCount(), 1);
    EXPECT_EQ(mainF->SG->Cells(1, 0), "Имя заказщика");
}
