// A view without the memory for its rows: the handler fails with
// std::bad_alloc (which the error box words for the operator) and the grid
// keeps the view it had, rows, texts and marks. The allocation failure comes
// from the tests' own operator new.

#include <new>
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

}  // namespace
