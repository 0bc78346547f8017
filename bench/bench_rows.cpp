// The popular pizzas report and the delete button of the main window, handler
// and grid together (pending Qt events processed):
//
//   BM_PizzaReport   10^3 pizzas (and 10^3 side dishes), 3*10^5 order lines;
//                    budget 50 ms.
//   BM_DeleteOrder   the first of 10^5 orders with 3*10^5 order lines: the
//                    removal, the references that follow it and the orders
//                    view filled again; budget 50 ms.
//   BM_RemoveOrderOnly  the removal and the references of BM_DeleteOrder
//                    alone, without the view; no budget.
//   BM_DeleteAndSave deleteBClick as a whole (the above and save_all) against
//                    save_all alone on the same tables, each in a run of its own, at
//                    10^5 and 10^6 orders (three lines each); budget at 10^5
//                    100 ms, at 10^6 1.3 times save_all.
//
// A benchmark over its budget ends with an error. The data files go to an
// empty temporary directory.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench/support/forms_bench.h"
#include "bench/support/shop.h"
#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/mainUnit.h"
#include "forms/tovarUnit.h"
#include "forms/zakazUnit.h"
#include "store/records.h"
#include "store/references.h"
#include "store/tables.h"

namespace {

using bench_support::Lcg;
using bench_support::median_ms;
using bench_support::put;

using Clock = std::chrono::steady_clock;

// `goods` goods, alternately pizzas and side dishes, `lines` order lines
// naming random goods, spread over `orders` orders in submission order.
void make_tables(std::uint32_t goods, std::uint32_t orders, std::uint32_t lines) {
    store::release_all();
    Lcg next;
    auto ms = bench_support::vehicles(next, 100);
    auto ps = bench_support::pizzerias(10);
    decltype(store::tovars)::storage_type ts;
    ts.assign(goods, store::zeroed<store::tovar>());
    for (std::uint32_t i = 0; i < goods; ++i) {
        ts[i].type =
            static_cast<store::int8>(i % 2 ? store::GoodsType::side_dish : store::GoodsType::pizza);
        put(ts[i].name, "Пицца с грибами номер " + std::to_string(i));
        put(ts[i].short_name, "Пицца" + std::to_string(i));
        ts[i].price = static_cast<std::int32_t>(100 + next(900));
    }
    decltype(store::zakazs)::storage_type zs;
    zs.assign(orders, store::zeroed<store::zakaz>());
    for (std::uint32_t i = 0; i < orders; ++i) {
        put(zs[i].customer, "Иванов Пётр " + std::to_string(i));
        put(zs[i].phone, "+7 900 " + std::to_string(1000000 + i));
        zs[i].mashine = static_cast<std::int32_t>(next(100));
        zs[i].pizzeria = static_cast<std::int32_t>(next(10));
        zs[i].delivery_at = static_cast<std::int32_t>(600 + next(240));
        zs[i].price = 100 + next(5000);
    }
    decltype(store::zakaz_tovars)::storage_type ls;
    ls.assign(lines, store::zeroed<store::zakaz_tovar>());
    for (std::size_t k = 0; k < ls.size(); ++k) {
        const auto t = next(goods);
        ls[k].item = ts[t];
        ls[k].tovar = static_cast<std::int32_t>(t);
        ls[k].zakaz = orders ? static_cast<std::int32_t>(k * orders / lines) : 0;
        ls[k].count = static_cast<std::int32_t>(1 + next(12));
    }
    store::replace_records(store::mashines, std::move(ms));
    store::replace_records(store::pizzerias, std::move(ps));
    store::replace_records(store::tovars, std::move(ts));
    store::replace_records(store::zakazs, std::move(zs));
    store::replace_records(store::zakaz_tovars, std::move(ls));
}

// A copy of the tables a delete changes, to put back between runs.
struct Saved {
    decltype(store::zakazs)::storage_type zakazs = store::zakazs.rows();
    decltype(store::zakaz_tovars)::storage_type lines = store::zakaz_tovars.rows();
    void restore() const {
        store::replace_records(store::zakazs, std::span<const store::zakaz>(zakazs));
        store::replace_records(store::zakaz_tovars, std::span<const store::zakaz_tovar>(lines));
    }
};

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Ends the benchmark with an error when `value` is over `limit`.
void check_budget(benchmark::State& state, const char* what, double value, double limit) {
    if (value <= limit) return;
    const std::string why = std::string(what) + " " + std::to_string(value) +
                            " is over the budget of " + std::to_string(limit);
    state.SkipWithError(why.c_str());
}

void show_orders() {
    mainF->zakazRB->SetChecked(true);
    mainF->zakazRBClick(nullptr);
    QApplication::processEvents();
}

void BM_PizzaReport(benchmark::State& state) {
    make_tables(2000, 100000, 300000);
    mainF->prodRB->SetChecked(true);
    mainF->prodRBClick(nullptr);
    std::vector<double> times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        mainF->pizzaBClick(nullptr);
        QApplication::processEvents();
        times.push_back(ms_since(t0));
    }
    if (mainF->SG->RowCount() != 1001) state.SkipWithError("wrong row count");
    state.counters["median_ms"] = median_ms(times);
    check_budget(state, "median ms", median_ms(times), 50);
}
BENCHMARK(BM_PizzaReport)->Unit(benchmark::kMillisecond);

