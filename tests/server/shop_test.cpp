// A shop between its data files and the server: molvaran-data push and pull
// give back every byte of every file, refuse what the server cannot take
// whole, and a desk loads the server's rows into its tables.
#include "server/shop.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "codec/cp1251.h"
#include "server/columns.h"
#include "server/connection.h"
#include "shop_fixture.h"
#include "store/tables.h"

#ifndef MOLVARAN_DATA
#error "MOLVARAN_DATA names the molvaran-data program"
#endif
#ifndef SAMPLE_SHOP
#error "SAMPLE_SHOP names the sample shop's directory"
#endif

namespace {

namespace fs = std::filesystem;
using servertest::ShopTest;

using servertest::read_file;
using servertest::write_file;

class Shop : public ShopTest {
protected:
    void SetUp() override {
        ShopTest::SetUp();
        if (IsSkipped()) return;
        work_ = server_->directory() + "/" + schema_;
        fs::create_directories(work_ + "/in");
        fs::create_directories(work_ + "/out");
    }

    // Runs molvaran-data; its exit status, with its messages in `output`.
    int data(const std::string& args) {
        const std::string log = work_ + "/data.log";
        const std::string cmd = std::string(MOLVARAN_DATA) + " " + args + " >" + log + " 2>&1";
        const int status = std::system(cmd.c_str());
        output = read_file(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string uri() const { return "\"" + shop() + "\""; }

    // The files of `from` are the files of `to`, byte for byte (a missing
    // file of `from` being an empty one).
    void expect_same_files(const fs::path& from, const fs::path& to) {
        for (const server::TableDef& t : server::tables()) {
            EXPECT_TRUE(fs::exists(to / t.file)) << t.file;
            EXPECT_EQ(read_file(to / t.file), read_file(from / t.file)) << t.file;
        }
    }

    std::string work_;
    std::string output;
};

TEST_F(Shop, TheSampleShopGoesUpAndComesBackByteForByte) {
    const fs::path sample = SAMPLE_SHOP;
    ASSERT_TRUE(fs::exists(sample / "zakaz.dat")) << "build the sample-shop target";
    ASSERT_EQ(data("push " + sample.string() + " " + uri()), 0) << output;
    EXPECT_NE(output.find("pushed"), std::string::npos) << output;
    ASSERT_EQ(data("pull " + uri() + " " + work_ + "/out"), 0) << output;
    expect_same_files(sample, work_ + "/out");

    // Readable by any client: the names as text, the references as numbers.
    EXPECT_EQ(admin_sql("SELECT count(*) FROM zakaz"),
              std::to_string(fs::file_size(sample / "zakaz.dat") / sizeof(store::zakaz)));
    EXPECT_EQ(admin_sql("SELECT count(*) FROM zakaz WHERE raw IS NOT NULL"), "0");
    EXPECT_EQ(admin_sql("SELECT operation FROM log"), "push");
    // A second push into the same schema is refused and changes nothing.
    EXPECT_EQ(data("push " + sample.string() + " " + uri()), 1) << output;
    EXPECT_NE(output.find("already holds a shop"), std::string::npos) << output;
    EXPECT_EQ(admin_sql("SELECT count(*) FROM log"), "1");
}

TEST_F(Shop, HostileFilesComeBackByteForByte) {
    std::mt19937 rng(4242);
    const fs::path in = work_ + "/in";
    for (const server::TableDef& t : server::tables()) {
        std::string bytes((3 + rng() % 40) * t.record_size, '\0');
        for (char& ch : bytes) ch = static_cast<char>(rng());
        // A few records of the extremes: all 0xff, all 0x98 (undefined in
        // Windows-1251), all zero.
        std::memset(bytes.data(), 0xff, t.record_size);
        std::memset(bytes.data() + t.record_size, 0x98, t.record_size);
        std::memset(bytes.data() + 2 * t.record_size, 0, t.record_size);
        write_file(in / t.file, bytes);
    }
    ASSERT_EQ(data("push " + in.string() + " " + uri()), 0) << output;
    ASSERT_EQ(data("pull " + uri() + " " + work_ + "/out"), 0) << output;
    expect_same_files(in, work_ + "/out");

    // Loaded into a desk's tables, the records are the files' records.
    server::Connection c(shop());
    const server::ShopSnapshot s = server::load_shop(c);
    EXPECT_EQ(s.seq, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(store::zakazs.data()),
                          store::zakazs.count() * sizeof(store::zakaz)),
              read_file(in / "zakaz.dat"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(store::zakaz_tovars.data()),
                          store::zakaz_tovars.count() * sizeof(store::zakaz_tovar)),
              read_file(in / "zakaz_tovar.dat"));
    EXPECT_EQ(store::tovars.count() * sizeof(store::tovar), fs::file_size(in / "tovar.dat"));
    // The rows' ids are distinct and in position order.
    for (const server::TableRows& t : s.tables) {
        for (std::size_t i = 1; i < t.ids.size(); ++i) EXPECT_LT(t.ids[i - 1], t.ids[i]);
    }
}

TEST_F(Shop, WhatTheServerCannotHoldWholeIsRefusedWithNothingWritten) {
    const fs::path in = work_ + "/in";
    write_file(in / "mashine.dat", std::string(std::size_t{16} * 2, 'a'));
    write_file(in / "pizzeria.dat", std::string(136 + 5, 'b'));  // a partial record
    EXPECT_EQ(data("push " + in.string() + " " + uri()), 1) << output;
    EXPECT_NE(output.find("partial record of 5 bytes"), std::string::npos) << output;
    EXPECT_EQ(admin_sql("SELECT to_regclass('mashine') IS NULL"), "t");

    // No such directory, no server.
    EXPECT_EQ(data("push " + work_ + "/none " + uri()), 2) << output;
    fs::remove(in / "pizzeria.dat");
    EXPECT_EQ(data("push " + in.string() + " \"host=" + work_ + " dbname=postgres\""), 1) << output;
    EXPECT_NE(output.find("nothing pushed"), std::string::npos) << output;
    // Pull from a schema that holds no shop writes no file.
    EXPECT_EQ(data("pull " + uri() + " " + work_ + "/out"), 1) << output;
    EXPECT_NE(output.find("holds no shop"), std::string::npos) << output;
    for (const server::TableDef& t : server::tables())
        EXPECT_FALSE(fs::exists(work_ + "/out/" + t.file)) << t.file;
}

TEST_F(Shop, RowsChangedByOtherToolsAreLoadedAsTheySay) {
    const fs::path in = work_ + "/in";
    store::pizzeria p = store::zeroed<store::pizzeria>();
    std::memcpy(p.name, "Old\0garbage", 11);
    std::memcpy(p.short_name, "ABCDEFGH", 8);  // no terminator
    std::memcpy(p.contact, "tel", 3);
    write_file(in / "pizzeria.dat", std::string(reinterpret_cast<const char*>(&p), sizeof p));
    ASSERT_EQ(data("push " + in.string() + " " + uri()), 0) << output;
    EXPECT_EQ(admin_sql("SELECT short_name FROM pizzeria"), "ABCDEFGH");
    EXPECT_EQ(admin_sql("SELECT raw IS NOT NULL FROM pizzeria"), "t");
    EXPECT_EQ(admin_sql("UPDATE pizzeria SET name = 'Пицца на углу'"), "");

    server::Connection c(shop());
    server::load_shop(c);
    ASSERT_EQ(store::pizzerias.count(), 1u);
    const store::pizzeria& q = store::pizzerias[0];
    EXPECT_EQ(codec::cp1251_to_utf8(q.name), "Пицца на углу");
    EXPECT_EQ(std::string(q.short_name, 8), "ABCDEFGH");
    EXPECT_EQ(std::memcmp(q.contact, p.contact, sizeof p.contact), 0);

    // Positions that are not 0, 1, ... are refused, and the tables stay.
    EXPECT_EQ(admin_sql("UPDATE pizzeria SET pos = 3"), "");
    EXPECT_THROW(server::load_shop(c), server::Error);
    EXPECT_EQ(store::pizzerias.count(), 1u);
}

}  // namespace
