// A desk killed with SIGKILL at random instants of its transactions, while
// it accepts, changes and removes orders: the server holds each change
// whole or not at all (every order with exactly its lines and its
// details, the positions 0, 1, ...), its log says the same as its rows (a
// desk that applies the log holds the server's tables byte for byte), and
// every order the desk had seen committed is there once, unless it saw its
// removal committed too. A desk's last COMMIT may reach the server after
// the desk is gone; the server is read once it has ended the desk's
// connections, and in some rounds their processes are held until then.
#include <gtest/gtest.h>
#include <poll.h>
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
#include "server/desk.h"
#include "server/shop.h"
#include "store/tables.h"
#include "tests/support/records.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Outcome = server::Desk::Outcome;
using store::TableId;

using servertest::read_file;
using servertest::table_bytes;

template <std::size_t N>
std::string text(const char (&field)[N]) {
    return codec::utf8_of(field);
}

// An order of `lines` lines: its price says how many, its details name it.
void plan_order(server::Plan& p, const std::string& customer, int lines, std::int32_t m,
                std::int32_t due, std::int32_t k) {
    std::vector<store::zakaz_tovar> ls;
    ls.reserve(static_cast<std::size_t>(lines));
    for (int i = 0; i < lines; ++i)
        ls.push_back(make_line({.item = store::tovars[0], .count = i + 1, .zakaz = k}));
    store::dostavka d = store::no_details();
    std::strncpy(d.note, customer.c_str(), sizeof d.note - 1);
    const store::zakaz z = make_order({.customer = customer,
                                       .prev_index = k - 1,
                                       .mashine = m,
                                       .price = static_cast<std::uint32_t>(100 * lines),
                                       .delivery_at = due});
    if (k == static_cast<std::int32_t>(store::zakaz_count())) {
        p.order(z, std::move(ls), d, {});
    } else {
        p.change_order(k, z, std::move(ls), d, {});
    }
}

// What the killed desk's connections call themselves on the server.
constexpr const char* desk_name = "killed desk";

// The server's processes that serve the killed desk's connections.
std::vector<pid_t> backends_of_the_desk(server::Connection& c) {
    const server::Result r =
        c.exec((std::string("SELECT pid FROM pg_stat_activity WHERE application_name = '") +
                desk_name + "'")
                   .c_str());
    std::vector<pid_t> pids;
    pids.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) pids.push_back(static_cast<pid_t>(r.number(i, 0)));
    return pids;
}

class Killed : public servertest::ScratchShopTest {
protected:
    void SetUp() override {
        ScratchShopTest::SetUp();
        if (IsSkipped()) return;
        put_plain_shop();
        push();
    }

    // Accepts (mostly), changes and removes orders until killed; each change
    // seen committed goes to the file `seen`: "+name", "~name", "-name".
    [[noreturn]] void desk(int round, int started) {
        try {
            server::Desk d(shop() + " application_name='" + desk_name + "'",
                           "desk " + std::to_string(round));
            d.start();
            std::ofstream seen(work_ + "/seen", std::ios::app);
            std::mt19937 rng(static_cast<unsigned>(round));
            for (int i = 0;; ++i) {
                const unsigned what = rng() % 10;
                const int lines = static_cast<int>(1 + rng() % 3);
                const auto due = static_cast<std::int32_t>(rng() % 200000);
                const std::string name = std::to_string(round) + "-" + std::to_string(i);
                std::string done;
                const server::Desk::Result r = d.commit(
                    what < 6   ? "order"
                    : what < 8 ? "change"
                               : "remove",
                    [&](server::Plan& p) {
                        const auto n = static_cast<std::int32_t>(store::zakaz_count());
                        if (what < 6 || n == 0) {
                            const std::int32_t m = order_rules::find_free_mashine(
                                {store::mashines.begin(), store::mashines.end()},
                                {store::zakazs.begin(), store::zakazs.end()}, due);
                            if (m < 0) return p.refuse("no vehicle");
                            plan_order(p, name, lines, m, due, n);
                            done = "+" + name;
                            seen << "?" << done << "\n" << std::flush;
                            return;
                        }
                        const auto k = static_cast<std::int32_t>(rng() % static_cast<unsigned>(n));
                        const std::string old =
                            text(store::zakazs[static_cast<std::size_t>(k)].customer);
                        if (what < 8) {
                            // The order keeps its name; lines and vehicle change.
                            plan_order(p, old, lines,
                                       store::zakazs[static_cast<std::size_t>(k)].mashine,
                                       store::zakazs[static_cast<std::size_t>(k)].delivery_at, k);
                            done = "~" + old;
                        } else {
                            p.remove(TableId::zakaz, k);
                            done = "-" + old;
                        }
                        // What it is about to do, in case it is killed
                        // before it hears the answer.
                        seen << "?" << done << "\n" << std::flush;
                    });
                if (r.outcome == Outcome::committed) {
                    seen << done << "\n" << std::flush;
                    // The first change is in: the test may now kill at any instant.
                    if (started >= 0) {
                        const char one = 1;
                        if (::write(started, &one, 1) != 1) throw std::runtime_error("pipe");
                        ::close(started);
                        started = -1;
                    }
                }
                if (r.outcome == Outcome::offline) throw std::runtime_error(r.message);
            }
        } catch (const std::exception& e) {
            std::ofstream(work_ + "/error") << e.what();
        }
        ::_exit(3);
    }
};

