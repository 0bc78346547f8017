// A table whose storage cannot be had: the operation throws StoreError with a
// message for the operator and the table keeps its records and count. The
// allocation failure comes from the tests' own operator new.

#include <new>

#include "tests/store/store_fixture.h"
#include "tests/support/failing_new.h"

namespace {

using namespace store_test;
using testing_support::fail_new_from;

class AllocTest : public StoreTest {
protected:
    void TearDown() override {
        fail_new_from = 0;
        StoreTest::TearDown();
    }
};

TEST_F(AllocTest, LoadWithoutStorageThrowsAndKeepsTheTable) {
    std::mt19937 rng(5);
    write_bytes("zakaz.dat", random_bytes(rng, 50 * sizeof(store::zakaz)));
    set_table_bytes(store::zakazs, random_bytes(rng, 3 * sizeof(store::zakaz)));
    const std::string before = table_bytes(store::zakazs);

    fail_new_from = 50 * sizeof(store::zakaz);
    try {
        store::load_table(store::zakazs);
        ADD_FAILURE() << "no exception";
    } catch (const store::StoreError& e) {
        EXPECT_STREQ(e.what(), "недостаточно памяти для таблицы zakaz.dat, таблица не изменена");
    }
    EXPECT_EQ(table_bytes(store::zakazs), before);
    EXPECT_TRUE(messages.empty());

    fail_new_from = 0;
    EXPECT_EQ(store::load_table(store::zakazs), 1);
    EXPECT_EQ(table_bytes(store::zakazs), read_bytes("zakaz.dat"));
}

TEST_F(AllocTest, AppendWithoutStorageThrowsAndKeepsTheTable) {
    std::mt19937 rng(6);
    write_bytes("product.dat", random_bytes(rng, 8 * sizeof(store::product)));
    ASSERT_EQ(store::load_table(store::products), 1);
    // Uses up the room the table has, so that the next append needs storage.
    while (store::products.rows().size() < store::products.rows().capacity()) {
        store::append(store::products, store::zeroed<store::product>());
    }
    const std::uint32_t count = store::product_count();
    const std::string before = table_bytes(store::products);

    fail_new_from = (count + 1) * sizeof(store::product);
    EXPECT_THROW(store::append(store::products, store::zeroed<store::product>()),
                 store::StoreError);
    EXPECT_EQ(store::product_count(), count);
    EXPECT_EQ(table_bytes(store::products), before);
}

}  // namespace
