// The earliest free time that the order window offers after a refusal for
// want of a vehicle, at 10^4 and 10^5 orders and 100 vehicles of 30-minute
// trips, every vehicle out for the next 17 hours: the search goes through
// almost the whole day it looks at.
//
//   BM_FreeSlot   budget 5 ms at 10^5 orders, and 10^5 orders costing at
//                 most 12 times 10^4.
//
// A benchmark over its budget ends with an error (medians of a fixed number
// of runs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/support/shop.h"
#include "forms/orderRules.h"
#include "store/records.h"
#include "store/tables.h"

namespace {

using bench_support::median_ms;

using namespace order_rules;

constexpr std::int32_t vehicle_total = 100;
constexpr std::int32_t now = 12 * 60;
constexpr std::int32_t wait = 30;

std::vector<store::mashine> vehicles;
std::vector<store::zakaz> orders;

// Each vehicle has an order due at every minute of the next 1000 (spread
// over the vehicles in turn, as orders come), so each is out until about
// 1030 minutes from now.
void make_shop(std::int32_t order_total) {
    vehicles.assign(vehicle_total, store::zeroed<store::mashine>());
    for (store::mashine& v : vehicles) v.delivery_time = 30;
    orders.assign(static_cast<std::size_t>(order_total), store::zeroed<store::zakaz>());
    const std::int32_t per_vehicle = order_total / vehicle_total;
    for (std::int32_t i = 0; i < order_total; ++i) {
        orders[static_cast<std::size_t>(i)].mashine = i % vehicle_total;
        orders[static_cast<std::size_t>(i)].delivery_at =
            now + (i / vehicle_total) * 1000 / per_vehicle;
    }
}

double slot_at_10000_ms = 0;

void BM_FreeSlot(benchmark::State& state) {
    make_shop(static_cast<std::int32_t>(state.range(0)));
    std::vector<double> times;
    FreeSlot slot;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        slot = find_free_slot(vehicles, orders, now + wait, now + wait + max_slot_span);
        benchmark::DoNotOptimize(slot);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    // Free one trip after each vehicle's last order.
    const std::int32_t per_vehicle = static_cast<std::int32_t>(state.range(0)) / vehicle_total;
    const std::int32_t free_at = now + (per_vehicle - 1) * 1000 / per_vehicle + 30;
    if (slot.mashine != 0 || slot.at != free_at) {
        state.SkipWithError(("wrong slot " + std::to_string(slot.at)).c_str());
        return;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    const double median = median_ms(times);
    state.counters["median_ms"] = median;
    if (state.range(0) == 10000) {
        slot_at_10000_ms = median;
        return;
    }
    if (slot_at_10000_ms > 0) {
        state.counters["ratio"] = median / slot_at_10000_ms;
        if (median > 12 * slot_at_10000_ms) {
            state.SkipWithError("10^5 orders cost more than 12 times 10^4");
        }
    }
    if (median > 5) state.SkipWithError("over the budget of 5 ms");
}
BENCHMARK(BM_FreeSlot)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
