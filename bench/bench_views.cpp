// Filling the orders view and the vehicles view of the main window, handler
// and grid together (pending Qt events processed), at 10^4 and 10^5 orders
// with three order lines each, 100 vehicles, 1000 goods and 10 pizzerias:
//
//   BM_OrdersView          budget 40 ms at 10^5 orders, and 10^5 orders
//                          costing at most 12 times 10^4.
//   BM_VehiclesView        budget 20 ms at 10^5 orders.
//   BM_OrdersThenVehicles  the orders view, then the vehicles view, which
//                          shrinks the grid from 10^5 rows to 100 (and the
//                          next orders view grows it again); budget 50 ms.
//   BM_ClickHugeCell       a click on the composition cell of one order of
//                          3 * 10^5 and of 2 * 10^6 order lines (10^7 and
//                          more characters), which puts the drawn part of the
//                          cell into the editor box, and the window drawn;
//                          budget 25 ms at either size.
//
// A benchmark over its budget ends with an error (medians of a fixed number
// of runs; the first run of a size also grows the grid).
//
// The main window is shown as in the program; the data files are looked for
// in an empty temporary directory, so the start finds none.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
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
#include "store/tables.h"

namespace {

using bench_support::median_ms;
using bench_support::put;
using bench_support::timed_ms;

constexpr std::uint32_t vehicles = 100;
constexpr std::uint32_t goods = 1000;
constexpr std::uint32_t pizzerias = 10;
constexpr int lines_per_order = 3;

// Tables of `orders` orders, filled in place. A small linear congruential
// generator keeps the data the same from run to run.
void make_tables(std::uint32_t orders) {
    store::release_all();
    bench_support::Lcg next;
    auto ms = bench_support::vehicles(next, vehicles);
    auto ps = bench_support::pizzerias(pizzerias);
    decltype(store::tovars)::storage_type ts;
    ts.assign(goods, store::zeroed<store::tovar>());
    for (std::uint32_t i = 0; i < goods; ++i) {
        ts[i].type = static_cast<store::int8>(next(2) ? store::GoodsType::side_dish
                                                      : store::GoodsType::pizza);
        put(ts[i].short_name, "Пицца" + std::to_string(i));
    }
    decltype(store::zakazs)::storage_type zs;
    zs.assign(orders, store::zeroed<store::zakaz>());
    for (std::uint32_t i = 0; i < orders; ++i) {
        put(zs[i].customer, "Иванов Пётр " + std::to_string(i));
        put(zs[i].phone, "+7 900 " + std::to_string(1000000 + i));
        zs[i].mashine = static_cast<std::int32_t>(next(vehicles));
        zs[i].pizzeria = static_cast<std::int32_t>(next(pizzerias));
        zs[i].delivery_at = static_cast<std::int32_t>(600 + next(240));
        zs[i].price = 100 + next(5000);
    }
    // Lines stand in submission order: the lines of an order come just
    // before the next order's.
    decltype(store::zakaz_tovars)::storage_type ls;
    ls.assign(static_cast<std::size_t>(orders) * lines_per_order,
              store::zeroed<store::zakaz_tovar>());
    for (std::size_t k = 0; k < ls.size(); ++k) {
        const auto t = next(goods);
        ls[k].item = ts[t];
        ls[k].tovar = static_cast<std::int32_t>(t);
        ls[k].zakaz = static_cast<std::int32_t>(k / lines_per_order);
        ls[k].count = static_cast<std::int32_t>(1 + next(12));
    }
    store::replace_records(store::mashines, std::move(ms));
    store::replace_records(store::pizzerias, std::move(ps));
    store::replace_records(store::tovars, std::move(ts));
    store::replace_records(store::zakazs, std::move(zs));
    store::replace_records(store::zakaz_tovars, std::move(ls));
}

void fill(ui::TRadioButton* rb, void (TmainF::*view)(ui::TObject*)) {
    rb->SetChecked(true);
    (mainF->*view)(rb);
    QApplication::processEvents();
}

// Ends the benchmark with an error when the median is over `limit` ms.
void check_budget(benchmark::State& state, double median, double limit) {
    state.counters["median_ms"] = median;
    if (median <= limit) return;
    const std::string why = "median " + std::to_string(median) + " ms is over the budget of " +
                            std::to_string(limit) + " ms";
    state.SkipWithError(why.c_str());
}

double orders_view_at_10000_ms = 0;  // for the ratio of the larger size

void BM_OrdersView(benchmark::State& state) {
    make_tables(static_cast<std::uint32_t>(state.range(0)));
    std::vector<double> times;
    for (auto _ : state) {
        times.push_back(timed_ms([] { fill(mainF->zakazRB, &TmainF::zakazRBClick); }));
    }
    if (mainF->SG->RowCount() != state.range(0) + 1) state.SkipWithError("wrong row count");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    const double median = median_ms(times);
    if (state.range(0) == 10000) {
        orders_view_at_10000_ms = median;
        state.counters["median_ms"] = median;
        return;
    }
    if (orders_view_at_10000_ms > 0) {
        state.counters["ratio"] = median / orders_view_at_10000_ms;
        if (median > 12 * orders_view_at_10000_ms) {
            state.SkipWithError("10^5 orders cost more than 12 times 10^4");
        }
    }
    check_budget(state, median, 40);
}
BENCHMARK(BM_OrdersView)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_VehiclesView(benchmark::State& state) {
    make_tables(static_cast<std::uint32_t>(state.range(0)));
    std::vector<double> times;
    for (auto _ : state) {
        times.push_back(timed_ms([] { fill(mainF->machineRB, &TmainF::machineRBClick); }));
    }
    if (mainF->SG->RowCount() != static_cast<int>(vehicles) + 1) {
        state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    check_budget(state, median_ms(times), 20);
}
BENCHMARK(BM_VehiclesView)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_OrdersThenVehicles(benchmark::State& state) {
    make_tables(static_cast<std::uint32_t>(state.range(0)));
    std::vector<double> times;
    for (auto _ : state) {
        times.push_back(timed_ms([] {
            fill(mainF->zakazRB, &TmainF::zakazRBClick);
            fill(mainF->machineRB, &TmainF::machineRBClick);
        }));
    }
    if (mainF->SG->RowCount() != static_cast<int>(vehicles) + 1) {
        state.SkipWithError("wrong row count");
    }
    check_budget(state, median_ms(times), 50);
}
BENCHMARK(BM_OrdersThenVehicles)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);

// One order of `lines` order lines of a goods item of a ten-byte name, and
// one order of none.
void make_huge_order(std::uint32_t lines) {
    store::release_all();
    decltype(store::tovars)::storage_type ts;
    ts.assign(1, store::zeroed<store::tovar>());
    ts[0].type = 1;
    put(ts[0].short_name, "Маргарита1");
    decltype(store::zakazs)::storage_type zs;
    zs.assign(2, store::zeroed<store::zakaz>());
    decltype(store::zakaz_tovars)::storage_type ls;
    ls.assign(lines, store::zeroed<store::zakaz_tovar>());
    for (store::zakaz_tovar& line : ls) {
        line.item = ts[0];
        line.count = 12;
    }
    store::replace_records(store::tovars, std::move(ts));
    store::replace_records(store::zakazs, std::move(zs));
    store::replace_records(store::zakaz_tovars, std::move(ls));
}

void BM_ClickHugeCell(benchmark::State& state) {
    make_huge_order(static_cast<std::uint32_t>(state.range(0)));
    fill(mainF->zakazRB, &TmainF::zakazRBClick);
    mainF->Widget()->show();
    std::vector<double> times;
    for (auto _ : state) {
        // Away from the cell first, so that every click puts it in the box.
        mainF->SG->GoToCell(1, 2);
        times.push_back(timed_ms([] {
            mainF->SG->GoToCell(4, 1);
            benchmark::DoNotOptimize(mainF->Widget()->grab());
        }));
    }
    if (mainF->editLE->Text().size() > std::size_t{4} * 4097)
        state.SkipWithError("the box took the whole cell");
    check_budget(state, median_ms(times), 25);
}
BENCHMARK(BM_ClickHugeCell)
    ->Arg(300000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return bench_support::run_with_forms(argc, argv, "views"); }
