// Records as typed rows and back: every byte of any record comes back, the
// typed columns say what the program reads, and a column changed by another
// tool wins over the old bytes of its field only.
#include "server/columns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/records.h"

namespace {

using server::TableDef;

// Builds a record from column values and, if given, its old bytes. The buffer starts filled with
// 0x55 and not zero, so a byte that rebuild_record leaves unwritten shows up as a difference.
std::string rebuilt(const TableDef& t, const std::vector<std::string>& values,
                    std::optional<std::string_view> raw) {
    const std::vector<std::string_view> v(values.begin(), values.end());
    std::string out(t.record_size, '\x55');
    server::rebuild_record(t, v, raw, out.data());
    return out;
}

TEST(Columns, AnyBytesComeBackThroughTypedValuesAndRaw) {
    // A fixed seed gives the same records on each run, so the table and round in a failure message
    // are enough to repeat it.
    std::mt19937 rng(20261226);
    for (const TableDef& t : server::tables()) {
        for (int round = 0; round < 200; ++round) {
            std::string rec(t.record_size, '\0');
            // Half the rounds: a few bytes set in a clean record, the others
            // every byte at random (texts without a zero, 0x98, garbage
            // after the terminators).
            if (round % 2) {
                for (char& ch : rec) ch = static_cast<char>(rng());
            } else {
                // The six positions may coincide and a value may be zero, so a round can change
                // fewer than six bytes.
                for (int k = 0; k < 6; ++k) rec[rng() % rec.size()] = static_cast<char>(rng());
            }
            const std::vector<std::string> values = server::typed_values(t, rec.data());
            const bool raw = server::needs_raw(t, rec.data());
            // The old bytes are passed only when needs_raw asks for them. A wrong "no" is
            // therefore caught here, because the typed values alone would not give the record
            // back.
            EXPECT_EQ(rebuilt(t, values, raw ? std::optional<std::string_view>(rec) : std::nullopt),
                      rec)
                << t.name << " round " << round;
        }
    }
}

TEST(Columns, RecordsTheProgramWritesNeedNoRaw) {
    using namespace testing_support;
    const store::tovar goods = make_goods(
        {.type = 1, .name = "Маргарита", .short_name = "Марг", .price = 350, .products = {2, 0}});
    const TableDef& t = server::table_named("tovar");
    EXPECT_FALSE(server::needs_raw(t, reinterpret_cast<const char*>(&goods)));
    const std::vector<std::string> v =
        server::typed_values(t, reinterpret_cast<const char*>(&goods));
    EXPECT_EQ(v[0], "1");
    EXPECT_EQ(v[1], "Маргарита");
    EXPECT_EQ(v[2], "Марг");
    EXPECT_EQ(v[3], "350");
    // An array column lists all five slots; those after the two products given read -1.
    EXPECT_EQ(v[6], "{2,0,-1,-1,-1}");

    store::zakaz order = make_order({.customer = "Иван", .price = 0});
    // The largest 32-bit unsigned value, 2^32 - 1. Read as signed it would come out as -1, which
    // the check on column 6 would catch.
    order.price = 4294967295u;
    order.delivery_at = 1500;
    const TableDef& z = server::table_named("zakaz");
    EXPECT_FALSE(server::needs_raw(z, reinterpret_cast<const char*>(&order)));
    const std::vector<std::string> zv =
        server::typed_values(z, reinterpret_cast<const char*>(&order));
    EXPECT_EQ(zv[6], "4294967295");
    EXPECT_EQ(zv[8], "1500");
}

TEST(Columns, AChangedColumnWinsOverTheOldBytesOfItsFieldOnly) {
    const TableDef& t = server::table_named("pizzeria");
    store::pizzeria p = store::zeroed<store::pizzeria>();
    // Copied by length, since a string copy would stop at the zero: 3 letters, the zero and 7
    // bytes behind it make 11.
    std::memcpy(p.name, "Old\0garbage", 11);
    std::memcpy(p.contact, "tel\0more", 8);
    const std::string rec(reinterpret_cast<const char*>(&p), sizeof p);
    // A text column ends at the first zero, so what lies behind it survives only in the raw bytes.
    ASSERT_TRUE(server::needs_raw(t, rec.data()));
    std::vector<std::string> values = server::typed_values(t, rec.data());
    values[0] = "Новая";  // edited in psql
    const std::string got = rebuilt(t, values, rec);
    store::pizzeria q;
    std::memcpy(&q, got.data(), sizeof q);
    EXPECT_STREQ(q.name, codec::utf8_to_cp1251("Новая").c_str());
    // The new name takes 5 bytes in code page 1251 and its zero a sixth, leaving 58 of the 64. The
    // old garbage lay in bytes 4 to 10, so any of it left over would show from byte 6 on.
    EXPECT_EQ(std::string(q.name + 6, 58), std::string(58, '\0'));      // a new text, zero behind
    EXPECT_EQ(std::memcmp(q.contact, p.contact, sizeof p.contact), 0);  // its old bytes kept

    // A text longer than its area is cut to the area less its zero.
    values[1] = "ABCDEFGHIJ";
    // No old bytes are given this time, so the text alone fills the area: ten letters into 8 bytes
    // leave ABCDEFG and the zero.
    const std::string cut = rebuilt(t, values, std::nullopt);
    EXPECT_EQ(std::string(cut.data() + 64, 8), std::string("ABCDEFG\0", 8));
}

TEST(Columns, ValuesNoFieldCanHoldAreRefused) {
    const TableDef& t = server::table_named("mashine");
    std::string out(t.record_size, '\0');
    // In turn: not a number, one more than the largest signed 32-bit value, an empty number, and a
    // row with two values where the table has three columns.
    for (const std::vector<std::string_view>& bad : std::vector<std::vector<std::string_view>>{
             {"a", "x", "0"}, {"a", "2147483648", "0"}, {"a", "", "0"}, {"a", "1"}}) {
        EXPECT_THROW(server::build_record(t, bad, out.data()), std::invalid_argument);
    }
    const TableDef& g = server::table_named("tovar");
    std::string rec(g.record_size, '\0');
    // Starts from the valid values of an all-zero record and changes only the array, so each
    // refusal in the loop is due to the array: four numbers, six numbers, no braces, an empty
    // element.
    std::vector<std::string> v = server::typed_values(g, rec.data());
    for (const char* arr : {"{1,2,3,4}", "{1,2,3,4,5,6}", "1,2,3,4,5", "{1,2,,4,5}"}) {
        v[6] = arr;
        // The views are made anew in each round because assigning to v[6] may move its text and
        // leave an older view dangling.
        const std::vector<std::string_view> views(v.begin(), v.end());
        EXPECT_THROW(server::build_record(g, views, rec.data()), std::invalid_argument) << arr;
    }
    v[0] = "128";
    const std::vector<std::string_view> views(v.begin(), v.end());
    EXPECT_THROW(server::build_record(g, views, rec.data()), std::invalid_argument);
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once.
    EXPECT_EQ(server::from_bytea_hex(server::to_bytea_hex(std::string("\0\xff\x98z", 4))),
              std::string("\0\xff\x98z", 4));
    EXPECT_THROW(server::from_bytea_hex("\\x0g"), std::invalid_argument);
}

}  // namespace
