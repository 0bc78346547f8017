// libFuzzer target: hostile data files and a random operator.
//
// Each input becomes six data files of arbitrary bytes in the working
// directory, then the program starts on them as its entry point would
// (FormShow of the main window) and an operator works through all three
// windows with actions drawn from the rest of the input: every radio button,
// add and delete rows, cell clicks and edits with arbitrary texts, the report,
// load, save, refresh, close and start again, the order window and the goods
// editor with picks, typed texts and numbers of every size. Handlers run
// through the application's Dispatch, as the message loop runs them, so an
// exception ends in the error box exactly as it does in the program.
//
// Besides what the sanitizers catch, after every action the target checks
// what must hold whatever the input: the chosen lists show exactly their
// entries, every message box has a readable text, every filled grid has a row
// per record and only UTF-8 text, and a save or load that reported nothing
// left the files and the tables equal. A broken check prints the actions of
// the input and aborts, which libFuzzer reports as a crash.
//
// The windows are created once per process, as the program creates them;
// before each input the tables, the windows' state and their controls are put
// back as at start-up and the data directory is emptied, so that every input
// runs the same on its own.
//
// The checks are in fuzz/checks.h, the operator's actions in fuzz/actions.h,
// the texts it types in fuzz/texts.h, the layout of an input in
// fuzz/input_layout.h. MOLVARAN_FUZZ_TRACE=1 prints every action and message
// as it happens.

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "forms/mainUnit.h"
#include "forms/startup.h"
#include "forms/testAccess.h"
#include "forms/tovarUnit.h"
#include "forms/zakazUnit.h"
#include "fuzz/actions.h"
#include "fuzz/checks.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/input_layout.h"
#include "platform/ui.h"
#include "store/clock.h"
#include "store/tables.h"

namespace fuzz {
namespace {

// ---------------------------------------------------------------------------
// Start-up, once per process

std::filesystem::path work_dir;

void remove_work_dir() {
    std::error_code ec;
    std::filesystem::current_path(home_dir, ec);
    if (!work_dir.empty()) std::filesystem::remove_all(work_dir, ec);
}

void remove_dead_work_dirs(const std::filesystem::path& base) {
    const std::string prefix = "molvaran-fuzz-";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid <= 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
            std::filesystem::remove_all(entry.path(), ec);
        }
    }
}

// Nothing of the previous input stays for the next: no data file, no
// journal of the store, nothing put in the place of a file.
void clear_work_dir() {
    std::error_code ec;
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
        entries.push_back(entry.path());
    }
    for (const auto& path : entries) std::filesystem::remove_all(path, ec);
}

void quiet_qt(QtMsgType, const QMessageLogContext&, const QString& msg) {
    if (trace) std::fprintf(stderr, "qt: %s\n", msg.toUtf8().constData());
}

void start_once() {
    static bool started = false;
    if (started) return;
    started = true;

    trace = std::getenv("MOLVARAN_FUZZ_TRACE") != nullptr;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(quiet_qt);

    // The data files live in a directory of this process; in memory where
    // there is a memory file system, since every save syncs the disk.
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec) || access(base.c_str(), W_OK) != 0) {
        base = std::filesystem::temp_directory_path();
    }
    // libFuzzer often ends a process without running its exit handlers, so
    // each process also removes the directories of processes that are gone.
    remove_dead_work_dirs(base);
    std::string pattern =
        (base / ("molvaran-fuzz-" + std::to_string(getpid()) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    work_dir = pattern;
    home_dir = std::filesystem::current_path();
    std::filesystem::current_path(work_dir);
    std::atexit(remove_work_dir);

    // The input holds one file per table of the store; a store with another
    // number of tables stops the target here.
    static_cast<void>(data_files());
    record_message_boxes();
    // The application object keeps argc and argv for the whole process.
    static int argc = 1;
    static char arg0[] = "fuzz_operator";
    static char* argv[] = {arg0, nullptr};
    create_windows(argc, argv);

    // The windows count as shown, and behave so, but are never drawn:
    // painting would take most of the time of every action.
    for (ui::TForm* f : ui::Application->Forms()) {
        f->Widget()->setAttribute(Qt::WA_DontShowOnScreen);
    }
    remember_start_state();

    // The main window is on screen, as in the program. Its first showing
    // loads from the empty directory; each input loads again.
    run([] { mainF->Show(); });
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------------------
// One input

void start_program(FuzzInput& in) {
    close_order_and_goods_windows();
    QCoreApplication::processEvents();
    store::release_all();
    restore_start_state();
    clear_work_dir();

    const int minute = in.u16() % 1440;
    store::set_clock_source(store::fixed_clock(minute));
    const std::uint8_t missing = in.byte();
    std::size_t lengths[data_file_count];
    for (std::size_t& n : lengths) n = in.u16() % (max_file_bytes + 1);
    std::string start = "start at minute " + std::to_string(minute) + ", files";
    for (std::size_t i = 0; i < data_file_count; ++i) {
        const std::string bytes = in.bytes(lengths[i]);
        if (missing & (1u << i)) {
            start += " -";
        } else {
            write_data_file(data_files()[i], bytes);
            start += " " + std::to_string(bytes.size());
        }
    }
    note(start);

    Boxes boxes;
    run([] { mainF->FormShow(mainF); });
    if (boxes.none()) expect_tables_hold_files("the first load");
    if (boxes.no_error()) expect_view_filled("start-up");
    expect_invariants("start-up");
}

void run_input(const std::uint8_t* data, std::size_t size) {
    start_once();
    // The program finds its files in the working directory; between inputs
    // the fuzzer reads and writes its own files relative to its directory.
    std::filesystem::current_path(work_dir);
    clear_steps();
    FuzzInput in(data, size);
    start_program(in);
    const std::span<const Action> actions = fuzz::actions();
    for (int n = 0; n < max_actions && !in.empty(); ++n) {
        const Action& a = actions[in.below(static_cast<unsigned>(actions.size()))];
        std::string step = a.name;
        begin_step(step);
        const auto t0 = std::chrono::steady_clock::now();
        a.act(in, step);
        end_step(step);
        // The events the actions posted (the grid redraws its view from
        // them) are handled now and then: handling them after every action
        // would take most of the time of the run.
        if (n % 8 == 7) QCoreApplication::processEvents();
        if (trace) {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - t0)
                                .count();
            std::fprintf(stderr,
                         "action: %s (%lld us) [goods %u, pizzerias %u, vehicles %u, orders %u, "
                         "products %u, lines %u; entries %u, chosen %d]\n",
                         step.c_str(), static_cast<long long>(us), store::tovar_count(),
                         store::pizzeria_count(), store::mashine_count(), store::zakaz_count(),
                         store::product_count(), store::zakaz_tovar_count(),
                         ZakazAccess::size(*zakazF), TovarAccess::count(*tovarF));
        }
        expect_invariants(step.c_str());
    }
    QCoreApplication::processEvents();
    std::filesystem::current_path(home_dir);
}

}  // namespace
}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::run_input(data, size);
    return 0;
}
