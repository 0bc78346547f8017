// Both tickets of an order of 25 entries, with long names, address and
// note, printed as PDF files into a folder.
//
//   BM_BothTicketsToPdf   budget 50 ms (the model and both files), the
//                         median of 50 runs after one that loads the fonts.
//
// A benchmark over its budget ends with an error.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/shop.h"
#include "codec/cp1251.h"
#include "codec/text.h"
#include "store/records.h"
#include "store/tables.h"
#include "tickets/print.h"
#include "tickets/ticket.h"

namespace {

using bench_support::median_ms;
using bench_support::put;

// Fills six tables with fixed data, so every run prints the same text. Orders and delivery details
// have 200 records each, and the lines of order z carry z in their zakaz field. A line names its
// goods by index, so the 40 goods must cover every k below store::order_entries.
void make_shop() {
    std::vector<store::pizzeria> pizzerias(3, store::zeroed<store::pizzeria>());
    for (auto& p : pizzerias) put(p.name, "Пиццерия «Везувий» на Садовой улице");
    std::vector<store::mashine> mashines(4, store::zeroed<store::mashine>());
    for (auto& m : mashines) put(m.name, "Газель");
    std::vector<store::tovar> tovars(40, store::zeroed<store::tovar>());
    for (auto& t : tovars) put(t.name, "Пицца с ветчиной, грибами и двойной моцареллой");
    auto order = store::zeroed<store::zakaz>();
    put(order.customer, "Анна Сергеевна Ёлкина-Васильева");
    put(order.phone, "+7 916 123-45-67");
    order.price = 12345;
    // Times are minutes after midnight: 1135 is 18 * 60 + 55, a delivery at 18:55, and 1105 is
    // 18:25, a departure half an hour earlier.
    order.delivery_at = 1135;
    order.depart_at = 1105;
    std::vector<store::zakaz> zakazs(200, order);
    std::vector<store::zakaz_tovar> lines;
    for (std::int32_t z = 0; z < 200; ++z) {
        for (std::int32_t k = 0; k < store::order_entries; ++k) {
            auto l = store::zeroed<store::zakaz_tovar>();
            l.zakaz = z;
            l.tovar = k;
            l.count = k + 1;
            lines.push_back(l);
        }
    }
    auto d = store::no_details();
    put(d.address, "ул. Большая Тверская, д. 17, корп. 3, стр. 2, кв. 118");
    put(d.note, "подъезд 2, этаж 15, домофон 118К, позвонить за 10 минут");
    std::vector<store::dostavka> details(200, d);
    store::replace_records<store::pizzeria>(store::pizzerias, pizzerias);
    store::replace_records<store::mashine>(store::mashines, mashines);
    store::replace_records<store::tovar>(store::tovars, tovars);
    store::replace_records<store::zakaz>(store::zakazs, zakazs);
    store::replace_records<store::zakaz_tovar>(store::zakaz_tovars, lines);
    store::replace_records<store::dostavka>(store::dostavkas, details);
}

void BM_BothTicketsToPdf(benchmark::State& state) {
    make_shop();
    // The process id keeps two runs at the same time out of each other's folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("bench-tickets-" + std::to_string(getpid()));
    tickets::Output pdf;
    pdf.folder = (dir / "slips").string();
    // Builds the model from the tables anew on every call, so the timings cover it as well as both
    // files. Index 100 must exist, since the result is dereferenced at once; the tables hold 0 to
    // 199. An empty return means that nothing failed.
    const auto print = [&] {
        const auto order = tickets::tickets_of(100);
        return tickets::print_order(*order, pdf, pdf);
    };
    if (!print().empty()) {  // the fonts are loaded here
        state.SkipWithError("the tickets did not print");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto failures = print();
        benchmark::DoNotOptimize(failures);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    // File names carry the order number counted from one, so index 100 gives 101. The sizes must
    // be read before the folder is removed below.
    const bool both =
        std::filesystem::file_size(dir / "slips" /
                                   tickets::pdf_file_name(101, tickets::Kind::pizzeria)) > 0 &&
        std::filesystem::file_size(dir / "slips" /
                                   tickets::pdf_file_name(101, tickets::Kind::driver)) > 0;
    std::filesystem::remove_all(dir);
    if (!both) {
        state.SkipWithError("no PDF files");
        return;
    }
    const double median = median_ms(times);
    state.counters["median_ms"] = median;
    if (median > 50) state.SkipWithError("over the budget of 50 ms");
}
BENCHMARK(BM_BothTicketsToPdf)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
    // Qt reads the platform name when the application object is built, so it is set first. A value
    // given by the caller stays; unset or empty becomes offscreen, which needs no display.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Qt needs an application object before fonts can be used. It takes its own options out of
    // argv, and Initialize then takes the benchmark ones.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
