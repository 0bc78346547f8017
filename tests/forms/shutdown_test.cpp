// The windows go when the application shuts down: their pointers become null,
// and a removal made afterwards reaches no window, while the tables still
// follow it. A process of its own, since nothing runs after the shut-down.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "forms/mainUnit.h"
#include "forms/startup.h"
#include "forms/testAccess.h"
#include "forms/tovarUnit.h"
#include "forms/zakazUnit.h"
#include "platform/ui.h"
#include "store/records.h"
#include "store/references.h"
#include "store/tables.h"
#include "tests/support/records.h"

namespace {

using testing_support::make_goods;
using testing_support::make_order;
using testing_support::make_product;
using testing_support::pizzeria_named;

// The application keeps the argument count and vector for its whole life.
char program_name[] = "shutdown_test";
char* arguments[] = {program_name, nullptr};
int argument_count = 1;

std::vector<std::int32_t> slots_of(const store::tovar& t) {
    return {t.products, t.products + store::product_slots};
}

TEST(Shutdown, WindowsGoWithTheApplicationAndRemovalsReachNone) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    create_windows(argument_count, arguments);
    ASSERT_NE(mainF, nullptr);
    ASSERT_NE(zakazF, nullptr);
    ASSERT_NE(tovarF, nullptr);

    // Both windows hold positions that a removal would make them follow.
    store::append(store::pizzerias, pizzeria_named("A"));
    store::append(store::pizzerias, pizzeria_named("B"));
    for (const char* name : {"x", "y", "z"}) {
        store::append(store::products, make_product({.name = name, .pizzeria = 2}));
    }
    store::append(store::tovars, make_goods({.type = 1, .pizzeria = 2, .products = {0, 1, 2}}));
    store::append(store::tovars, make_goods({.type = 2, .pizzeria = 1, .products = {2}}));
    store::append(store::zakazs, make_order({.pizzeria = 1}));
    tovarF->Show();
    TovarAccess::set_pizzeria(*tovarF, 2);
    TovarAccess::set_products(*tovarF, std::vector<std::int32_t>{2});
    zakazF->Show();
    ZakazAccess::set_pizzeria(*zakazF, 2);

    ui::Application->Shutdown();
    EXPECT_EQ(mainF, nullptr);
    EXPECT_EQ(zakazF, nullptr);
    EXPECT_EQ(tovarF, nullptr);

    ASSERT_TRUE(store::remove_product(1));
    EXPECT_EQ(slots_of(store::tovars[0]), (std::vector<std::int32_t>{0, 1, -1, -1, -1}));
    EXPECT_EQ(slots_of(store::tovars[1]), (std::vector<std::int32_t>{1, -1, -1, -1, -1}));
    ASSERT_TRUE(store::remove_pizzeria(0));
    EXPECT_EQ(store::tovars[0].pizzeria, 1);
    EXPECT_EQ(store::tovars[1].pizzeria, 0);
    EXPECT_EQ(store::zakazs[0].pizzeria, 0);
    ASSERT_TRUE(store::remove_tovar(1));
    EXPECT_EQ(store::tovar_count(), 1u);
    store::release_all();
}

}  // namespace
