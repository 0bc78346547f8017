// A table whose storage cannot be had: the operation throws StoreError with a
// message for the operator and the table keeps its records and count. The
// allocation failure comes from this executable's own operator new.

#include <cstdlib>
#include <new>

#include "tests/store/store_fixture.h"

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

using namespace store_test;

class AllocTest : public StoreTest {
protected:
    void TearDown() override {
        fail_from = 0;
        StoreTest::TearDown();
    }
};

TEST_F(AllocTest, LoadWithoutStorageThrowsAndKeepsTheTable) {
    std::mt19937 rng(5);
    write_bytes("zakaz.dat", random_bytes(rng, 50 * sizeof(store::zakaz)));
    set_table_bytes(store::zakazs, random_bytes(rng, 3 * sizeof(store::zakaz)));
    const std::string before = table_bytes(store::zakazs);

    fail_from = 50 * sizeof(store::zakaz);
    try {
        store::load_table(store::zakazs);
        ADD_FAILURE() << "no exception";
    } catch (const store::StoreError& e) {
        EXPECT_STREQ(e.what(), "недостаточно памяти для таблицы zakaz.dat, таблица не изменена");
    }
    EXPECT_EQ(table_bytes(store::zakazs), before);
    EXPECT_TRUE(messages.empty());

    fail_from = 0;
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

    fail_from = (count + 1) * sizeof(store::product);
    EXPECT_THROW(store::append(store::products, store::zeroed<store::product>()),
                 store::StoreError);
    EXPECT_EQ(store::product_count(), count);
    EXPECT_EQ(table_bytes(store::products), before);
}

}  // namespace
