// The orders view without the memory for its rows: the handler fails with
// std::bad_alloc (which the error box words for the operator) and the grid
// keeps the view it had, rows, texts and marks. The allocation failure comes
// from this executable's own operator new.

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "forms/mainUnit.h"
#include "store/tables.h"
#include "tests/support/forms_fixture.h"
#include "tests/support/records.h"

namespace {

// Allocations of at least this many bytes fail while it is not zero.
std::size_t fail_from = 0;

}  // namespace

// The replacements pair malloc with free themselves; the compiler, seeing new
// inlined into malloc and delete into free, would warn about a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    if (fail_from != 0 && n >= fail_from) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using testing_support::make_order;

std::vector<std::string> all_cells() {
    std::vector<std::string> out;
    for (int r = 0; r < mainF->SG->RowCount(); ++r) {
        out.push_back(mainF->SG->RowMarked(r) ? "marked" : "-");
        for (int c = 0; c < mainF->SG->ColCount(); ++c) out.push_back(mainF->SG->Cells(c, r));
    }
    return out;
}

class ViewMemoryTest : public testing_support::FormsTest {
protected:
    void TearDown() override {
        fail_from = 0;
        FormsTest::TearDown();
    }
};

TEST_F(ViewMemoryTest, OrdersViewWithoutMemoryLeavesTheGridAsItWas) {
    store::append(store::zakazs, make_order({.customer = "Иван", .delivery_at = 700}));
    store::append(store::zakazs, make_order({.customer = "Пётр", .delivery_at = 800}));
    testing_support::show(mainF->zakazRB);
    const std::vector<std::string> before = all_cells();
    ASSERT_EQ(mainF->SG->Cells(1, 1), "Иван");
    ASSERT_TRUE(mainF->SG->RowMarked(1));

    // Many more orders, then no memory for a view of them.
    for (int i = 0; i < 5000; ++i) {
        store::append(store::zakazs, make_order({.customer = "c", .delivery_at = 600}));
    }
    fail_from = 4096;
    EXPECT_THROW(mainF->zakazRBClick(mainF->zakazRB), std::bad_alloc);
    fail_from = 0;
    EXPECT_EQ(all_cells(), before);

    // With memory again, the view shows them all.
    mainF->zakazRBClick(mainF->zakazRB);
    EXPECT_EQ(mainF->SG->RowCount(), 5003);
}

}  // namespace
