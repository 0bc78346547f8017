// Filling the orders view and the vehicles view of the main window, handler
// and grid together (pending Qt events processed), at 10^4 and 10^5 orders
// with three order lines each, 100 vehicles, 1000 goods and 10 pizzerias.
//
//   bench_views --benchmark_filter=...
//
// The main window is shown as in the program; the data files are looked for
// in an empty temporary directory, so the start finds none.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "forms/mainUnit.h"
#include "forms/tovarUnit.h"
#include "forms/zakazUnit.h"
#include "store/cp1251.h"
#include "store/records.h"
#include "store/tables.h"
#include "store/text.h"

namespace {

class SilentSink : public ui::MessageSink {
public:
    void message(const std::string&) override {}
    void error(const std::string&) override {}
};

template <std::size_t N>
void put(char (&area)[N], const std::string& utf8) {
    store::set_text(area, store::utf8_to_cp1251(utf8));
}

constexpr std::uint32_t vehicles = 100;
constexpr std::uint32_t goods = 1000;
constexpr std::uint32_t pizzerias = 10;
constexpr int lines_per_order = 3;

// Tables of `orders` orders, filled in place. A small linear congruential
// generator keeps the data the same from run to run.
void make_tables(std::uint32_t orders) {
    store::release_all();
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };

    auto& ms = store::mashines.rows();
    ms.assign(vehicles, store::zeroed<store::mashine>());
    for (std::uint32_t i = 0; i < vehicles; ++i) {
        put(ms[i].name, "Газ" + std::to_string(i));
        ms[i].delivery_time = static_cast<std::int32_t>(10 + next(50));
    }
    auto& ps = store::pizzerias.rows();
    ps.assign(pizzerias, store::zeroed<store::pizzeria>());
    for (std::uint32_t i = 0; i < pizzerias; ++i) put(ps[i].short_name, "Пиц" + std::to_string(i));
    auto& ts = store::tovars.rows();
    ts.assign(goods, store::zeroed<store::tovar>());
    for (std::uint32_t i = 0; i < goods; ++i) {
        ts[i].type = static_cast<store::int8>(1 + next(2));
        put(ts[i].short_name, "Пицца" + std::to_string(i));
    }
    auto& zs = store::zakazs.rows();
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
    auto& ls = store::zakaz_tovars.rows();
    ls.assign(static_cast<std::size_t>(orders) * lines_per_order,
              store::zeroed<store::zakaz_tovar>());
    for (std::size_t k = 0; k < ls.size(); ++k) {
        const auto t = next(goods);
        ls[k].item = ts[t];
        ls[k].tovar = static_cast<std::int32_t>(t);
        ls[k].zakaz = static_cast<std::int32_t>(k / lines_per_order);
        ls[k].count = static_cast<std::int32_t>(1 + next(12));
    }
}

void fill(ui::TRadioButton* rb, void (TmainF::*view)(ui::TObject*)) {
    rb->SetChecked(true);
    (mainF->*view)(rb);
    QApplication::processEvents();
}

void BM_OrdersView(benchmark::State& state) {
    make_tables(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) fill(mainF->zakazRB, &TmainF::zakazRBClick);
    if (mainF->SG->RowCount() != state.range(0) + 1) state.SkipWithError("wrong row count");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OrdersView)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_VehiclesView(benchmark::State& state) {
    make_tables(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) fill(mainF->machineRB, &TmainF::machineRBClick);
    if (mainF->SG->RowCount() != static_cast<int>(vehicles) + 1) {
        state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VehiclesView)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Switching from the filled orders view to the vehicles view, which shrinks
// the grid from 10^5 rows to 100.
void BM_OrdersThenVehicles(benchmark::State& state) {
    make_tables(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        fill(mainF->zakazRB, &TmainF::zakazRBClick);
        fill(mainF->machineRB, &TmainF::machineRBClick);
    }
}
BENCHMARK(BM_OrdersThenVehicles)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    const auto dir = std::filesystem::temp_directory_path() /
                     ("molvaran-bench-views-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);

    SilentSink sink;
    ui::SetMessageSink(&sink);
    store::set_message_hook([](const std::string& t) { ui::ShowMessage(t); });
    ui::Application->Initialize(argc, argv);
    ui::Application->CreateForm(mainF);
    ui::Application->CreateForm(zakazF);
    ui::Application->CreateForm(tovarF);
    ui::Application->SetLoopRunner([] {
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    });
    ui::Application->Run();
    benchmark::Shutdown();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
    return 0;
}
