// One order submission of five entries against a large day: 10^5 orders
// already stored, with one or three lines each, and 100 vehicles, of which
// only the last is free at the new order's due time.
//
// BM_SubmitOrder starts from tables with room to grow, as after earlier
// appends. BM_SubmitOrderAfterLoad starts from the tables as loading the
// files leaves them, to show that the first order after a load does not pay
// for moving the tables into larger storage. Both include the durable write
// of the accepted order: the files hold exactly the tables before each
// submission, as after a load or a save, and the order is appended to them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/support/forms_bench.h"
#include "codec/text.h"
#include "forms/mainUnit.h"
#include "forms/testAccess.h"
#include "forms/tovarUnit.h"
#include "forms/zakazUnit.h"
#include "platform/ui.h"
#include "store/clock.h"
#include "store/records.h"
#include "store/tables.h"

namespace {

constexpr std::int32_t order_total = 100000;
constexpr std::int32_t vehicle_total = 100;
constexpr std::int32_t now = 12 * 60;
constexpr std::int32_t due = now + 30;  // the window's initial wait

std::vector<store::zakaz> base_orders;
std::vector<store::zakaz_tovar> base_lines;

void fill_tables(int lines_per_order) {
    store::release_all();
    store::set_clock_source(store::fixed_clock(now));
    for (int i = 0; i < 10; ++i) {
        auto t = store::zeroed<store::tovar>();
        t.type =
            static_cast<store::int8>(i % 2 ? store::GoodsType::side_dish : store::GoodsType::pizza);
        codec::set_text(t.short_name, "item" + std::to_string(i));
        t.price = 100 + i;
        store::append(store::tovars, t);
    }
    auto p = store::zeroed<store::pizzeria>();
    codec::set_text(p.short_name, "P");
    store::append(store::pizzerias, p);
    for (int m = 0; m < vehicle_total; ++m) {
        auto v = store::zeroed<store::mashine>();
        codec::set_text(v.name, "car");
        v.delivery_time = 30;
        store::append(store::mashines, v);
    }
    // Every vehicle but the last has an order due at the same minute; the
    // other orders are spread over the day and over all vehicles.
    base_orders.clear();
    for (std::int32_t i = 0; i < order_total; ++i) {
        auto z = store::zeroed<store::zakaz>();
        z.mashine = i % vehicle_total;
        if (i < vehicle_total - 1) {
            z.delivery_at = due;
        } else if (z.mashine == vehicle_total - 1) {
            z.delivery_at = 100;
        } else {
            z.delivery_at = (i * 7) % 1440;
        }
        base_orders.push_back(z);
    }
    base_lines.assign(static_cast<std::size_t>(lines_per_order) * order_total,
                      store::zeroed<store::zakaz_tovar>());
}

// Cuts a file back to `bytes` and syncs it, so that the next submission's
// sync does not pay for the cut.
void cut_back(const char* file, std::size_t bytes) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)!::ftruncate(fd, static_cast<off_t>(bytes));
    (void)!::fsync(fd);
    ::close(fd);
}

// The order files back to the base tables, undoing the last submission's
// durable append.
void files_back_to_base() {
    cut_back(store::zakazs.file_name(), base_orders.size() * sizeof(store::zakaz));
    cut_back(store::zakaz_tovars.file_name(), base_lines.size() * sizeof(store::zakaz_tovar));
}

void submit_runs(benchmark::State& state, bool after_load) {
    fill_tables(static_cast<int>(state.range(0)));
    store::replace_records(store::zakazs, std::span<const store::zakaz>(base_orders));
    store::replace_records(store::zakaz_tovars, std::span<const store::zakaz_tovar>(base_lines));
    store::save_all();
    for (auto _ : state) {
        state.PauseTiming();
        files_back_to_base();
        if (after_load) {
            // The tables exactly as the load button leaves them.
            store::load_table(store::zakazs);
            store::load_table(store::zakaz_tovars);
        } else {
            store::replace_records(store::zakazs, std::span<const store::zakaz>(base_orders),
                                   2 * base_orders.size());
            store::replace_records(store::zakaz_tovars,
                                   std::span<const store::zakaz_tovar>(base_lines),
                                   2 * base_lines.size());
            store::zakazs.set_file_matches(true);
            store::zakaz_tovars.set_file_matches(true);
        }
        ZakazAccess::set_pizzeria(*zakazF, 1);
        constexpr std::int32_t entry_tovars[] = {0, 1, 2, 3, 4};
        constexpr std::int32_t entry_counts[] = {11, 12, 13, 14, 15};
        ZakazAccess::set_entries(*zakazF, entry_tovars, entry_counts);
        zakazF->update_sum();
        state.ResumeTiming();

        zakazF->sendBClick(zakazF->sendB);

        if (store::zakaz_count() != order_total + 1u ||
            store::zakazs[order_total].mashine != vehicle_total - 1) {
            state.SkipWithError("the order was not stored with the free vehicle");
            break;
        }
        if (!store::zakazs.file_matches() || !store::zakaz_tovars.file_matches()) {
            state.SkipWithError("the order did not reach the disk");
            break;
        }
    }
}

void BM_SubmitOrder(benchmark::State& state) { submit_runs(state, false); }
void BM_SubmitOrderAfterLoad(benchmark::State& state) { submit_runs(state, true); }
BENCHMARK(BM_SubmitOrder)
    ->ArgName("lines_per_order")
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubmitOrderAfterLoad)
    ->ArgName("lines_per_order")
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::run_with_forms(argc, argv, "zakaz"); }
