#include "tests/support/forms_fixture.h"

#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "forms/mainUnit.h"
#include "forms/startup.h"
#include "forms/tovarUnit.h"
#include "forms/zakazUnit.h"
#include "store/tables.h"

namespace testing_support {

void reset_world(int minute) {
    store::release_all();
    store::set_clock_source(store::fixed_clock(minute));
    if (zakazF && zakazF->Visible()) zakazF->Close();
    if (tovarF && tovarF->Visible()) tovarF->Close();
}

std::vector<std::string> lines_of(const ui::TStrings& items) {
    std::vector<std::string> out;
    out.reserve(items.Count());
    for (int i = 0; i < items.Count(); ++i) out.push_back(items.Get(i));
    return out;
}

void show(ui::TRadioButton* rb) {
    rb->SetChecked(true);
    mainF->zakazRBClick(nullptr);
    mainF->pizzeriaRBClick(nullptr);
    mainF->machineRBClick(nullptr);
    mainF->prodRBClick(nullptr);
    mainF->tovarRBClick(nullptr);
}

void FormsTest::SetUp() {
    reset_world();
    sink().lines.clear();
}

void FormsTest::TearDown() { sink().lines.clear(); }

}  // namespace testing_support

// One application and one set of windows for the whole run. The data files
// are looked for in a fresh temporary directory, so the first showing of the
// main window finds none; its messages are dropped.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const auto dir = std::filesystem::temp_directory_path() /
                     ("molvaran-forms-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    // The desk's settings of this run alone, in its own configuration folder.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);

    ui::SetMessageSink(&testing_support::sink());
    create_windows(argc, argv);
    int result = 0;
    ui::Application->SetLoopRunner([&] { return RUN_ALL_TESTS(); });
    ui::Application->Run();
    result = ui::Application->RunResult();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
    return result;
}
