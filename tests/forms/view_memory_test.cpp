// A view without the memory for its rows: the handler fails with
// std::bad_alloc (which the error box words for the operator) and the grid
// keeps the view it had, rows, texts and marks. The allocation failure comes
// from the tests' own operator new.

#include <filesystem>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "forms/mainUnit.h"
#include "store/tables.h"
#include "tests/support/failing_new.h"
#include "tests/support/forms_fixture.h"
#include "tests/support/records.h"

namespace {

using testing_support::fail_new_from;
using testing_support::make_goods;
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

class ViewMemoryTest : public testing_support::FormsTest {
protected:
    void TearDown() override {
        fail_new_from = 0;
        FormsTest::TearDown();
    }
};

// The orders view and the popular pizzas report, each asked to show many
// more records than memory allows for.
TEST_F(ViewMemoryTest, AViewWithoutMemoryLeavesTheGridAsItWas) {
    const struct {
        const char* view;
        void (TmainF::*handler)(ui::TObject*);
        int rows_after;
    } cases[] = {
        {"orders", &TmainF::zakazRBClick, 5003},
        {"report", &TmainF::pizzaBClick, 5001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        testing_support::reset_world();
        store::append(store::zakazs, make_order({.customer = "Иван", .delivery_at = 700}));
        store::append(store::zakazs, make_order({.customer = "Пётр", .delivery_at = 800}));
        testing_support::show(mainF->zakazRB);
        const std::vector<std::string> before = all_cells();
        ASSERT_EQ(mainF->SG->Cells(1, 1), "Иван");
        ASSERT_TRUE(mainF->SG->RowMarked(1));

        // Many more orders and pizzas, then no memory for a view of them.
        for (int i = 0; i < 5000; ++i) {
            store::append(store::zakazs, make_order({.customer = "c", .delivery_at = 600}));
            store::append(store::tovars, make_goods({.type = 1, .short_name = "п"}));
        }
        // Above what the grid itself asks for (a byte per row), below what the
        // view asks for its rows.
        fail_new_from = 8192;
        EXPECT_THROW((mainF->*c.handler)(mainF->zakazRB), std::bad_alloc);
        fail_new_from = 0;
        EXPECT_EQ(all_cells(), before);

        // With memory again, the view shows them all.
        (mainF->*c.handler)(mainF->zakazRB);
        EXPECT_EQ(mainF->SG->RowCount(), c.rows_after);
    }
}

// The orders view shown anew takes the room of the one it replaces: with
// no memory for new room, a refill of as many orders and lines still shows
// them, the compositions as the lines are now; more lines than the room
// holds need new room, and without it the grid stays as it was.
TEST_F(ViewMemoryTest, ARefillTakesTheRoomOfTheViewItReplaces) {
    store::append(store::tovars, make_goods({.type = 1, .short_name = "Марг"}));
    store::append(store::tovars, make_goods({.type = 2, .short_name = "Кола"}));
    const auto pizza = make_goods({.type = 1});
    for (int i = 0; i < 3000; ++i) {
        store::append(store::zakazs, make_order({.customer = "c" + std::to_string(i)}));
        for (int k = 0; k < 2; ++k) {
            store::append(store::zakaz_tovars,
                          make_line({.item = pizza, .count = k + 1, .zakaz = i, .tovar = k}));
        }
    }
    testing_support::show(mainF->zakazRB);
    ASSERT_EQ(mainF->SG->Cells(4, 3000), " [пицца]Марг:1 [пицца]Кола:2");

    // The lines change in place (as no handler changes them: the view
    // already holds what it shows of them) and the orders are shown anew.
    {
        std::vector<store::zakaz_tovar> lines(store::zakaz_tovars.begin(),
                                              store::zakaz_tovars.begin() + 5000);
        for (auto& line : lines) line.zakaz = 2999 - line.zakaz;
        store::replace_records(store::zakaz_tovars, std::span<const store::zakaz_tovar>(lines));
    }
    fail_new_from = 8192;
    mainF->zakazRBMouseDown(mainF->zakazRB, ui::TMouseButton::mbLeft, {}, 1, 1);
    fail_new_from = 0;
    EXPECT_EQ(mainF->SG->Cells(4, 3000), " [пицца]Марг:1 [пицца]Кола:2");
    EXPECT_EQ(mainF->SG->Cells(4, 500), "");
    EXPECT_EQ(mainF->SG->Cells(4, 501), " [пицца]Марг:1 [пицца]Кола:2");
    EXPECT_EQ(mainF->SG->Cells(1, 1), "c0");
    const std::vector<std::string> refilled = all_cells();

    // The same view filled into room of its own.
    testing_support::show(mainF->pizzeriaRB);
    testing_support::show(mainF->zakazRB);
    EXPECT_EQ(all_cells(), refilled);

    // More lines than the room holds.
    for (int k = 0; k < 2000; ++k) {
        store::append(store::zakaz_tovars, make_line({.item = pizza, .count = 7, .zakaz = 0}));
    }
    fail_new_from = 8192;
    EXPECT_THROW(mainF->zakazRBMouseDown(mainF->zakazRB, ui::TMouseButton::mbLeft, {}, 1, 1),
                 std::bad_alloc);
    fail_new_from = 0;
    EXPECT_EQ(all_cells(), refilled);
    mainF->zakazRBMouseDown(mainF->zakazRB, ui::TMouseButton::mbLeft, {}, 1, 1);
    const std::string entry = " [пицца]Марг:7";
    EXPECT_EQ(mainF->SG->Cells(4, 1).substr(0, 2 * entry.size()), entry + entry);
}

// A delete in the orders view fills it anew in the room of the view it lets
// go before the removal: without memory for new room the order still goes,
// the files are saved, and the view shows what a filling into room of its
// own shows.
TEST_F(ViewMemoryTest, ADeleteFillsTheOrdersViewInTheRoomOfTheOneItLetsGo) {
    store::append(store::tovars, make_goods({.type = 1, .short_name = "Марг"}));
    store::append(store::tovars, make_goods({.type = 2, .short_name = "Кола"}));
    const auto pizza = make_goods({.type = 1});
    for (int i = 0; i < 3000; ++i) {
        store::append(store::zakazs, make_order({.customer = "c" + std::to_string(i)}));
        for (int k = 0; k < 2; ++k) {
            store::append(store::zakaz_tovars,
                          make_line({.item = pizza, .count = i + k, .zakaz = i, .tovar = k}));
        }
    }
    // A line out of turn, of an order after the deleted one.
    store::append(store::zakaz_tovars, make_line({.item = pizza, .count = 9, .zakaz = 7}));
    store::save_all();  // the details, one per order, had before
    testing_support::show(mainF->zakazRB);
    mainF->SG->SetCurrent(0, 3);
    fail_new_from = 8192;
    EXPECT_NO_THROW(mainF->deleteBClick(mainF));
    fail_new_from = 0;
    ASSERT_EQ(store::zakaz_count(), 2999u);
    EXPECT_EQ(mainF->SG->RowCount(), 3000);
    EXPECT_EQ(mainF->SG->Cells(1, 3), "c3");
    EXPECT_EQ(mainF->SG->Cells(4, 7), " [пицца]Марг:7 [пицца]Кола:8 [пицца]Марг:9");
    EXPECT_EQ(std::filesystem::file_size("zakaz.dat"), 2999 * sizeof(store::zakaz));
    const std::vector<std::string> deleted = all_cells();

    testing_support::show(mainF->pizzeriaRB);
    testing_support::show(mainF->zakazRB);
    EXPECT_EQ(all_cells(), deleted);
}

// A refill where no record changed takes the compositions as they are; a
// change in place (here a goods record edited) or an appended order line
// has them gathered anew.
TEST_F(ViewMemoryTest, ARefillGathersTheCompositionsAnewAfterAChange) {
    store::append(store::tovars, make_goods({.type = 1, .short_name = "Марг"}));
    store::append(store::zakazs, make_order({.customer = "Иван", .delivery_at = 700}));
    store::append(store::zakaz_tovars, make_line({.item = make_goods({.type = 1}), .count = 2}));
    const auto refill = [] {
        mainF->zakazRBMouseDown(mainF->zakazRB, ui::TMouseButton::mbLeft, {}, 1, 1);
        return mainF->SG->Cells(4, 1);
    };
    testing_support::show(mainF->zakazRB);
    EXPECT_EQ(refill(), " [пицца]Марг:2");
    testing_support::put_text(store::tovars.edit_record(0).short_name, "Пепп");
    EXPECT_EQ(mainF->SG->Cells(4, 1), " [пицца]Марг:2");  // the snapshot
    EXPECT_EQ(refill(), " [пицца]Пепп:2");
    store::append(store::zakaz_tovars,
                  make_line({.item = make_goods({.type = 2}), .count = 1, .zakaz = 0}));
    EXPECT_EQ(refill(), " [пицца]Пепп:2 [доп. блюда]Пепп:1");
    EXPECT_EQ(refill(), " [пицца]Пепп:2 [доп. блюда]Пепп:1");
}

}  // namespace
