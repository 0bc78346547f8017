// The operator's desk at 10^5 and 10^6 orders with three order lines each,
// 100 vehicles, 1000 goods and 10 pizzerias, the orders view shown, handler
// and grid together (pending Qt events processed):
//
//   BM_FindNothing      Ctrl+F, a text found nowhere, Enter: every cell of
//                       the view is looked at. Budget 20 ms at 10^5 orders,
//                       150 ms at 10^6, for each of the texts.
//   BM_LoadOrdersShown  "загрузить" with the orders view shown, the files
//                       holding what the tables hold; the view still shows
//                       its filling afterwards. Budget 20 ms at 10^5, 150 ms
//                       at 10^6.
//   BM_LoadChangedOrders  the same after an order was appended in memory
//                       only, so that the orders are read again while the
//                       view keeps showing its filling; no budget.
//   BM_RefillOrders     the orders view filled again while it is shown, as a
//                       press on its selected radio button does. Budget 60 ms
//                       at 10^6.
//
// A benchmark over its budget ends with an error (medians of a fixed number
// of runs). The data files go to an empty temporary directory.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/forms_bench.h"
#include "bench/support/shop.h"
#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/mainUnit.h"
#include "store/records.h"
#include "store/tables.h"

namespace {

using bench_support::median_ms;
using bench_support::put;
using bench_support::timed_ms;

// The shop of bench/make_shop.cpp, in the tables.
void make_tables(std::uint32_t orders) {
    store::release_all();
    bench_support::startup_shop(orders).into_tables();
}

// The shop in the tables and in the files, loaded as at the start, and the
// orders view shown.
std::uint32_t shop_orders = 0;
void shop(std::uint32_t orders) {
    if (shop_orders != orders) {
        make_tables(orders);
        store::save_all();
        shop_orders = orders;
    }
    mainF->loadBClick(mainF);
    mainF->zakazRB->SetChecked(true);
    mainF->zakazRBClick(mainF);
    mainF->SG->SetCurrent(0, 1);
    QApplication::processEvents();
}

void check_budget(benchmark::State& state, double median, double limit) {
    state.counters["median_ms"] = median;
    if (limit <= 0 || median <= limit) return;
    const std::string why = "median " + std::to_string(median) + " ms is over the budget of " +
                            std::to_string(limit) + " ms";
    state.SkipWithError(why.c_str());
}

double budget(std::int64_t orders, double at_10_5, double at_10_6) {
    return orders <= 100000 ? at_10_5 : at_10_6;
}

// Texts found nowhere: words, and digits that pass for every number.
const char* const nowhere[] = {"нет такого", "Petrov", "1234567890", "[пицца]Пицца7:9"};

void BM_FindNothing(benchmark::State& state) {
    const auto orders = static_cast<std::uint32_t>(state.range(0));
    const std::string text = nowhere[state.range(1)];
    shop(orders);
    mainF->findShortcut(mainF);
    mainF->findLE->SetText(text);
    std::vector<double> times;
    bool found = false;
    for (auto _ : state) {
        times.push_back(timed_ms([&] {
            char key = 13;
            mainF->findLEKeyPress(mainF->findLE, key);
            QApplication::processEvents();
        }));
        found = found || mainF->SG->Row() != 1 || mainF->SG->Col() != 0;
    }
    char escape = 27;
    mainF->findLEKeyPress(mainF->findLE, escape);
    if (found) state.SkipWithError("the text was found");
    state.SetLabel(text);
    check_budget(state, median_ms(times), budget(orders, 20, 150));
}
BENCHMARK(BM_FindNothing)
    ->ArgsProduct({{100000, 1000000}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

void BM_LoadOrdersShown(benchmark::State& state) {
    const auto orders = static_cast<std::uint32_t>(state.range(0));
    std::vector<double> times;
    bool kept = true;
    for (auto _ : state) {
        state.PauseTiming();
        shop(orders);
        const std::string last = mainF->SG->Cells(1, static_cast<int>(orders));
        state.ResumeTiming();
        times.push_back(timed_ms([] {
            mainF->loadBClick(mainF);
            QApplication::processEvents();
        }));
        kept = kept && mainF->SG->Cells(1, static_cast<int>(orders)) == last;
    }
    if (!kept) state.SkipWithError("the view lost its filling");
    check_budget(state, median_ms(times), budget(orders, 20, 150));
}
BENCHMARK(BM_LoadOrdersShown)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_LoadChangedOrders(benchmark::State& state) {
    const auto orders = static_cast<std::uint32_t>(state.range(0));
    std::vector<double> times;
    bool kept = true;
    for (auto _ : state) {
        state.PauseTiming();
        shop(orders);
        store::zakaz extra = store::zeroed<store::zakaz>();
        put(extra.customer, "Новый");
        store::append(store::zakazs, extra);
        const std::string last = mainF->SG->Cells(1, static_cast<int>(orders));
        state.ResumeTiming();
        times.push_back(timed_ms([] {
            mainF->loadBClick(mainF);
            QApplication::processEvents();
        }));
        kept = kept && mainF->SG->Cells(1, static_cast<int>(orders)) == last &&
               store::zakaz_count() == orders;
    }
    if (!kept) state.SkipWithError("the view lost its filling, or the load did not load");
    check_budget(state, median_ms(times), 0);
}
BENCHMARK(BM_LoadChangedOrders)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_RefillOrders(benchmark::State& state) {
    const auto orders = static_cast<std::uint32_t>(state.range(0));
    shop(orders);
    std::vector<double> times;
    for (auto _ : state) {
        times.push_back(timed_ms([] {
            mainF->zakazRBMouseDown(mainF->zakazRB, ui::TMouseButton::mbLeft, {}, 1, 1);
            QApplication::processEvents();
        }));
    }
    if (mainF->SG->RowCount() != static_cast<int>(orders) + 1) state.SkipWithError("wrong rows");
    check_budget(state, median_ms(times), budget(orders, 0, 60));
}
BENCHMARK(BM_RefillOrders)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return bench_support::run_with_forms(argc, argv, "desk"); }
