// The shift's day shared by the desks of a shop: the first order into empty
// order tables records it on the server in its own transaction, every desk
// counts its clock from that date whatever day its own clock says, close-day
// clears it, a shop of version 2 with orders gets one, and push and pull
// carry the shift's record of the files.
#include "store/shift.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "forms/orderRules.h"
#include "server/connection.h"
#include "server/desk.h"
#include "server/schema.h"
#include "server/shop.h"
#include "shop_fixture.h"
#include "store/clock.h"
#include "store/tables.h"
#include "tests/support/records.h"

#ifndef MOLVARAN_DATA
#error "MOLVARAN_DATA names the molvaran-data program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using servertest::sql;
using Outcome = server::Desk::Outcome;

constexpr store::CivilDate day1{2026, 3, 10};
constexpr store::CivilDate day2{2026, 3, 11};
constexpr store::CivilDate day3{2026, 3, 12};

template <class R>
std::string bytes(const R& r) {
    return {reinterpret_cast<const char*>(&r), sizeof r};
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The desk's clock and calendar.
void set_clock(store::CivilDate date, int minute) {
    store::set_date_source(store::fixed_date(date));
    store::set_clock_source(store::fixed_clock(minute));
}

// An order as the order window makes it: due `wait` minutes from now on the
// shift's clock, on the first free vehicle, refused without one.
std::function<void(server::Plan&)> order_in(std::int32_t wait) {
    return [wait](server::Plan& p) {
        const auto k = static_cast<std::int32_t>(store::zakaz_count());
        const std::int32_t due = store::minute_of_shift() + wait;
        const std::int32_t m =
            order_rules::find_free_mashine(store::mashines.rows(), store::zakazs.rows(), due);
        if (m < 0) {
            p.refuse("no vehicle");
            return;
        }
        p.order(
            make_order({.customer = "c", .prev_index = k - 1, .mashine = m, .delivery_at = due}),
            {make_line({.count = 1, .zakaz = k, .tovar = 0})}, store::no_details(), {});
    };
}

class ShiftTest : public servertest::ShopTest {
protected:
    void SetUp() override {
        ShopTest::SetUp();
        if (IsSkipped()) return;
        work_ = server_->directory() + "/" + schema_;
        fs::create_directories(work_);
    }
    void TearDown() override {
        store::set_date_source({});
        store::set_clock_source({});
    }

    // A shop of `vehicles` vehicles of 30 minutes' trip and one goods item,
    // with `orders` orders due at 600, 601, ... (one line each) and, where
    // given, a shift record beside the files; pushed into `conninfo`'s schema.
    void push(const std::string& conninfo, int vehicles, int orders,
              const std::string& shift_record = {}) {
        static int n = 0;
        const fs::path dir = work_ + "/files-" + std::to_string(++n);
        fs::create_directories(dir);
        const auto put = [&](const char* file, const std::string& data) {
            std::ofstream(dir / file, std::ios::binary) << data;
        };
        put("pizzeria.dat", bytes(make_pizzeria({.short_name = "P"})));
        put("tovar.dat", bytes(make_goods({.type = 1, .short_name = "Т", .price = 100})));
        std::string ms, zs, ls;
        for (int i = 0; i < vehicles; ++i)
            ms += bytes(make_vehicle({.name = "V" + std::to_string(i), .delivery_time = 30}));
        for (int i = 0; i < orders; ++i) {
            zs += bytes(make_order({.customer = "c",
                                    .prev_index = i - 1,
                                    .mashine = i % vehicles,
                                    .delivery_at = 600 + i}));
            ls += bytes(make_line({.count = 1, .zakaz = i, .tovar = 0}));
        }
        put("mashine.dat", ms);
        put("zakaz.dat", zs);
        put("zakaz_tovar.dat", ls);
        if (!shift_record.empty()) put(store::shift_file_name, shift_record);
        server::Connection c(conninfo);
        std::ostringstream out, err;
        ASSERT_EQ(server::push_dir(dir.string(), c, out, err), 0) << err.str();
    }

    // Runs `body` as another desk in a child process; wait() gives its
    // complaint, "" for none.
    pid_t desk_process(const std::function<std::string()>& body) {
        return servertest::run_child(work_, body);
    }
    std::string wait(pid_t pid) { return servertest::child_result(work_, pid); }
    void wait_for(const std::string& mark) {
        for (int i = 0; i < 2000 && !fs::exists(work_ + "/" + mark); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void mark(const std::string& name) { std::ofstream(work_ + "/" + name) << "x"; }

    // Runs molvaran-data; its exit status, with its messages in `output_`.
    int data(const std::string& args) {
        const std::string log = work_ + "/data.log";
        const std::string cmd = std::string(MOLVARAN_DATA) + " " + args + " >" + log + " 2>&1";
        const int status = std::system(cmd.c_str());
        output_ = read_file(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A connection string for another schema of the server.
    std::string shop_in(const std::string& schema) const {
        return "host=" + server_->directory() +
               " dbname=postgres user=" + ::pgtest::Server::superuser() +
               " options='-csearch_path=" + schema + "'";
    }
    std::string day_in(const std::string& schema) {
        return sql(admin_.get(), "SELECT day FROM " + schema + ".shift");
    }

    std::string work_;
    std::string output_;
};

// The shift elements the log holds.
const char* const shift_elements =
    "SELECT count(*) FROM %s.log, jsonb_array_elements(CASE WHEN jsonb_typeof(rows) = 'array' "
    "THEN rows ELSE '[]' END) AS e WHERE e->>'op' = 'shift'";

std::string with_schema(const char* text, const std::string& schema) {
    std::string s = text;
    s.replace(s.find("%s"), 2, schema);
    return s;
}

TEST_F(ShiftTest, TwoDesksRacingForTheFirstOrderAgreeOnOneDate) {
    // Desk A's calendar says day1, desk B's the day after: whichever commits
    // first begins the shift, and the other counts its clock from that date
    // (never from after its own today).
    for (int round = 0; round < 6; ++round) {
        const std::string schema = schema_ + "_race" + std::to_string(round);
        ASSERT_EQ(sql(admin_.get(), "CREATE SCHEMA " + schema), "");
        const std::string conninfo = shop_in(schema);
        push(conninfo, 2, 0);
        const std::string go = "go-" + std::to_string(round);
        std::vector<pid_t> desks;
        for (const store::CivilDate date : {day1, day2}) {
            const std::string tag = std::to_string(round) + "-" + std::to_string(date.day);
            desks.push_back(desk_process([=, this]() -> std::string {
                set_clock(date, 600);
                server::Desk d(conninfo, "desk " + tag);
                d.start();
                mark("ready-" + tag);
                wait_for(go);
                const server::Desk::Result r = d.commit("order", order_in(30));
                if (r.outcome != Outcome::committed) return "not committed: " + r.message;
                mark("done-" + tag);
                for (const store::CivilDate other : {day1, day2})
                    wait_for("done-" + std::to_string(round) + "-" + std::to_string(other.day));
                d.catch_up();
                // This desk's shift with both orders in.
                std::ofstream(work_ + "/seen-" + tag)
                    << store::date_text(store::shift_date()) << " " << store::minute_of_shift();
                return store::zakaz_count() == 2 ? "" : "not both orders held";
            }));
        }
        for (const store::CivilDate date : {day1, day2})
            wait_for("ready-" + std::to_string(round) + "-" + std::to_string(date.day));
        mark(go);
        for (const pid_t pid : desks) ASSERT_EQ(wait(pid), "");

        const std::string day = day_in(schema);
        ASSERT_TRUE(day == "2026-03-10" || day == "2026-03-11") << day;
        EXPECT_EQ(sql(admin_.get(), with_schema(shift_elements, schema)), "1") << "round " << round;
        const store::CivilDate recorded = *store::parse_date(day);
        for (const store::CivilDate date : {day1, day2}) {
            const store::CivilDate counted = recorded < date ? recorded : date;
            const std::int64_t days = store::day_number(date) - store::day_number(counted);
            EXPECT_EQ(read_file(work_ + "/seen-" + std::to_string(round) + "-" +
                                std::to_string(date.day)),
                      store::date_text(counted) + " " + std::to_string(days * 1440 + 600))
                << "round " << round << ", the desk of " << store::date_text(date);
        }
        // Each order's minute counts from the date its desk counted from:
        // day1's desk won and day2's order, counted from day1, is a day
        // later; or day2's desk won and day1's counts from its own today.
        EXPECT_EQ(sql(admin_.get(), "SELECT string_agg(delivery_at::text, ' ' ORDER BY pos) FROM " +
                                        schema + ".zakaz"),
                  day == "2026-03-10" ? "630 2070" : "630 630")
            << "round " << round;
    }
}

TEST_F(ShiftTest, DesksStartingTogetherOnOrdersWithoutADateRecordOne) {
    // Orders pushed without a shift record: the first desk to start records
    // its today; the other, starting at the same moment with the next day on
    // its calendar, takes that date.
    for (int round = 0; round < 12; ++round) {
        const std::string schema = schema_ + "_start" + std::to_string(round);
        ASSERT_EQ(sql(admin_.get(), "CREATE SCHEMA " + schema), "");
        const std::string conninfo = shop_in(schema);
        push(conninfo, 2, 3);
        ASSERT_EQ(day_in(schema), "NULL");
        const std::string go = "start-" + std::to_string(round);
        std::vector<pid_t> desks;
        for (const store::CivilDate date : {day1, day2}) {
            const std::string tag = std::to_string(round) + "-" + std::to_string(date.day);
            desks.push_back(desk_process([=, this]() -> std::string {
                set_clock(date, 600);
                mark("waiting-" + tag);
                wait_for(go);
                server::Desk d(conninfo, "desk " + tag);
                d.start();
                std::ofstream(work_ + "/started-" + tag) << store::date_text(store::shift_date());
                return "";
            }));
        }
        for (const store::CivilDate date : {day1, day2})
            wait_for("waiting-" + std::to_string(round) + "-" + std::to_string(date.day));
        mark(go);
        for (const pid_t pid : desks) ASSERT_EQ(wait(pid), "");
        const std::string day = day_in(schema);
        ASSERT_TRUE(day == "2026-03-10" || day == "2026-03-11") << day;
        for (const store::CivilDate date : {day1, day2}) {
            const store::CivilDate recorded = *store::parse_date(day);
            EXPECT_EQ(read_file(work_ + "/started-" + std::to_string(round) + "-" +
                                std::to_string(date.day)),
                      store::date_text(recorded < date ? recorded : date))
                << "round " << round << ", the desk of " << store::date_text(date);
        }
    }
}

TEST_F(ShiftTest, ADeskStartedTheNextDayCountsFromTheServersDateAndKeepsTheVehicleRule) {
    // Files without orders whose record names an older shift: the first
    // order begins a new one, as in the files.
    push(shop(), 1, 0, "2026-03-01\n");
    EXPECT_EQ(admin_sql("SELECT day FROM shift"), "2026-03-01");
    // Desk A takes the first order at 23:50, due at midnight on its only
    // vehicle; its directory stays empty (no shift record is written).
    ASSERT_EQ(wait(desk_process([this]() -> std::string {
                  const fs::path here = work_ + "/desk-a";
                  fs::create_directory(here);
                  fs::current_path(here);
                  set_clock(day1, 23 * 60 + 50);
                  server::Desk a(shop(), "desk A");
                  a.start();
                  const server::Desk::Result r = a.commit("order", order_in(10));
                  if (r.outcome != Outcome::committed) return "not committed: " + r.message;
                  return fs::is_empty(here) ? "" : "a file written in the shared mode";
              })),
              "");
    EXPECT_EQ(admin_sql("SELECT day FROM shift"), "2026-03-10");
    EXPECT_EQ(admin_sql("SELECT delivery_at FROM zakaz"), "1440");

    // Desk B starts at 00:05 the next day: its clock reads 1445 of the shift,
    // so the vehicle, busy until 00:30 of the shift's clock, is not given
    // again for 00:15.
    set_clock(day2, 5);
    server::Desk b(shop(), "desk B");
    b.start();
    EXPECT_EQ(store::date_text(store::shift_date()), "2026-03-10");
    EXPECT_EQ(store::minute_of_shift(), 1445);
    const server::Desk::Result busy = b.commit("order", order_in(10));
    EXPECT_EQ(busy.outcome, Outcome::refused);
    EXPECT_EQ(busy.message, "no vehicle");
    const server::Desk::Result later = b.commit("order", order_in(30));
    ASSERT_EQ(later.outcome, Outcome::committed) << later.message;
    EXPECT_EQ(admin_sql("SELECT string_agg(delivery_at::text, ' ' ORDER BY pos) FROM zakaz"),
              "1440 1475");
    // The second order did not begin a shift.
    EXPECT_EQ(admin_sql("SELECT day FROM shift"), "2026-03-10");
    EXPECT_EQ(admin_sql(with_schema(shift_elements, schema_)), "1");
}

TEST_F(ShiftTest, CloseDayClearsTheShiftAndTheNextFirstOrderBeginsANewOne) {
    // From files whose shift began on day1: push carries it, pull gives it
    // back.
    push(shop(), 2, 3, "2026-03-10\n");
    EXPECT_EQ(admin_sql("SELECT day FROM shift"), "2026-03-10");
    const std::string uri = "\"" + shop() + "\"";
    fs::create_directories(work_ + "/pulled");
    ASSERT_EQ(data("pull " + uri + " " + work_ + "/pulled"), 0) << output_;
    EXPECT_EQ(read_file(work_ + "/pulled/" + store::shift_file_name), "2026-03-10\n");

    set_clock(day2, 600);
    server::Desk p(shop(), "desk P");
    p.start();
    EXPECT_EQ(store::date_text(store::shift_date()), "2026-03-10");
    EXPECT_EQ(store::minute_of_shift(), 2040);

    fs::create_directories(work_ + "/archive-here");
    ASSERT_EQ(data("close-day --server " + uri + " " + work_ + "/archive-here"), 0) << output_;
    EXPECT_EQ(admin_sql("SELECT day FROM shift"), "NULL");
    EXPECT_EQ(admin_sql("SELECT count(*) FROM zakaz"), "0");
    ASSERT_EQ(data("pull " + uri + " " + work_ + "/pulled"), 0) << output_;
    EXPECT_FALSE(fs::exists(work_ + "/pulled/" + store::shift_file_name));

    // The running desk learns of the close from the log: its shift is today's.
    ASSERT_EQ(p.catch_up().outcome, Outcome::committed);
    EXPECT_EQ(store::zakaz_count(), 0u);
    EXPECT_EQ(store::date_text(store::shift_date()), "2026-03-11");
    EXPECT_EQ(store::minute_of_shift(), 600);

    // Desk Q, a day ahead, is running when P takes the first order: Q
    // learns the new shift from P's entry.
    const pid_t q = desk_process([this]() -> std::string {
        set_clock(day3, 100);
        server::Desk d(shop(), "desk Q");
        d.start();
        mark("q-ready");
        wait_for("p-ordered");
        int applied = 0;
        d.catch_up(&applied);
        if (applied != 1) return "applied " + std::to_string(applied) + " entries, not 1";
        if (store::date_text(store::shift_date()) != "2026-03-11")
            return "shift " + store::date_text(store::shift_date());
        return store::minute_of_shift() == 1540
                   ? ""
                   : "minute " + std::to_string(store::minute_of_shift());
    });
    wait_for("q-ready");
    const server::Desk::Result r = p.commit("order", order_in(20));
    ASSERT_EQ(r.outcome, Outcome::committed) << r.message;
    mark("p-ordered");
    EXPECT_EQ(wait(q), "");
    EXPECT_EQ(admin_sql("SELECT day FROM shift"), "2026-03-11");
    EXPECT_EQ(admin_sql("SELECT delivery_at FROM zakaz"), "620");
    ASSERT_EQ(data("pull " + uri + " " + work_ + "/pulled"), 0) << output_;
    EXPECT_EQ(read_file(work_ + "/pulled/" + store::shift_file_name), "2026-03-11\n");
}

TEST_F(ShiftTest, AShopOfVersionTwoWithOrdersGetsADateAndTheDeskRoleOnlyReadsAndSetsIt) {
    // A shop pushed without a shift record, then taken back to version 2.
    push(shop(), 2, 3);
    EXPECT_EQ(admin_sql("SELECT day FROM shift"), "NULL");
    ASSERT_EQ(admin_sql("DROP TABLE shift"), "");
    ASSERT_EQ(admin_sql("UPDATE schema_version SET version = 2"), "");
    const std::string desk = "desk_of_" + schema_;
    ASSERT_EQ(sql(admin_.get(), "CREATE ROLE " + desk + " LOGIN IN ROLE molvaran_desk"), "");

    set_clock(day2, 480);
    {
        server::Desk d(shop(desk), "desk D");
        try {
            d.start();
            ADD_FAILURE() << "a desk without DDL rights migrated the shop";
        } catch (const server::Error& e) {
            EXPECT_NE(std::string(e.what()).find("by the schema's owner"), std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(admin_sql("SELECT version FROM schema_version"), "2");
    {
        // The owner's desk migrates; the orders held get today's date.
        server::Desk o(shop(), "desk O");
        o.start();
        EXPECT_EQ(store::date_text(store::shift_date()), "2026-03-11");
    }
    EXPECT_EQ(admin_sql("SELECT version FROM schema_version"),
              std::to_string(server::schema_version));
    EXPECT_EQ(admin_sql("SELECT day FROM shift"), "2026-03-11");

    // A desk the day after takes that date.
    set_clock(day3, 480);
    {
        server::Desk d(shop(desk), "desk D");
        d.start();
        EXPECT_EQ(store::date_text(store::shift_date()), "2026-03-11");
        EXPECT_EQ(store::minute_of_shift(), 1440 + 480);
    }

    servertest::Conn c = servertest::connect(shop(desk));
    ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    EXPECT_EQ(sql(c.get(), "SELECT day FROM shift"), "2026-03-11");
    EXPECT_EQ(sql(c.get(), "UPDATE shift SET day = NULL"), "");
    EXPECT_EQ(sql(c.get(), "UPDATE shift SET day = '2026-03-12'"), "");
    for (const char* forbidden : {
             "INSERT INTO shift (one, day) VALUES (false, NULL)",
             "DELETE FROM shift",
             "UPDATE shift SET one = false",
             "TRUNCATE shift",
             "ALTER TABLE shift ADD COLUMN x integer",
             "DROP TABLE shift",
             "CREATE TABLE shift2 (day date)",
         }) {
        EXPECT_EQ(sql(c.get(), forbidden).rfind("ERROR 42", 0), 0u) << forbidden;
    }
    // One row, holding a date of the calendar the program reads.
    EXPECT_EQ(admin_sql("SELECT count(*) FROM shift"), "1");
    EXPECT_EQ(admin_sql("INSERT INTO shift (day) VALUES (NULL)").rfind("ERROR 23", 0), 0u);
    EXPECT_EQ(admin_sql("UPDATE shift SET day = '1969-12-31'"), "ERROR 23514");
}

}  // namespace
