// Two desks on one shop, as two processes submitting orders at once: the
// vehicle search of each runs on current tables inside the shop's lock, so
// no vehicle gets two orders closer than its trip time, every accepted
// order is on the server once, and both desks end with the server's tables.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/orderRules.h"
#include "scratch_shop.h"
#include "server/connection.h"
#include "server/replica.h"
#include "server/shop.h"
#include "store/tables.h"
#include "tests/support/records.h"
#include "vehicle_checks.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

using servertest::read_file;
using servertest::table_bytes;

class Desks : public servertest::ScratchShopTest {
protected:
    void SetUp() override {
        ScratchShopTest::SetUp();
        if (IsSkipped()) return;
        // Five vehicles, one pizzeria, two goods; no order yet.
        put_corner_shop({"Марг", "Пепп"});
        push();
    }

    // Waits until every desk has left its mark `what`N.
    void await(int desks, const char* what) {
        for (int k = 0; k < desks; ++k) {
            for (int wait = 0; !fs::exists(work_ + "/" + what + std::to_string(k)); ++wait) {
                if (wait > 24000)
                    throw std::runtime_error(std::string("no ") + what + " of the other desk");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    // One desk's run, in a child process: `orders` submissions with due
    // times that the other desk asks for too; the accepted customers go to
    // accepted-N, then, once both desks are done, the desk's tables after
    // catching up go to tables-N. Never returns.
    [[noreturn]] void desk(int n, int orders, int desks) {
        int status = 0;
        try {
            server::Connection c(shop());
            server::Replica r(c, "desk " + std::to_string(n));
            r.start();
            // Both desks start submitting together, each with its tables loaded.
            std::ofstream(work_ + "/ready-" + std::to_string(n)).close();
            await(desks, "ready-");
            std::ofstream accepted(work_ + "/accepted-" + std::to_string(n));
            std::mt19937 rng(static_cast<unsigned>(1000 + n));
            for (int i = 0; i < orders; ++i) {
                const std::int32_t due = 600 + 2 * i + static_cast<std::int32_t>(rng() % 15);
                const std::string customer = "d" + std::to_string(n) + "-" + std::to_string(i);
                const bool taken =
                    r.change("order", [&](server::Plan& plan) {
                         const std::int32_t m = order_rules::find_free_mashine(
                             {store::mashines.begin(), store::mashines.end()},
                             {store::zakazs.begin(), store::zakazs.end()}, due);
                         if (m < 0) return plan.refuse("no vehicle");
                         const auto pos = static_cast<std::int32_t>(store::zakaz_count());
                         store::zakaz z =
                             make_order({.customer = customer,
                                         .pizzeria = 0,
                                         .prev_index = pos - 1,
                                         .mashine = m,
                                         .depart_at = due - store::mashines[m].delivery_time,
                                         .phone = "+7 900",
                                         .price = 300,
                                         .delivery_at = due});
                         store::zakaz_tovar l = make_line({.item = store::tovars[i % 2],
                                                           .count = 1,
                                                           .zakaz = pos,
                                                           .tovar = i % 2});
                         plan.order(z, {l}, store::no_details(), {});
                     }).committed;
                if (taken) accepted << customer << "\n" << std::flush;
            }
            accepted.close();
            std::ofstream(work_ + "/done-" + std::to_string(n)).close();
            await(desks, "done-");
            r.catch_up();
            std::ofstream(work_ + "/tables-" + std::to_string(n), std::ios::binary)
                << table_bytes(store::zakazs) << table_bytes(store::zakaz_tovars);
        } catch (const std::exception& e) {
            std::ofstream(work_ + "/error-" + std::to_string(n)) << e.what();
            // The other desks wait for this one.
            std::ofstream(work_ + "/ready-" + std::to_string(n)).close();
            std::ofstream(work_ + "/done-" + std::to_string(n)).close();
            status = 3;
        }
        std::fflush(nullptr);
        ::_exit(status);
    }
};

TEST_F(Desks, TwoDesksNeverGiveOneVehicleOverlappingOrders) {
    constexpr int desks = 2;
    constexpr int orders = 150;
    std::vector<pid_t> children;
    for (int n = 0; n < desks; ++n) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) desk(n, orders, desks);
        children.push_back(pid);
    }
    ASSERT_NO_FATAL_FAILURE(expect_desks_ended(children));

    server::Connection c(shop());
    const server::ShopSnapshot s = server::read_shop(c);
    const std::string& orders_bytes = s.tables[3].bytes;
    const std::string& lines_bytes = s.tables[5].bytes;
    const std::size_t n_orders = orders_bytes.size() / sizeof(store::zakaz);
    const auto zs = servertest::records_of<store::zakaz>(orders_bytes);
    const auto ls = servertest::records_of<store::zakaz_tovar>(lines_bytes);
    const auto ms = servertest::records_of<store::mashine>(s.tables[2].bytes);
    ASSERT_EQ(ms.size(), 5u);

    // No vehicle holds two orders closer than its trip time.
    ASSERT_NO_FATAL_FAILURE(servertest::expect_no_overlaps(zs, ms));

    // Every accepted order is there once, with its one line, and nothing else.
    std::multiset<std::string> on_server;
    for (const store::zakaz& z : zs)
        on_server.insert(codec::cp1251_to_utf8(codec::text_of(z.customer)));
    std::size_t accepted = 0;
    for (int n = 0; n < desks; ++n) {
        std::istringstream in(read_file(work_ + "/accepted-" + std::to_string(n)));
        std::size_t mine = 0;
        for (std::string name; std::getline(in, name); ++mine)
            EXPECT_EQ(on_server.count(name), 1u) << name;
        EXPECT_GT(mine, 0u) << "desk " << n << " had no order accepted";
        EXPECT_LT(mine, static_cast<std::size_t>(orders)) << "desk " << n << " was never refused";
        accepted += mine;
    }
    EXPECT_EQ(n_orders, accepted);
    ASSERT_EQ(ls.size(), n_orders);
    std::vector<int> lines_of(n_orders);
    for (const store::zakaz_tovar& l : ls) {
        ASSERT_TRUE(l.zakaz >= 0 && static_cast<std::size_t>(l.zakaz) < n_orders) << l.zakaz;
        ++lines_of[l.zakaz];
    }
    EXPECT_EQ(std::count(lines_of.begin(), lines_of.end(), 1), static_cast<long>(n_orders));
    for (std::size_t i = 0; i < n_orders; ++i) EXPECT_EQ(zs[i].prev_index, static_cast<int>(i) - 1);

    // Both desks, having applied the other's entries, hold the server's tables.
    for (int n = 0; n < desks; ++n)
        EXPECT_EQ(read_file(work_ + "/tables-" + std::to_string(n)), orders_bytes + lines_bytes)
            << "desk " << n;
    // One log entry per accepted order, after the push.
    EXPECT_EQ(admin_sql("SELECT count(*) FROM log WHERE operation = 'order'"),
              std::to_string(accepted));
}

}  // namespace
