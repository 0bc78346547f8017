// A desk on a shop held by a local PostgreSQL server (a scratch one in a
// temporary directory, on its Unix socket), at 10^5 orders with 3 * 10^5
// order lines and 100 vehicles: a submission's round trip (the shop's lock,
// the log's new entries, the vehicle search on current tables, the rows and
// the entry, commit), the application of 1000 entries written by another
// desk, and a desk's start (the whole shop from the server, or the desk's
// snapshot and the entries since) beside a start from the files. Each ends
// with an error when its median is over its budget. Skipped where no server
// can be started.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/shop.h"
#include "forms/orderRules.h"
#include "server/connection.h"
#include "server/desk.h"
#include "server/shop.h"
#include "store/tables.h"
#include "tests/support/pg_server.h"
#include "tests/support/records.h"

namespace {

using bench_support::median_ms;
using bench_support::timed_ms;

namespace fs = std::filesystem;

constexpr int orders = 100000;
constexpr int lines_per_order = 3;
constexpr int vehicles = 100;

struct Shop {
    std::unique_ptr<pgtest::Server> server;
    std::string conninfo, files;
    std::string why;
};

using testing_support::write_records;

Shop& shop() {
    static Shop s = [] {
        Shop r;
        r.server = std::make_unique<pgtest::Server>();
        if (!r.server->start_new()) {
            r.why = r.server->unavailable();
            return r;
        }
        r.files = r.server->directory() + "/files";
        fs::create_directories(r.files);
        std::vector<store::mashine> ms(vehicles, store::zeroed<store::mashine>());
        for (int i = 0; i < vehicles; ++i) {
            std::snprintf(ms[i].name, sizeof ms[i].name, "V%d", i);
            ms[i].delivery_time = 30;
        }
        std::vector<store::tovar> ts(100, store::zeroed<store::tovar>());
        for (auto& t : ts) {
            t.type = 1;
            std::strcpy(t.short_name, "Marg");
            t.price = 300;
            for (auto& p : t.products) p = -1;
        }
        std::vector<store::zakaz> zs(orders, store::zeroed<store::zakaz>());
        std::vector<store::zakaz_tovar> ls;
        for (int i = 0; i < orders; ++i) {
            std::snprintf(zs[i].customer, sizeof zs[i].customer, "customer %d", i);
            zs[i].mashine = i % vehicles;
            zs[i].delivery_at = i / vehicles * 31 - 40000;  // long past
            zs[i].prev_index = i - 1;
            for (int k = 0; k < lines_per_order; ++k) {
                store::zakaz_tovar l = store::zeroed<store::zakaz_tovar>();
                l.item = ts[k];
                l.count = 1;
                l.zakaz = i;
                l.tovar = k;
                ls.push_back(l);
            }
        }
        write_records(r.files + "/mashine.dat", ms);
        write_records(r.files + "/tovar.dat", ts);
        write_records(r.files + "/zakaz.dat", zs);
        write_records(r.files + "/zakaz_tovar.dat", ls);
        write_records(r.files + "/pizzeria.dat", std::vector<store::pizzeria>{});
        write_records(r.files + "/product.dat", std::vector<store::product>{});
        {
            server::Connection admin(r.server->conninfo());
            admin.exec("CREATE SCHEMA bench");
        }
        r.conninfo = r.server->conninfo() + " options='-csearch_path=bench'";
        server::Connection c(r.conninfo);
        std::ostringstream out, err;
        if (server::push_dir(r.files, c, out, err) != 0) r.why = err.str();
        return r;
    }();
    return s;
}

// One order through the desk: the first free vehicle at `due`.
bool submit(server::Desk& d, std::int32_t due, int n) {
    return d.commit("order", [&](server::Plan& plan) {
                const std::int32_t m = order_rules::find_free_mashine(
                    {store::mashines.begin(), store::mashines.end()},
                    {store::zakazs.begin(), store::zakazs.end()}, due);
                if (m < 0) return plan.refuse("no vehicle");
                const auto pos = static_cast<std::int32_t>(store::zakaz_count());
                store::zakaz z = store::zeroed<store::zakaz>();
                std::snprintf(z.customer, sizeof z.customer, "bench %d", n);
                z.mashine = m;
                z.delivery_at = due;
                z.prev_index = pos - 1;
                store::zakaz_tovar l = store::zeroed<store::zakaz_tovar>();
                l.item = store::tovars[0];
                l.count = 1;
                l.zakaz = pos;
                plan.order(z, {l}, store::no_details(), {});
            }).outcome == server::Desk::Outcome::committed;
}

// A benchmark over its budget ends with an error.
void check_budget(benchmark::State& state, const char* what, double median, double limit,
                  const std::string& beside = {}) {
    state.counters[std::string(what) + "_ms"] = median;
    if (median <= limit) return;
    const std::string why = std::string(what) + ": median " + std::to_string(median) +
                            " ms is over the budget of " + std::to_string(limit) + " ms" + beside;
    state.SkipWithError(why.c_str());
}

// Another desk, in a process of its own, submits `n` orders from `due` on.
bool other_desk_submits(const Shop& s, int n, std::int32_t due) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 0;
        try {
            server::Desk other(s.conninfo, "other desk");
            other.start();
            for (int i = 0; i < n; ++i)
                if (!submit(other, due + 2 * i, i)) status = 2;
        } catch (...) {
            status = 1;
        }
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Budget: 20 ms for a submission's round trip (median of 200).
void BM_Submission(benchmark::State& state) {
    Shop& s = shop();
    if (!s.why.empty()) return state.SkipWithError(s.why.c_str());
    server::Desk d(s.conninfo, "bench desk");
    d.start();
    // The first change also writes the details the pushed shop has none of.
    if (!submit(d, 599, -1)) return state.SkipWithError("no first order");
    std::vector<double> times;
    int n = 0;
    for (auto _ : state) {
        bool ok = false;
        times.push_back(timed_ms([&] { ok = submit(d, 600 + n % 600, n); }));
        if (!ok) state.SkipWithError("no vehicle free");
        ++n;
    }
    check_budget(state, "submission", median_ms(times), 20);
}
BENCHMARK(BM_Submission)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

// Budget: 50 ms to apply 1000 entries of another desk (median of 3).
void BM_Apply1000EntriesOfAnotherDesk(benchmark::State& state) {
    Shop& s = shop();
    if (!s.why.empty()) return state.SkipWithError(s.why.c_str());
    server::Desk d(s.conninfo, "bench desk");
    d.start();
    std::vector<double> times;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!other_desk_submits(s, 1000, 3000 + round * 2000))
            state.SkipWithError("other desk failed");
        ++round;
        state.ResumeTiming();
        int applied = 0;
        times.push_back(timed_ms([&] { d.catch_up(&applied); }));
        if (applied != 1000) state.SkipWithError("not 1000 entries applied");
    }
    check_budget(state, "apply", median_ms(times), 50);
}
BENCHMARK(BM_Apply1000EntriesOfAnotherDesk)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The store's tables emptied, their storage given back, as a program finds
// them when it starts.
void empty_tables() {
    store::for_each_table([](auto& t) {
        store::replace_records(t, typename std::remove_reference_t<decltype(t)>::storage_type());
    });
}