// What is wrong with the server's orders, "" for nothing.
std::string check_orders(const server::ShopSnapshot& s) {
    const auto zs = servertest::records_of<store::zakaz>(s.tables[3].bytes);
    const auto ls = servertest::records_of<store::zakaz_tovar>(s.tables[5].bytes);
    const auto ds = servertest::records_of<store::dostavka>(s.tables[7].bytes);
    std::vector<std::uint32_t> lines(zs.size(), 0);
    for (const store::zakaz_tovar& l : ls) {
        if (l.zakaz < 0 || static_cast<std::size_t>(l.zakaz) >= zs.size())
            return "a line of no order: " + std::to_string(l.zakaz);
        ++lines[static_cast<std::size_t>(l.zakaz)];
    }
    if (ds.size() != zs.size())
        return "details for " + std::to_string(ds.size()) + " of " + std::to_string(zs.size()) +
               " orders";
    for (std::size_t i = 0; i < zs.size(); ++i) {
        if (100 * lines[i] != zs[i].price)
            return "order " + std::to_string(i) + " with " + std::to_string(lines[i]) +
                   " lines for " + std::to_string(zs[i].price / 100);
        if (text(ds[i].note) != text(zs[i].customer))
            return "order " + std::to_string(i) + " with another's details";
    }
    return "";
}

TEST_F(Killed, AKilledDeskLeavesEveryChangeWholeOrNotAtAll) {
    constexpr int rounds = 100;
    std::mt19937 rng(20261226);
    server::Connection c(shop());
    // A desk that follows the log throughout.
    server::Desk watcher(shop(), "watcher");
    watcher.start();
    std::size_t entries = 0;
    std::size_t waited = 0;  // rounds that made a change before the kill
    for (int round = 0; round < rounds; ++round) {
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(started[0]);
            desk(round, started[1]);
        }
        ::close(started[1]);
        // One round in five is killed at any instant of its start and
        // first changes; the others once a change of theirs is in, at any
        // instant of the transactions after it, however slow the machine.
        const bool into_changes = round % 5 != 0;
        if (into_changes) {
            pollfd p{started[0], POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 120000), 1) << "round " << round << ": no change in 2 min";
            char one = 0;
            ASSERT_EQ(::read(started[0], &one, 1), 1)
                << "round " << round << ": " << read_file(work_ + "/error");
            ++waited;
        }
        ::close(started[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 60000));
        // One round in three holds the server's side of the desk still
        // while the desk is killed: what the desk sent last (at times its
        // COMMIT) is read by the server only after the desk is gone.
        const std::vector<pid_t> held =
            round % 3 == 1 ? backends_of_the_desk(c) : std::vector<pid_t>{};
        for (const pid_t b : held) ::kill(b, SIGSTOP);
        ::kill(pid, SIGKILL);
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, 0);
        for (const pid_t b : held) ::kill(b, SIGCONT);
        ASSERT_EQ(ended, pid);
        ASSERT_TRUE(WIFSIGNALED(status))
            << "round " << round << ": the desk ended by itself: " << read_file(work_ + "/error");
        // Until the server has ended the desk's connections, a change the
        // desk sent may still be committed.
        ASSERT_TRUE(backends_gone("application_name = '" + std::string(desk_name) + "'"))
            << "round " << round << ": the server kept the killed desk's connections";

        // read_shop refuses positions that are not 0, 1, ...
        const server::ShopSnapshot s = server::read_shop(c);
        ASSERT_EQ(check_orders(s), "") << "round " << round;
        int applied = 0;
        ASSERT_EQ(watcher.catch_up(&applied).outcome, Outcome::committed);
        entries += static_cast<std::size_t>(applied);
        int k = 0;
        bool same = true;
        store::for_each_table(
            [&](const auto& t) { same = same && table_bytes(t) == s.tables[k++].bytes; });
        ASSERT_TRUE(same) << "round " << round << ": the log says other than the rows";
    }
    EXPECT_GE(entries, waited) << "too few changes to tell";
    EXPECT_GE(waited, static_cast<std::size_t>(rounds * 4 / 5));

    // Every order the desks saw accepted is there once, unless they saw it
    // removed; at most one change per round was committed unseen.
    const server::ShopSnapshot s = server::read_shop(c);
    const auto zs = servertest::records_of<store::zakaz>(s.tables[3].bytes);
    std::map<std::string, int> on_server;
    for (const store::zakaz& z : zs) ++on_server[text(z.customer)];
    for (const auto& [name, count] : on_server) EXPECT_EQ(count, 1) << name;
    std::istringstream in(read_file(work_ + "/seen"));
    std::set<std::string> accepted, removed, tried, tried_removing;
    std::size_t changes = 0, seen = 0;
    for (std::string line; std::getline(in, line);) {
        if (line[0] == '?') {
            (line[1] == '-' ? tried_removing : tried).insert(line.substr(2));
            continue;
        }
        ++seen;
        if (line[0] == '+') accepted.insert(line.substr(1));
        if (line[0] == '-') removed.insert(line.substr(1));
        if (line[0] == '~') ++changes;
    }
    // Gone only where a desk tried to remove it (and saw it done, or was
    // killed before it heard the answer).
    for (const std::string& name : accepted) {
        if (!tried_removing.count(name)) {
            EXPECT_EQ(on_server.count(name), 1u) << name;
        }
    }
    for (const std::string& name : removed) EXPECT_EQ(on_server.count(name), 0u) << name;
    // And nothing there that no desk tried to accept.
    for (const auto& [name, count] : on_server) EXPECT_TRUE(tried.count(name)) << name;
    EXPECT_GT(changes, 0u);
    EXPECT_GT(removed.size(), 0u);
    EXPECT_LE(entries - seen, static_cast<std::size_t>(rounds));
}

}  // namespace
