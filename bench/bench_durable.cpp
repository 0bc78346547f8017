// An accepted order made durable (its lines and the order appended to the
// ends of their files under the journal, each file synced) beside save_all
// of the same shop and beside one bare fdatasync of a 4 KiB append to a
// file of its own, alternately in one run: 10^5 orders, 3 * 10^5 order
// lines, a few dozen records of each other kind, on the disk of the system's
// temporary directory. Targets: the order in at most 10 ms, at least 10
// times quicker than save_all, and at most 2.5 times the bare append with
// its sync (the order waits for the disk twice: the journal, then both
// files at once). The figures are medians of many rounds; a run over budget
// ends in an error.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/journal.h"
#include "store/tables.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t orders = 100000;
constexpr std::size_t lines_per_order = 3;

template <class R>
void fill(store::Table<R>& table, std::size_t n, std::mt19937& rng) {
    store::remove_where(table, [](const R&) { return true; });
    R r = store::zeroed<R>();
    auto* bytes = reinterpret_cast<unsigned char*>(&r);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t b = 0; b < sizeof r; ++b)
            bytes[b] = static_cast<unsigned char>(rng() >> 24);
        if constexpr (std::is_same_v<R, store::zakaz_tovar>)
            r.zakaz = static_cast<int>(i / lines_per_order);
        store::append(table, r);
    }
}

// The shop the benchmarks begin with, of random records: 60 goods, 12
// pizzerias, 20 vehicles, `orders` orders, 80 products and `lines` order
// lines.
void fill_shop(std::mt19937& rng, std::size_t lines) {
    fill(store::tovars, 60, rng);
    fill(store::pizzerias, 12, rng);
    fill(store::mashines, 20, rng);
    fill(store::zakazs, orders, rng);
    fill(store::products, 80, rng);
    fill(store::zakaz_tovars, lines, rng);
}

// A fresh directory under the system's temporary directory, the current
// one while it lasts; at its end the tables are released, the directory
// before is the current one again, and this one is removed.
class ScratchDir {
public:
    explicit ScratchDir(const char* stem) {
        std::string templ = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
        if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
        dir_ = templ;
        fs::current_path(dir_);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        store::release_all();
        std::error_code ec;
        fs::current_path(home_, ec);
        fs::remove_all(dir_, ec);
    }

private:
    fs::path home_ = fs::current_path();
    fs::path dir_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// 4 KiB appended to the end of an open file, then fdatasync: what one wait
// for this disk costs.
double bare_append_ms(int fd) {
    static const std::vector<char> block(4096, 'b');
    const auto t0 = Clock::now();
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()) ||
        ::fdatasync(fd) != 0) {
        throw std::runtime_error("bare append");
    }
    return ms_since(t0);
}

