// The program's entry point: the application object, the three windows in
// order, the data directory taken for this copy, the message loop. The data
// files are found in the current directory.
#include "forms/startup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "forms/mainUnit.h"
#include "forms/setupUnit.h"
#include "forms/tovarUnit.h"
#include "forms/zakazUnit.h"
#include "store/journal.h"
#include "store/lock.h"
#include "store/tables.h"

namespace {

bool has(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// Held until the process ends; the kernel lets go of it then.
store::DirectoryLock data_lock;

// Takes the current directory for this copy of the program, before any data
// file is read, and finishes or undoes what a copy that died there left half
// done. False when another copy has the directory, or its lock file or
// journal is not a plain file of its own: the operator has been told, and
// nothing is read or written.
bool open_data_directory() {
    switch (data_lock.acquire(".")) {
        case store::DirectoryLock::State::busy:
        case store::DirectoryLock::State::refused:
            ui::ShowMessage(data_lock.message());
            return false;
        case store::DirectoryLock::State::unavailable:
            // Said once; the saves report their own failures.
            ui::ShowMessage(data_lock.message());
            return true;
        case store::DirectoryLock::State::none:
        case store::DirectoryLock::State::held:
            break;
    }
    const store::Recovery recovery = store::recover_data_directory();
    if (!recovery.refused.empty()) ui::ShowMessage(recovery.refused);
    for (const std::string& failure : recovery.failures) ui::ShowMessage(failure);
    return true;
}

}  // namespace

void create_windows(int& argc, char** argv) {
    store::set_message_hook([](const std::string& text) { ui::ShowMessage(text); });
    ui::Application->Initialize(argc, argv);
    // As the desktop entry org.molvaran.Molvaran.desktop names the program:
    // its StartupWMClass is the windows' class, "molvaran".
    ui::Application->SetIdentity("org.molvaran.Molvaran", "molvaran");
    ui::Application->CreateForm(mainF);
    ui::Application->CreateForm(zakazF);
    ui::Application->CreateForm(tovarF);
    ui::Application->CreateForm(setupF);
}

int molvaran_main(int argc, char** argv) {
    // Without a display Qt would abort; say what is missing instead. When
    // another copy has the directory, that is said first: it is why this
    // copy could not start even with a display.
    if (!has("QT_QPA_PLATFORM") && !has("DISPLAY") && !has("WAYLAND_DISPLAY")) {
        if (std::filesystem::exists(std::filesystem::symlink_status(store::lock_file_name))) {
            const auto state = data_lock.acquire(".");
            if (state == store::DirectoryLock::State::busy ||
                state == store::DirectoryLock::State::refused) {
                std::fprintf(stderr, "molvaran: %s\n", data_lock.message().c_str());
                return 1;
            }
        }
        data_lock.release();
        std::fputs(
            "molvaran: no display: neither DISPLAY nor WAYLAND_DISPLAY is set "
            "(try xvfb-run molvaran)\n",
            stderr);
        return 1;
    }
    // A file-size limit then makes a write fail with EFBIG, which the saves
    // report and survive, instead of ending the program with the tables.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        create_windows(argc, argv);
        // A logout or a shutdown closes the main window, which saves. Before
        // the window is shown it ends the start-up: a copy refused the
        // directory, whose box nobody may be there to answer (started by a
        // script or a service manager), ends as on the box's OK.
        ui::Application->CloseOnTermination();
        if (!open_data_directory()) {
            ui::Application->Shutdown();
            return 1;
        }
        ui::Application->Run();
    } catch (const std::exception& e) {
        ui::Application->ShowException(&e);
        ui::Application->Shutdown();
    } catch (...) {
        ui::Application->ShowException(nullptr);
        ui::Application->Shutdown();
    }
    return 0;
}
