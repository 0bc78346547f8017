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
#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/mainUnit.h"
#include "store/records.h"
#include "store/tables.h"

namespace {

template <std::size_t N>
void put(char (&area)[N], const std::string& utf8) {
    codec::set_text(area, codec::utf8_to_cp1251(utf8));
}

// The shop of bench/make_shop.cpp, in the tables.
void make_tables(std::uint32_t orders) {
    store::release_all();
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    decltype(store::mashines)::storage_type ms;
    ms.assign(100, store::zeroed<store::mashine>());
    for (std::uint32_t i = 0; i < ms.size(); ++i) {
        put(ms[i].name, "Газ" + std::to_string(i));
        ms[i].delivery_time = static_cast<std::int32_t>(10 + next(50));
    }
    decltype(store::pizzerias)::storage_type ps;
    ps.assign(10, store::zeroed<store::pizzeria>());
    for (std::uint32_t i = 0; i < ps.size(); ++i) put(ps[i].short_name, "Пиц" + std::to_string(i));
    decltype(store::tovars)::storage_type ts;
    ts.assign(1000, store::zeroed<store::tovar>());
    for (std::uint32_t i = 0; i < ts.size(); ++i) {
        ts[i].type = static_cast<store::int8>(1 + next(2));
        ts[i].price = static_cast<std::int32_t>(100 + next(900));
        put(ts[i].short_name, "Пицца" + std::to_string(i));
        for (int& p : ts[i].products) p = -1;
    }
    decltype(store::zakazs)::storage_type zs;
    zs.assign(orders, store::zeroed<store::zakaz>());
    decltype(store::zakaz_tovars)::storage_type ls;
    ls.assign(std::size_t{orders} * 3, store::zeroed<store::zakaz_tovar>());
    for (std::uint32_t i = 0; i < orders; ++i) {
        put(zs[i].customer, "Иванов Пётр " + std::to_string(i));
        put(zs[i].phone, "+7 900 " + std::to_string(1000000 + i));
        zs[i].pizzeria = static_cast<std::int32_t>(next(10));
        zs[i].mashine = static_cast<std::int32_t>(next(100));
        zs[i].delivery_at = static_cast<std::int32_t>(next(1440));
        zs[i].price = next(5000);
        for (int k = 0; k < 3; ++k) {
            auto& l = ls[std::size_t{i} * 3 + static_cast<std::size_t>(k)];
            l.tovar = static_cast<std::int32_t>(next(1000));
            l.item = ts[static_cast<std::size_t>(l.tovar)];
            l.count = static_cast<std::int32_t>(1 + next(5));
            l.zakaz = static_cast<std::int32_t>(i);
        }
    }
    store::replace_records(store::mashines, std::move(ms));
    store::replace_records(store::pizzerias, std::move(ps));
    store::replace_records(store::tovars, std::move(ts));
    store::replace_records(store::zakazs, std::move(zs));
    store::replace_records(store::zakaz_tovars, std::move(ls));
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

double median_ms(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double timed_ms(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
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
