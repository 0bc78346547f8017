// The shared mode's desk: every kind of change (append, edit, removal with
// its references, an accepted order, a changed order) leaves the same
// tables on the server and at every desk, byte for byte; an action whose
// record another desk removed is refused and changes nothing; two desks
// editing one cell both end with the last commit.
#include "server/desk.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scratch_shop.h"
#include "server/connection.h"
#include "server/shop.h"
#include "store/tables.h"
#include "tests/support/records.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using store::TableId;
using Outcome = server::Desk::Outcome;

using servertest::bytes_of;
using servertest::read_file;
using servertest::table_bytes;

void copy_text(char* to, std::size_t size, const char* text) { std::strncpy(to, text, size - 1); }

store::klient customer(const char* phone, std::int32_t pizzeria, std::vector<std::int32_t> goods) {
    auto k = store::zeroed<store::klient>();
    copy_text(k.phone, sizeof k.phone, phone);
    copy_text(k.name, sizeof k.name, "Клиент");
    k.orders = 1;
    k.last_date = 20261225;
    k.last_pizzeria = pizzeria;
    for (int i = 0; i < store::order_entries; ++i) {
        k.last_tovars[i] = static_cast<std::size_t>(i) < goods.size() ? goods[i] : -1;
        k.last_counts[i] = static_cast<std::size_t>(i) < goods.size() ? 1 : 0;
    }
    return k;
}

store::dostavka details(const char* address, std::int32_t klient) {
    auto d = store::no_details();
    copy_text(d.address, sizeof d.address, address);
    d.klient = klient;
    return d;
}

// Every table of the store against the server's rows and this desk's ids;
// "" when all agree, else what differs.
std::string differences(server::Connection& c, const server::Desk& desk) {
    const server::ShopSnapshot s = server::read_shop(c);
    std::string held[store::table_count];
    int k = 0;
    store::for_each_table([&](const auto& t) { held[k++] = table_bytes(t); });
    std::string why;
    for (std::size_t t = 0; t < store::table_count; ++t) {
        const char* name = store::table_names[t].record;
        if (held[t] != s.tables[t].bytes) {
            why += std::string(name) + ": " + std::to_string(held[t].size()) + " bytes held, " +
                   std::to_string(s.tables[t].bytes.size()) + " on the server";
            for (std::size_t i = 0; i < std::min(held[t].size(), s.tables[t].bytes.size()); ++i)
                if (held[t][i] != s.tables[t].bytes[i]) {
                    why += ", first difference at byte " + std::to_string(i);
                    break;
                }
            why += "\n";
        }
        for (std::size_t p = 0; p < s.tables[t].ids.size(); ++p)
            if (desk.id_of(static_cast<TableId>(t), static_cast<std::int32_t>(p)) !=
                s.tables[t].ids[p]) {
                why += std::string(name) + ": the id at " + std::to_string(p) + " differs\n";
                break;
            }
    }
    return why;
}

