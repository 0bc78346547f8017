// A desk killed with SIGKILL at random instants of its transactions: the
// server holds each order whole (the order, its line and its log entry) or
// not at all, the positions stay 0, 1, ..., and every order the desk had
// seen committed is there once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/orderRules.h"
#include "server/connection.h"
#include "server/replica.h"
#include "server/shop.h"
#include "shop_fixture.h"
#include "store/tables.h"
#include "tests/support/records.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::string bytes_of(const void* p, std::size_t n) { return {static_cast<const char*>(p), n}; }

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Killed : public servertest::ShopTest {
protected:
    void SetUp() override {
        ShopTest::SetUp();
        if (IsSkipped()) return;
        work_ = server_->directory() + "/" + schema_;
        fs::create_directories(work_ + "/shop");
        std::string vehicles;
        for (int i = 0; i < 5; ++i) {
            const store::mashine m =
                make_vehicle({.name = "V" + std::to_string(i), .delivery_time = 20});
            vehicles += bytes_of(&m, sizeof m);
        }
        std::ofstream(work_ + "/shop/mashine.dat", std::ios::binary) << vehicles;
        const store::tovar t = make_goods({.type = 1, .short_name = "Марг", .price = 300});
        std::ofstream(work_ + "/shop/tovar.dat", std::ios::binary) << bytes_of(&t, sizeof t);
        server::Connection c(shop());
        std::ostringstream out, err;
        ASSERT_EQ(server::push_dir(work_ + "/shop", c, out, err), 0) << err.str();
    }

    // Submits orders until killed; each one seen committed goes to the
    // file `accepted`.
    [[noreturn]] void desk(int round) {
        try {
            server::Connection c(shop());
            server::Replica r(c, "desk " + std::to_string(round));
            r.start();
            std::ofstream accepted(work_ + "/accepted", std::ios::app);
            std::mt19937 rng(static_cast<unsigned>(round));
            for (int i = 0;; ++i) {
                const auto due = static_cast<std::int32_t>(rng() % 200000);
                const std::string customer = std::to_string(round) + "-" + std::to_string(i);
                const bool taken =
                    r.change("order", [&](server::Plan& plan) {
                         const std::int32_t m = order_rules::find_free_mashine(
                             {store::mashines.begin(), store::mashines.end()},
                             {store::zakazs.begin(), store::zakazs.end()}, due);
                         if (m < 0) return plan.refuse("no vehicle");
                         const auto pos = static_cast<std::int32_t>(store::zakaz_count());
                         const store::zakaz z = make_order({.customer = customer,
                                                            .prev_index = pos - 1,
                                                            .mashine = m,
                                                            .delivery_at = due});
                         const store::zakaz_tovar l =
                             make_line({.item = store::tovars[0], .count = 1, .zakaz = pos});
                         plan.order(z, {l}, store::no_details(), {});
                     }).committed;
                if (taken) accepted << customer << "\n" << std::flush;
            }
        } catch (const std::exception& e) {
            std::ofstream(work_ + "/error") << e.what();
        }
        ::_exit(3);
    }

    std::string work_;
};

TEST_F(Killed, AKilledDeskLeavesEveryOrderWholeOrNotAtAll) {
    constexpr int rounds = 100;
    std::mt19937 rng(20261226);
    server::Connection c(shop());
    std::size_t last_orders = 0;
    for (int round = 0; round < rounds; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) desk(round);
        // Past the desk's start (some rounds), into its transactions.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 60000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status))
            << "round " << round << ": the desk ended by itself: " << read_file(work_ + "/error");

        // read_shop refuses positions that are not 0, 1, ...
        const server::ShopSnapshot s = server::read_shop(c);
        const std::size_t n = s.tables[3].bytes.size() / sizeof(store::zakaz);
        const std::size_t lines = s.tables[5].bytes.size() / sizeof(store::zakaz_tovar);
        ASSERT_EQ(lines, n) << "round " << round << ": an order without its line, or the reverse";
        ASSERT_EQ(admin_sql("SELECT count(*) FROM log WHERE operation = 'order'"),
                  std::to_string(n))
            << "round " << round;
        const auto ls = servertest::records_of<store::zakaz_tovar>(s.tables[5].bytes);
        for (std::size_t i = 0; i < lines; ++i) ASSERT_EQ(ls[i].zakaz, static_cast<int>(i));
        ASSERT_GE(n, last_orders);
        last_orders = n;
    }
    EXPECT_GT(last_orders, static_cast<std::size_t>(rounds)) << "too few orders to tell";

    // Every order the desks saw committed is there once; at most one per
    // round was committed without the desk living to see it.
    const server::ShopSnapshot s = server::read_shop(c);
    const auto zs = servertest::records_of<store::zakaz>(s.tables[3].bytes);
    std::map<std::string, int> on_server;
    for (const store::zakaz& z : zs) ++on_server[codec::cp1251_to_utf8(codec::text_of(z.customer))];
    std::istringstream in(read_file(work_ + "/accepted"));
    std::size_t seen = 0;
    for (std::string name; std::getline(in, name); ++seen) EXPECT_EQ(on_server[name], 1) << name;
    for (const auto& [name, count] : on_server) EXPECT_EQ(count, 1) << name;
    EXPECT_LE(zs.size() - seen, static_cast<std::size_t>(rounds));
}

}  // namespace