void BM_DeleteOrder(benchmark::State& state) {
    make_tables(1000, 100000, 300000);
    const Saved saved;
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        saved.restore();
        show_orders();
        mainF->SG->SetCurrent(0, 1);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        // As the delete button does, less its save: the view is let go
        // first, since it is filled anew straight after.
        mainF->SG->DropRowSource();
        if (store::remove_order(mainF->SG->Row() - 1)) mainF->zakazRBClick(nullptr);
        QApplication::processEvents();
        times.push_back(ms_since(t0));
    }
    if (store::zakaz_count() != 99999 || mainF->SG->RowCount() != 100000) {
        state.SkipWithError("nothing deleted");
    }
    state.counters["median_ms"] = median_ms(times);
    check_budget(state, "median ms", median_ms(times), 50);
}
BENCHMARK(BM_DeleteOrder)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RemoveOrderOnly(benchmark::State& state) {
    make_tables(1000, 100000, 300000);
    const Saved saved;
    for (auto _ : state) {
        state.PauseTiming();
        saved.restore();
        state.ResumeTiming();
        store::remove_order(0);
    }
}
BENCHMARK(BM_RemoveOrderOnly)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DeleteAndSave(benchmark::State& state) {
    const auto orders = static_cast<std::uint32_t>(state.range(0));
    make_tables(1000, orders, 3 * orders);
    show_orders();
    mainF->SG->SetCurrent(0, 1);
    // Save after save, then delete after delete, as the operator meets them,
    // each run after one unmeasured action. A save right before each delete
    // shared with it the page cache quickly had, one way or the other by
    // chance; the first action of a run meets memory not handed out before.
    const auto runs = static_cast<std::size_t>(state.max_iterations);
    std::vector<double> deletes, saves;
    store::save_all();
    for (std::size_t i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        store::save_all();
        saves.push_back(ms_since(t0));
    }
    mainF->deleteBClick(nullptr);
    QApplication::processEvents();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        mainF->deleteBClick(nullptr);
        QApplication::processEvents();
        deletes.push_back(ms_since(t0));
    }
    if (store::zakaz_count() != orders - 1 - runs) state.SkipWithError("not one order a delete");
    const double ratio = median_ms(deletes) / median_ms(saves);
    state.counters["delete_ms"] = median_ms(deletes);
    state.counters["save_all_ms"] = median_ms(saves);
    state.counters["ratio"] = ratio;
    const std::string what = "deleteBClick " + std::to_string(median_ms(deletes)) +
                             " ms / save_all " + std::to_string(median_ms(saves)) + " ms =";
    if (orders > 100000) {
        check_budget(state, what.c_str(), ratio, 1.3);
    } else {
        check_budget(state, "deleteBClick ms", median_ms(deletes), 100);
    }
    store::release_all();
}
BENCHMARK(BM_DeleteAndSave)->Unit(benchmark::kMillisecond)->Arg(100000)->Iterations(20);
BENCHMARK(BM_DeleteAndSave)->Unit(benchmark::kMillisecond)->Arg(1000000)->Iterations(9);

}  // namespace

int main(int argc, char** argv) { return bench_support::run_with_forms(argc, argv, "rows"); }