void BM_AcceptedOrderBesideSaveAll(benchmark::State& state) {
    const ScratchDir scratch("molvaran-bench-durable");

    std::mt19937 rng(11);
    fill_shop(rng, orders * lines_per_order);
    store::save_all();
    store::load_all();  // as the program starts: tables that match their files

    auto order = store::zeroed<store::zakaz>();
    std::vector<store::zakaz_tovar> lines(lines_per_order, store::zeroed<store::zakaz_tovar>());
    std::vector<double> accept_ms, save_ms, bare_ms;
    const int bare = ::open("bare.out", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (bare < 0) throw std::runtime_error("bare.out");
    bool all_durable = true;
    for (auto _ : state) {
        for (auto& l : lines) l.zakaz = static_cast<int>(store::zakaz_count());
        bare_ms.push_back(bare_append_ms(bare));
        const auto t0 = Clock::now();
        all_durable = store::append_order(order, lines) && all_durable;
        accept_ms.push_back(ms_since(t0));
        if (accept_ms.size() % 8 == 0) {
            const auto t1 = Clock::now();
            store::save_all();
            save_ms.push_back(ms_since(t1));
        }
    }
    if (save_ms.empty()) {
        const auto t1 = Clock::now();
        store::save_all();
        save_ms.push_back(ms_since(t1));
    }

    ::close(bare);
    const double accept = median(accept_ms);
    const double save = median(save_ms);
    const double sync = median(bare_ms);
    state.counters["accept_ms"] = accept;
    state.counters["save_all_ms"] = save;
    state.counters["ratio"] = save / accept;
    state.counters["bare_sync_ms"] = sync;
    state.counters["syncs"] = accept / sync;
    std::string missed;
    if (!all_durable) missed += "; an order did not reach the disk";
    if (!store::read_journal().empty()) missed += "; the journal was left with a record";
    if (accept > 10.0) missed += "; the accept is over 10 ms";
    if (accept / sync > 2.5) missed += "; the accept is over 2.5 bare appends with fdatasync";
    if (save / accept < 10.0) missed += "; save_all is not 10 times the accept";
    if (!missed.empty()) {
        const std::string figures = "median accept " + std::to_string(accept) +
                                    " ms, bare 4 KiB append with fdatasync " +
                                    std::to_string(sync) + " ms (" + std::to_string(accept / sync) +
                                    " times), save_all " + std::to_string(save) + " ms";
        state.SkipWithError((figures + missed).c_str());
    }
}

BENCHMARK(BM_AcceptedOrderBesideSaveAll)->Iterations(200)->Unit(benchmark::kMillisecond);

// An accepted order changed in place (change_order) beside an accepted
// order made durable, in one run on the same shop of 10^5 orders: a change
// of an order in the middle of the tables from three lines to four, one
// that keeps its three lines, one of a recent order (among the last
// hundred) from three lines to two, and one of an early order (among the
// first hundred) from three lines to two, whose freed place is filled from
// the end of the table. Target: each median at most three times the
// accept's.
void BM_ChangeBesideAccept(benchmark::State& state) {
    const ScratchDir scratch("molvaran-bench-change");

    std::mt19937 rng(12);
    fill_shop(rng, orders * lines_per_order);
    store::save_all();
    store::load_all();

    const auto lines_of = [](std::int32_t k, std::size_t n) {
        std::vector<store::zakaz_tovar> lines(n, store::zeroed<store::zakaz_tovar>());
        for (auto& l : lines) l.zakaz = k;
        return lines;
    };
    const auto order = store::zeroed<store::zakaz>();
    std::vector<double> accept_ms, grow_ms, same_ms, recent_ms, early_ms;
    bool all_durable = true;
    const auto timed = [&](std::vector<double>& into, auto&& f) {
        const auto t0 = Clock::now();
        all_durable = f() && all_durable;
        into.push_back(ms_since(t0));
    };
    std::int32_t round = 0;
    for (auto _ : state) {
        const auto n = static_cast<std::int32_t>(store::zakaz_count());
        timed(accept_ms, [&] { return store::append_order(order, lines_of(n, lines_per_order)); });
        // Each order once, so that every change finds three lines to replace.
        const std::int32_t middle = static_cast<std::int32_t>(orders / 2) + 2 * round;
        timed(grow_ms, [&] { return store::change_order(middle, order, lines_of(middle, 4)); });
        timed(same_ms,
              [&] { return store::change_order(middle + 1, order, lines_of(middle + 1, 3)); });
        const std::int32_t recent = n - 1 - (round % 100);
        timed(recent_ms, [&] {
            return store::change_order(recent, order, lines_of(recent, lines_per_order - 1));
        });
        timed(early_ms, [&] { return store::change_order(round, order, lines_of(round, 2)); });
        // The recent order back to three lines, untimed, for the next round.
        store::change_order(recent, order, lines_of(recent, lines_per_order));
        ++round;
    }

    const double accept = median(accept_ms);
    const double worst =
        std::max({median(grow_ms), median(same_ms), median(recent_ms), median(early_ms)});
    state.counters["accept_ms"] = accept;
    state.counters["grow_ms"] = median(grow_ms);
    state.counters["same_ms"] = median(same_ms);
    state.counters["recent_fewer_ms"] = median(recent_ms);
    state.counters["early_fewer_ms"] = median(early_ms);
    state.counters["ratio"] = worst / accept;
    if (!all_durable) {
        state.SkipWithError("a change did not reach the disk");
    } else if (!store::read_journal().empty()) {
        state.SkipWithError("the journal was left with a record");
    } else if (worst > 3 * accept) {
        state.SkipWithError(
            ("a change takes " + std::to_string(worst / accept) + " times the accept, more than 3")
                .c_str());
    }
}

BENCHMARK(BM_ChangeBesideAccept)->Iterations(100)->Unit(benchmark::kMillisecond);

// An early order that loses a line while the last lines of the table are
// not whole orders: 10^5 orders whose last two thousand lines are the later
// lines of a thousand orders in the middle. The line at the end fills the
// freed place and the lines of its order before it each move up along that
// order's places. Each round an accepted order (timed) puts a whole order
// at the end, and one of the thousand grown by a line (untimed) puts one of
// its lines after it again, before the change (timed). Target: the change's
// median at most three times the accept's.
void BM_ChangeBesideLinesStandingApart(benchmark::State& state) {
    const ScratchDir scratch("molvaran-bench-apart");

    std::mt19937 rng(13);
    fill_shop(rng, 0);
    constexpr std::size_t band_first = orders / 2, band = 1000;
    std::vector<store::zakaz_tovar> later;
    for (std::size_t i = 0; i < orders; ++i) {
        for (std::size_t j = 0; j < lines_per_order; ++j) {
            auto line = store::zeroed<store::zakaz_tovar>();
            line.count = static_cast<std::int32_t>(rng());
            line.zakaz = static_cast<std::int32_t>(i);
            if (j > 0 && i >= band_first && i < band_first + band) {
                later.push_back(line);
            } else {
                store::append(store::zakaz_tovars, line);
            }
        }
    }
    for (const auto& line : later) store::append(store::zakaz_tovars, line);
    store::save_all();
    store::load_all();

    const auto lines_of = [](std::int32_t k, std::size_t n) {
        std::vector<store::zakaz_tovar> lines(n, store::zeroed<store::zakaz_tovar>());
        for (auto& l : lines) l.zakaz = k;
        return lines;
    };
    const auto order = store::zeroed<store::zakaz>();
    std::vector<double> change_ms, accept_ms;
    bool all_durable = true;
    std::int32_t round = 0;
    for (auto _ : state) {
        const auto n = static_cast<std::int32_t>(store::zakaz_count());
        auto t0 = Clock::now();
        all_durable = store::append_order(order, lines_of(n, lines_per_order)) && all_durable;
        accept_ms.push_back(ms_since(t0));
        const auto apart = static_cast<std::int32_t>(band_first) + round;
        all_durable = store::change_order(apart, order, lines_of(apart, 4)) && all_durable;
        t0 = Clock::now();
        all_durable = store::change_order(round, order, lines_of(round, 2)) && all_durable;
        change_ms.push_back(ms_since(t0));
        ++round;
    }
    state.counters["accept_ms"] = median(accept_ms);
    state.counters["change_ms"] = median(change_ms);
    state.counters["ratio"] = median(change_ms) / median(accept_ms);
    if (!all_durable) {
        state.SkipWithError("a change did not reach the disk");
    } else if (median(change_ms) > 3 * median(accept_ms)) {
        state.SkipWithError(("a change takes " +
                             std::to_string(median(change_ms) / median(accept_ms)) +
                             " times the accept, more than 3")
                                .c_str());
    }
}

BENCHMARK(BM_ChangeBesideLinesStandingApart)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
