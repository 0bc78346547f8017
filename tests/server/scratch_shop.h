// A shop on the scratch server for the tests of desks: the fresh schema of
// ShopTest, a working folder of the test's own beside the server's socket,
// the shop's data files written into its "shop" folder and pushed to the
// schema.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "server/connection.h"
#include "server/shop.h"
#include "shop_fixture.h"
#include "store/records.h"
#include "tests/support/records.h"

namespace servertest {

class ScratchShopTest : public ShopTest {
protected:
    void SetUp() override {
        ShopTest::SetUp();
        if (IsSkipped()) return;
        work_ = server_->directory() + "/" + schema_;
        std::filesystem::create_directories(shop_dir());
    }

    // The test's working folder, and the shop's data files in it.
    std::filesystem::path work() const { return work_; }
    std::string shop_dir() const { return work_ + "/shop"; }

    // Writes one data file of the shop.
    void put(const std::string& file, const std::string& bytes) const {
        write_file(shop_dir() + "/" + file, bytes);
    }
    template <class R>
    void put(const std::string& file, const std::vector<R>& records) const {
        std::string bytes;
        for (const R& r : records) bytes += bytes_of(r);
        put(file, bytes);
    }

    // A shop of five vehicles named V0 to V4, each of a 20-minute trip, and
    // one goods item, "Марг" at 300; no order yet.
    void put_plain_shop() const {
        std::vector<store::mashine> vehicles;
        vehicles.reserve(5);
        for (int i = 0; i < 5; ++i)
            vehicles.push_back(testing_support::make_vehicle(
                {.name = "V" + std::to_string(i), .delivery_time = 20}));
        put("mashine.dat", vehicles);
        put("tovar.dat",
            bytes_of(testing_support::make_goods({.type = 1, .short_name = "Марг", .price = 300})));
    }

    // A shop of five vehicles of different trips (V1 30 minutes, V2 45, V3
    // 20, V4 60, V5 25), one pizzeria and the goods named, each at 300; no
    // order yet.
    void put_corner_shop(const std::vector<const char*>& goods) const {
        std::vector<store::mashine> vehicles;
        vehicles.reserve(5);
        for (const auto& [name, trip] : std::vector<std::pair<const char*, int>>{
                 {"V1", 30}, {"V2", 45}, {"V3", 20}, {"V4", 60}, {"V5", 25}})
            vehicles.push_back(
                testing_support::make_vehicle({.name = name, .delivery_time = trip}));
        put("mashine.dat", vehicles);
        put("pizzeria.dat",
            bytes_of(testing_support::make_pizzeria({.name = "На углу", .short_name = "Угол"})));
        std::vector<store::tovar> items;
        items.reserve(goods.size());
        for (const char* name : goods)
            items.push_back(
                testing_support::make_goods({.type = 1, .short_name = name, .price = 300}));
        put("tovar.dat", items);
    }

    // The shop's data files up to the test's schema.
    void push() const {
        server::Connection c(shop());
        std::ostringstream out, err;
        ASSERT_EQ(server::push_dir(shop_dir(), c, out, err), 0) << err.str();
    }

    // Waits for the child desks, desk n at children[n]: each must end with
    // exit status 0, else the test fails with what it wrote to error-n. A
    // failed wait is fatal; call it under ASSERT_NO_FATAL_FAILURE.
    void expect_desks_ended(const std::vector<pid_t>& children) const {
        for (std::size_t n = 0; n < children.size(); ++n) {
            int status = 0;
            ASSERT_EQ(::waitpid(children[n], &status, 0), children[n]);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "desk " << n << ": " << read_file(work_ + "/error-" + std::to_string(n));
        }
    }

    std::string work_;
};

}  // namespace servertest