// A desk's start: from the files, from the server (the whole shop), and
// from the desk's snapshot with 100 entries of another desk since (medians
// of 7, with their ranges). A desk starts as a program does, with empty
// tables (the storage of the tables it replaces is not given back on its
// time); the files are loaded over the tables of the desk before, whose
// storage they reuse, as before. Budget: the start from the snapshot 3x the
// start from the files. The whole shop is stated beside the same 3x, not
// asserted: it moves some 90 MB through the server, which costs it a
// multiple of what reading the same records from a file does.
void BM_Start(benchmark::State& state) {
    Shop& s = shop();
    if (!s.why.empty()) return state.SkipWithError(s.why.c_str());
    const fs::path here = fs::current_path();
    const std::string snapshot = s.files + "/../bench.snapshot";
    std::vector<double> files, whole, warm;
    int round = 0;
    for (auto _ : state) {
        fs::current_path(s.files);
        files.push_back(timed_ms([] { store::load_all(); }));
        fs::current_path(here);
        state.PauseTiming();
        empty_tables();
        state.ResumeTiming();
        {
            server::Desk d(s.conninfo, "bench desk");
            whole.push_back(timed_ms([&] { d.start(); }));
        }
        {
            // The snapshot as a desk leaves it when it ends.
            server::Desk d(s.conninfo, "bench desk");
            d.set_snapshot(snapshot);
            d.start();
        }
        state.PauseTiming();
        if (!other_desk_submits(s, 100, 20000 + round * 300))
            state.SkipWithError("other desk failed");
        ++round;
        empty_tables();
        state.ResumeTiming();
        server::Desk d(s.conninfo, "bench desk");
        d.set_snapshot(snapshot);
        warm.push_back(timed_ms([&] { d.start(); }));
        benchmark::DoNotOptimize(store::zakaz_count());
    }
    const auto range = [](const char* what, const std::vector<double>& v) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return std::string(what) + " " + std::to_string(median_ms(v)) + " ms (" +
               std::to_string(*lo) + "-" + std::to_string(*hi) + ")";
    };
    const double budget = 3 * median_ms(files);
    state.counters["files_ms"] = median_ms(files);
    state.counters["whole_shop_ms"] = median_ms(whole);
    state.counters["whole_shop_x_files"] = median_ms(whole) / median_ms(files);
    state.counters["snapshot_x_files"] = median_ms(warm) / median_ms(files);
    state.SetLabel(range("files", files) + ", " + range("snapshot", warm) + ", " +
                   range("whole shop", whole) + "; 3x files " + std::to_string(budget) +
                   " ms: snapshot " + (median_ms(warm) <= budget ? "within" : "over") +
                   ", whole shop " + (median_ms(whole) <= budget ? "within" : "over"));
    check_budget(state, "snapshot", median_ms(warm), budget,
                 " (" + range("files", files) + ", " + range("the whole shop", whole) + ")");
}
BENCHMARK(BM_Start)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

}  // namespace

BENCHMARK_MAIN();