class DeskTest : public servertest::ScratchShopTest {
protected:
    void SetUp() override {
        ScratchShopTest::SetUp();
        if (IsSkipped()) return;
        std::string ps;
        for (const char* n : {"P0", "P1", "P2"}) ps += bytes_of(make_pizzeria({.short_name = n}));
        // Bytes after a name's end: the row keeps them in raw, and a removal
        // changes the typed references beside them.
        store::pizzeria odd = make_pizzeria({.short_name = "P3"});
        odd.name[40] = 'x';
        ps += bytes_of(odd);
        put("pizzeria.dat", ps);
        std::string pr;
        for (int i = 0; i < 4; ++i)
            pr +=
                bytes_of(make_product({.name = "пр" + std::to_string(i), .pizzeria = (i + 1) % 5}));
        put("product.dat", pr);
        std::string gs;
        const std::vector<std::vector<std::int32_t>> slots = {{0, 1}, {1, 2, 3}, {2}, {3, 1}, {}};
        for (int i = 0; i < 5; ++i) {
            store::tovar t = make_goods({.type = 1,
                                         .short_name = "Т" + std::to_string(i),
                                         .price = 100 * i,
                                         .pizzeria = i % 4,
                                         .products = slots[i]});
            if (i == 3) t.name[50] = 'y';
            gs += bytes_of(t);
        }
        put("tovar.dat", gs);
        std::string ms;
        for (int i = 0; i < 3; ++i)
            ms += bytes_of(make_vehicle({.name = "V" + std::to_string(i), .delivery_time = 30}));
        put("mashine.dat", ms);
        // Five orders, their lines interleaved: order i has i % 3 + 1 lines.
        std::string zs, ls;
        for (int i = 0; i < 5; ++i)
            zs += bytes_of(make_order({.customer = "c" + std::to_string(i),
                                       .pizzeria = i % 3,
                                       .prev_index = i - 1,
                                       .mashine = i % 3,
                                       .delivery_at = 600 + i}));
        for (int round = 0; round < 3; ++round)
            for (int i = 0; i < 5; ++i)
                if (round < i % 3 + 1)
                    ls += bytes_of(make_line({.item = make_goods({.short_name = "к"}),
                                              .count = round + 1,
                                              .zakaz = i,
                                              .tovar = (i + round) % 5}));
        put("zakaz.dat", zs);
        put("zakaz_tovar.dat", ls);
        put("klient.dat", bytes_of(customer("+7 900 000-00-01", 0, {0, 2, 4})) +
                              bytes_of(customer("+7 900 000-00-02", 2, {2, 2})) +
                              bytes_of(customer("+7 900 000-00-03", 1, {1})));
        // Details for four of the five orders: the fifth is made on the
        // server by the first change.
        put("dostavka.dat", bytes_of(details("ул. 0", 0)) + bytes_of(details("ул. 1", 1)) +
                                bytes_of(details("ул. 2", -1)) + bytes_of(details("ул. 3", 2)));
        push();
    }

    // Runs `body` as another desk in a child process; finish() waits for it
    // and gives its complaint, "" for none.
    pid_t start_desk(const std::function<std::string()>& body) {
        return servertest::run_child(work_, body);
    }
    std::string finish(pid_t pid) { return servertest::child_result(work_, pid); }
    std::string other_desk(const std::function<std::string()>& body) {
        return finish(start_desk(body));
    }

