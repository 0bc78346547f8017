// The operator's actions on a shop of files, timed in the process the way the
// operator meets them, for a side-by-side run of two builds of the program on
// the same files (bench/side_by_side.sh). Written against what every build of
// the windows offers since the find bar: the shop is loaded with
// "загрузить" and the orders view shown, as after a start.
//
//   ACTIONS_SHOP=DIR bench_actions [--benchmark_filter=...]
//
// DIR holds the shop's data files (bench/make_shop), copied into the
// benchmark's own empty directory before each action that changes them.
// Every single timing is printed on its own line as
//
//   SAMPLE <what> <milliseconds>
//
// for the script to pool over rounds:
//
//   find        Ctrl+F, a text found nowhere, Enter
//   delete      the delete button on the first order (the save included)
//   save_all    save_all alone on the same shop, in a run of its own
//   load        "загрузить" with the orders view shown as filled, the files
//               holding what the tables hold
//   submission  an accepted order of three lines made durable (append_order)
//   fdatasync   a bare 4 KiB append to a file of its own and one fdatasync,
//               run alternately with submission
//
// No budgets here: the targets are the other benchmarks' and the script's.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/forms_bench.h"
#include "forms/mainUnit.h"
#include "store/records.h"
#include "store/tables.h"

namespace {

namespace fs = std::filesystem;

// Kept here rather than taken from bench/support/shop.h: side_by_side.sh
// builds this one file in older trees, which have no such header.
template <typename F>
double timed_ms(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void sample(const char* what, double ms) { std::printf("SAMPLE %s %.3f\n", what, ms); }

// The shop's files into the current directory, each on the disk before the
// action, so that no write-back of the copy is left to slow down the next
// sync; then loaded, the orders view shown and its first row current.
void start() {
    const char* shop = std::getenv("ACTIONS_SHOP");
    if (shop == nullptr) throw std::runtime_error("ACTIONS_SHOP names no directory");
    for (const auto& entry : fs::directory_iterator(shop)) {
        if (entry.path().extension() != ".dat") continue;
        const fs::path to = entry.path().filename();
        fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
        const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            (void)::fdatasync(fd);
            ::close(fd);
        }
    }
    mainF->loadBClick(mainF);
    mainF->zakazRB->SetChecked(true);
    mainF->zakazRBClick(mainF);
    mainF->SG->SetCurrent(0, 1);
    QApplication::processEvents();
}

void BM_Find(benchmark::State& state) {
    start();
    mainF->findShortcut(mainF);
    mainF->findLE->SetText("нет такого");
    bool found = false;
    for (auto _ : state) {
        sample("find", timed_ms([] {
                   char key = 13;
                   mainF->findLEKeyPress(mainF->findLE, key);
                   QApplication::processEvents();
               }));
        found = found || mainF->SG->Row() != 1 || mainF->SG->Col() != 0;
    }
    char escape = 27;
    mainF->findLEKeyPress(mainF->findLE, escape);
    if (found) state.SkipWithError("the text was found");
}
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->Iterations(7);

// The delete and save_all, each in a run of its own after one start, the
// way the operator meets them: delete after delete, save after save. A save
// of 10^6 orders needs half a gigabyte of new page cache, quick to have only
// where as much was given back shortly before. Alternating the two, with a
// fresh copy of the shop between them, shared the quick pages between them
// unevenly, one way in one process and the other way in the next, which made
// their ratio a matter of chance. Each run begins with one unmeasured action:
// the first of a process meets memory the system has not handed out before,
// and takes several times as long.
template <typename Action>
void run_alone(benchmark::State& state, const char* what, Action action) {
    start();
    action();
    for (auto _ : state) sample(what, timed_ms(action));
}

void BM_Delete(benchmark::State& state) {
    run_alone(state, "delete", [&state] {
        const std::uint32_t orders = store::zakaz_count();
        mainF->deleteBClick(mainF);
        QApplication::processEvents();
        if (store::zakaz_count() + 1 != orders) state.SkipWithError("nothing deleted");
    });
}
BENCHMARK(BM_Delete)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_SaveAll(benchmark::State& state) {
    run_alone(state, "save_all", [] { store::save_all(); });
}
BENCHMARK(BM_SaveAll)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_Load(benchmark::State& state) {
    start();
    for (auto _ : state) {
        // Each load with the orders view as a filling shows it.
        state.PauseTiming();
        mainF->zakazRBClick(mainF);
        QApplication::processEvents();
        state.ResumeTiming();
        sample("load", timed_ms([] {
                   mainF->loadBClick(mainF);
                   QApplication::processEvents();
               }));
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SubmissionBesideFdatasync(benchmark::State& state) {
    start();
    const int bare = ::open("bare.out", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (bare < 0) throw std::runtime_error("bare.out");
    const std::vector<char> block(4096, 'x');
    auto order = store::zeroed<store::zakaz>();
    std::vector<store::zakaz_tovar> lines(3, store::zeroed<store::zakaz_tovar>());
    bool durable = true;
    for (auto _ : state) {
        for (auto& l : lines) l.zakaz = static_cast<std::int32_t>(store::zakaz_count());
        sample("submission",
               timed_ms([&] { durable = store::append_order(order, lines) && durable; }));
        sample(
            "fdatasync", timed_ms([&] {
                if (::write(bare, block.data(), block.size()) != 4096 || ::fdatasync(bare) != 0) {
                    durable = false;
                }
            }));
    }
    ::close(bare);
    if (!durable) state.SkipWithError("not on disk");
}
BENCHMARK(BM_SubmissionBesideFdatasync)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

int main(int argc, char** argv) { return bench_support::run_with_forms(argc, argv, "actions"); }
