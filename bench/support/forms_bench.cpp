/*
 * Runs the registered benchmarks from inside the application's loop, with the process moved into a
 * temporary directory. The directory and the message sink are in place before the windows are
 * created, and the tables are released before the directory goes.
 */
#include "bench/support/forms_bench.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "forms/mainUnit.h"
#include "forms/startup.h"
#include "forms/tovarUnit.h"
#include "forms/zakazUnit.h"
#include "platform/ui.h"
#include "store/tables.h"

namespace bench_support {
namespace {

class SilentSink : public ui::MessageSink {
public:
    void message(const std::string&) override {}
    void error(const std::string&) override {}
};

}  // namespace

int run_with_forms(int argc, char** argv, const char* name) {
    // The zero keeps a platform the caller has already chosen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    const auto dir = std::filesystem::temp_directory_path() /
                     (std::string("molvaran-bench-") + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);

    static SilentSink sink;
    ui::SetMessageSink(&sink);
    create_windows(argc, argv);
    ui::Application->SetLoopRunner([] {
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    });
    ui::Application->Run();
    benchmark::Shutdown();
    store::release_all();

    // Steps out of the directory first, so that the process does not stay in a removed one.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
    return 0;
}

}  // namespace bench_support