    void wait_for(const std::string& mark) {
        for (int i = 0; i < 2000 && !fs::exists(work_ + "/" + mark); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

// One change at desk A with its check against the server.
struct Steps {
    server::Desk& desk;
    server::Connection& c;
    std::string why;
    void operator()(const char* what, const std::function<void(server::Plan&)>& act) {
        if (!why.empty()) return;
        const server::Desk::Result r = desk.commit(what, act);
        if (r.outcome != Outcome::committed) {
            why = std::string(what) + ": not committed: " + r.message;
            return;
        }
        const std::string d = differences(c, desk);
        if (!d.empty()) why = std::string(what) + ":\n" + d;
    }
};

TEST_F(DeskTest, EveryKindOfChangeLeavesTheSameTablesOnTheServerAndAtEveryDesk) {
    server::Connection c(shop());
    server::Desk b(shop(), "desk B");
    b.start();
    EXPECT_TRUE(store::memory_only());
    ASSERT_EQ(store::dostavka_count(), 5u);

    const std::string child = other_desk([&] {
        // In a directory of its own, which the desk leaves empty: no data
        // file is written in the shared mode.
        const fs::path here = work_ + "/desk-a";
        fs::create_directory(here);
        fs::current_path(here);
        server::Connection cc(shop());
        server::Desk a(shop(), "desk A");
        a.start();
        Steps step{a, cc, {}};
        step("edit", [](server::Plan& p) {
            store::mashine m = store::mashines[1];
            m.delivery_time = 45;
            p.edit(TableId::mashine, 1, bytes_of(m));
        });
        step("goods", [](server::Plan& p) {
            p.append(TableId::tovar,
                     bytes_of(make_goods(
                         {.type = 2, .short_name = "Сок", .pizzeria = 3, .products = {3}})));
        });
        step("order, new customer", [](server::Plan& p) {
            const auto k = static_cast<std::int32_t>(store::zakaz_count());
            const auto who = static_cast<std::int32_t>(store::klient_count());
            p.order(make_order({.customer = "new",
                                .pizzeria = 2,
                                .prev_index = k - 1,
                                .mashine = 1,
                                .delivery_at = 700}),
                    {make_line({.count = 1, .zakaz = k, .tovar = 5}),
                     make_line({.count = 2, .zakaz = k, .tovar = 1})},
                    details("ул. новая", who), {who, customer("+7 900 111-11-11", 2, {5, 1})});
        });
        step("order, old customer", [](server::Plan& p) {
            const auto k = static_cast<std::int32_t>(store::zakaz_count());
            p.order(make_order({.customer = "old", .prev_index = k - 1, .delivery_at = 710}),
                    {make_line({.count = 3, .zakaz = k, .tovar = 0})}, details("ул. 1", 1),
                    {1, customer("+7 900 000-00-02", 0, {0})});
        });
        step("change, fewer lines", [](server::Plan& p) {
            p.change_order(1, make_order({.customer = "c1'", .mashine = 2, .delivery_at = 640}),
                           {make_line({.count = 9, .zakaz = 1, .tovar = 4})}, details("ул. 1'", 0),
                           {0, customer("+7 900 000-00-01", 1, {4})});
        });
        step("change, more lines", [](server::Plan& p) {
            const auto who = static_cast<std::int32_t>(store::klient_count());
            p.change_order(0, make_order({.customer = "c0'", .delivery_at = 650}),
                           {make_line({.count = 1, .zakaz = 0, .tovar = 1}),
                            make_line({.count = 2, .zakaz = 0, .tovar = 2}),
                            make_line({.count = 3, .zakaz = 0, .tovar = 3})},
                           details("ул. 0'", who), {who, customer("+7 900 222", 1, {1, 2, 3})});
        });
        step("remove product", [](server::Plan& p) { p.remove(TableId::product, 1); });
        step("remove pizzeria", [](server::Plan& p) { p.remove(TableId::pizzeria, 0); });
        step("remove goods", [](server::Plan& p) { p.remove(TableId::tovar, 2); });
        step("remove order", [](server::Plan& p) { p.remove(TableId::zakaz, 1); });
        step("remove customer", [](server::Plan& p) { p.remove(TableId::klient, 0); });
        step("remove vehicle", [](server::Plan& p) { p.remove(TableId::mashine, 2); });
        step("two steps", [](server::Plan& p) {
            p.remove(TableId::zakaz, 0);
            store::zakaz z = store::zakazs[1];  // at 0 once the first step is done
            z.price = 999;
            p.edit(TableId::zakaz, 0, bytes_of(z));
        });
        if (step.why.empty() && store::zakaz_count() != 5) step.why = "not 5 orders left";
        if (step.why.empty() && !fs::is_empty(here)) step.why = "files written in the shared mode";
        std::ofstream(work_ + "/tables-a", std::ios::binary)
            << table_bytes(store::zakazs) << table_bytes(store::zakaz_tovars)
            << table_bytes(store::klients) << table_bytes(store::dostavkas)
            << table_bytes(store::tovars);
        return step.why;
    });
    ASSERT_EQ(child, "");

    // Desk B applies A's entries and holds what the server holds.
    int applied = 0;
    const server::Desk::Result r = b.catch_up(&applied);
    ASSERT_EQ(r.outcome, Outcome::committed) << r.message;
    EXPECT_EQ(applied, 13);
    EXPECT_EQ(differences(c, b), "");
    EXPECT_EQ(read_file(work_ + "/tables-a"),
              table_bytes(store::zakazs) + table_bytes(store::zakaz_tovars) +
                  table_bytes(store::klients) + table_bytes(store::dostavkas) +
                  table_bytes(store::tovars));
    EXPECT_EQ(admin_sql("SELECT count(*) FROM log WHERE operation = 'push'"), "1");
    // The typed columns followed on the server as the records did: product
    // 1's slots dropped and the later ones moved up, the pizzeria numbers
    // after the removed first one one less, goods 2 gone.
    EXPECT_EQ(admin_sql("SELECT string_agg(pizzeria::text || ':' || products::text, ' ' "
                        "ORDER BY pos) FROM tovar"),
              "0:{0,-1,-1,-1,-1} 0:{1,2,-1,-1,-1} 2:{2,-1,-1,-1,-1} 0:{-1,-1,-1,-1,-1} "
              "2:{2,-1,-1,-1,-1}");
}

TEST_F(DeskTest, ARecordRemovedElsewhereIsRefusedAndTheLastEditOfACellWins) {
    server::Connection c(shop());
    server::Desk b(shop(), "desk B");
    b.start();
    // B's pending order holds goods 2 by its id; A removes them meanwhile.
    const std::int64_t goods = b.id_of(TableId::tovar, 2);
    ASSERT_GT(goods, 0);
    ASSERT_EQ(other_desk([&]() -> std::string {
                  server::Desk a(shop(), "desk A");
                  a.start();
                  const auto r = a.commit("remove", [&](server::Plan& p) {
                      p.remove(TableId::tovar, a.position_of(TableId::tovar, goods));
                  });
                  return r.outcome == Outcome::committed ? "" : r.message;
              }),
              "");
    const std::string log_before = admin_sql("SELECT max(seq) FROM log");
    const std::string orders_before = table_bytes(store::zakazs);
    const server::Desk::Result refused = b.commit("order", [&](server::Plan& p) {
        const std::int32_t t = b.position_of(TableId::tovar, goods);
        if (t < 0) return p.refuse(server::removed_elsewhere_text);
        const auto k = static_cast<std::int32_t>(store::zakaz_count());
        p.order(make_order({.customer = "B"}), {make_line({.count = 1, .zakaz = k, .tovar = t})},
                store::no_details(), {});
    });
    EXPECT_EQ(refused.outcome, Outcome::refused);
    EXPECT_EQ(refused.message, server::removed_elsewhere_text);
    EXPECT_EQ(admin_sql("SELECT max(seq) FROM log"), log_before);
    EXPECT_EQ(admin_sql("SELECT count(*) FROM zakaz"), "5");
    // B's tables took A's removal on the way, and nothing else.
    EXPECT_EQ(store::tovar_count(), 4u);
    EXPECT_EQ(table_bytes(store::zakazs), orders_before);
    EXPECT_EQ(differences(c, b), "");

    // One cell edited at both desks: B first, then A, which started before
    // B's edit; both end with A's value, as does the server.
    const std::int64_t vehicle = b.id_of(TableId::mashine, 0);
    const auto edit = [](server::Desk& d, std::int64_t id, std::int32_t minutes) {
        return d.commit("edit", [&d, id, minutes](server::Plan& p) {
            const std::int32_t at = d.position_of(TableId::mashine, id);
            if (at < 0) return p.refuse(server::removed_elsewhere_text);
            store::mashine m = store::mashines[static_cast<std::size_t>(at)];
            m.delivery_time = minutes;
            p.edit(TableId::mashine, at, bytes_of(m));
        });
    };
    const pid_t desk_a = start_desk([&]() -> std::string {
        server::Desk a(shop(), "desk A");
        a.start();
        std::ofstream(work_ + "/a-ready").close();
        wait_for("b-done");
        if (store::mashines[0].delivery_time != 30) return "A saw B's edit early";
        const auto r = edit(a, vehicle, 70);
        if (r.outcome != Outcome::committed) return r.message;
        return store::mashines[0].delivery_time == 70 ? "" : "A holds no 70";
    });
    wait_for("a-ready");
    EXPECT_EQ(edit(b, vehicle, 50).outcome, Outcome::committed);
    EXPECT_EQ(store::mashines[0].delivery_time, 50);
    std::ofstream(work_ + "/b-done").close();
    EXPECT_EQ(finish(desk_a), "");
    ASSERT_EQ(b.catch_up().outcome, Outcome::committed);
    EXPECT_EQ(store::mashines[0].delivery_time, 70);
    EXPECT_EQ(admin_sql("SELECT delivery_time FROM mashine WHERE pos = 0"), "70");
    EXPECT_EQ(differences(c, b), "");
}

TEST_F(DeskTest, OtherDesksChangesAreCountedPerTableUntilApplied) {
    server::Desk b(shop(), "desk B");
    b.start();
    // B's own change counts for nothing.
    ASSERT_EQ(b.commit("edit",
                       [](server::Plan& p) {
                           store::pizzeria x = store::pizzerias[0];
                           x.contact[0] = 'b';
                           p.edit(TableId::pizzeria, 0, bytes_of(x));
                       })
                  .outcome,
              Outcome::committed);
    ASSERT_EQ(other_desk([&]() -> std::string {
                  server::Desk a(shop(), "desk A");
                  a.start();
                  for (int i = 0; i < 2; ++i) {
                      const auto r = a.commit("order", [](server::Plan& p) {
                          const auto k = static_cast<std::int32_t>(store::zakaz_count());
                          p.order(make_order({.customer = "A"}),
                                  {make_line({.count = 1, .zakaz = k})}, store::no_details(), {});
                      });
                      if (r.outcome != Outcome::committed) return r.message;
                  }
                  const auto r =
                      a.commit("remove", [](server::Plan& p) { p.remove(TableId::mashine, 0); });
                  return r.outcome == Outcome::committed ? "" : r.message;
              }),
              "");
    // The notifications come in on the desk's socket.
    std::vector<int> seen(store::table_count, 0);
    for (int i = 0; i < 200 && seen[3] < 3; ++i) {
        pollfd p{b.socket(), POLLIN, 0};
        ::poll(&p, 1, 20);
        seen = b.unseen_changes();
    }
    std::vector<int> expected(store::table_count, 0);
    // Two orders with their lines and details, and a vehicle's removal,
    // which the orders follow.
    expected[static_cast<std::size_t>(TableId::zakaz)] = 3;
    expected[static_cast<std::size_t>(TableId::zakaz_tovar)] = 2;
    expected[static_cast<std::size_t>(TableId::dostavka)] = 2;
    expected[static_cast<std::size_t>(TableId::mashine)] = 1;
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(b.catch_up().outcome, Outcome::committed);
    EXPECT_EQ(b.unseen_changes(), std::vector<int>(store::table_count, 0));
}

TEST_F(DeskTest, AStartFromTheSnapshotTakesTheLogSinceAndOnlyFromItsOwnShop) {
    server::Connection c(shop());
    const std::string snapshot = work_ + "/desk.snapshot";
    {
        server::Desk a(shop(), "desk A");
        a.set_snapshot(snapshot);
        a.start();  // from the server; the snapshot is written
        ASSERT_TRUE(fs::exists(snapshot));
        ASSERT_EQ(a.commit("edit",
                           [](server::Plan& p) {
                               store::mashine m = store::mashines[0];
                               m.delivery_time = 33;
                               p.edit(TableId::mashine, 0, bytes_of(m));
                           })
                      .outcome,
                  Outcome::committed);
    }  // and again at the end
    ASSERT_EQ(other_desk([&]() -> std::string {
                  server::Desk b(shop(), "desk B");
                  b.start();
                  const auto r =
                      b.commit("remove", [](server::Plan& p) { p.remove(TableId::tovar, 1); });
                  return r.outcome == Outcome::committed ? "" : r.message;
              }),
              "");
    // A row changed beside the log: a start from the snapshot does not read
    // the rows, one from the server does.
    ASSERT_EQ(admin_sql("UPDATE pizzeria SET contact = 'psql' WHERE pos = 0"), "");
    {
        server::Desk a(shop(), "desk A");
        a.set_snapshot(snapshot);
        a.start();
        EXPECT_EQ(store::mashines[0].delivery_time, 33);
        EXPECT_EQ(store::tovar_count(), 4u);  // B's removal, from the log
        EXPECT_EQ(std::string(store::pizzerias[0].contact), "");
        EXPECT_EQ(differences(c, a),
                  "pizzeria: 544 bytes held, 544 on the server, first "
                  "difference at byte 72\n");
    }
    // The same snapshot on another shop's schema is not taken.
    ASSERT_EQ(servertest::sql(admin_.get(), "CREATE SCHEMA " + schema_ + "_other"), "");
    const std::string other = "host=" + server_->directory() +
                              " dbname=postgres user=" + ::pgtest::Server::superuser() +
                              " options='-csearch_path=" + schema_ + "_other'";
    {
        server::Connection oc(other);
        std::ostringstream out, err;
        ASSERT_EQ(server::push_dir(work_ + "/shop", oc, out, err), 0) << err.str();
        server::Desk o(other, "desk O");
        o.set_snapshot(snapshot);
        o.start();
        EXPECT_EQ(store::tovar_count(), 5u);
        // (The fifth order's details reach the server with the first change.)
        EXPECT_EQ(differences(oc, o), "dostavka: 1000 bytes held, 800 on the server\n");
    }
    // A FIFO at the snapshot's name holds up no start: the shop comes from
    // the server.
    const std::string fifo = work_ + "/fifo.snapshot";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        server::Desk f(shop(), "desk F");
        f.set_snapshot(fifo);
        f.start();
        EXPECT_EQ(differences(c, f), "");
    }
    // A link at the snapshot's name, to a file elsewhere: the desk's
    // snapshot replaces the link, and the file it pointed to stays as it was.
    const std::string outside = work_ + "/outside.txt";
    const std::string linked = work_ + "/link.snapshot";
    servertest::write_file(outside, "not the desk's");
    ASSERT_EQ(::symlink(outside.c_str(), linked.c_str()), 0);
    {
        server::Desk l(shop(), "desk L");
        l.set_snapshot(linked);
        l.start();
        EXPECT_EQ(differences(c, l), "");
    }
    EXPECT_EQ(read_file(outside), "not the desk's");
    struct stat st {};
    ASSERT_EQ(::lstat(linked.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(linked).rfind("molvaran desk snapshot", 0), 0u);
}

TEST_F(DeskTest, APlanThatNamesNoRecordIsRefusedWithNothingChanged) {
    server::Connection c(shop());
    server::Desk b(shop(), "desk B");
    b.start();
    const std::string log = admin_sql("SELECT max(seq) FROM log");
    const std::string vehicles = table_bytes(store::mashines);
    struct Case {
        const char* what;
        std::function<void(server::Plan&)> act;
    };
    const Case cases[] = {
        {"no such position", [](server::Plan& p) { p.remove(TableId::mashine, 3); }},
        {"an order as a bare record",
         [](server::Plan& p) { p.append(TableId::zakaz, bytes_of(make_order({}))); }},
        {"a record of the wrong size",
         [](server::Plan& p) { p.append(TableId::mashine, std::string(15, 'x')); }},
        // The first step is done on the server and in memory before the
        // second fails: both are undone.
        {"a good step before a bad one",
         [](server::Plan& p) {
             p.remove(TableId::mashine, 0);
             p.edit(TableId::mashine, 2, bytes_of(make_vehicle({.name = "X"})));
         }},
    };
    for (const Case& k : cases) {
        const server::Desk::Result r = b.commit("faulty", k.act);
        EXPECT_EQ(r.outcome, Outcome::refused) << k.what;
        EXPECT_FALSE(r.message.empty()) << k.what;
        EXPECT_EQ(admin_sql("SELECT max(seq) FROM log"), log) << k.what;
        EXPECT_EQ(admin_sql("SELECT count(*) FROM mashine"), "3") << k.what;
        EXPECT_TRUE(table_bytes(store::mashines) == vehicles) << k.what;
    }
    // The desk goes on as before.
    EXPECT_EQ(b.commit("remove", [](server::Plan& p) { p.remove(TableId::mashine, 0); }).outcome,
              Outcome::committed);
    EXPECT_EQ(differences(c, b), "");
}

}  // namespace
