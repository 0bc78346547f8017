// The program's entry point: the application object, the three windows in
// order, the data directory taken for this copy (or the shop's server), the
// message loop. The data files are found in the current directory.
#include "forms/startup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "forms/mainUnit.h"
#include "forms/serverLink.h"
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

// Connects to the shop's server and loads the shop from it, for a start in
// shared mode: no lock is taken and no data file is read or written. False
// when the server cannot be reached or holds no shop this program knows:
// the operator has been told.
bool open_server(const std::string& address) {
    auto desk = std::make_unique<server::Desk>(address, server_link::desk_name());
    const std::string snapshot = server_link::snapshot_path(address);
    if (!snapshot.empty()) desk->set_snapshot(snapshot);
    try {
        desk->start();
    } catch (const std::exception& e) {
        ui::ShowMessage(server_link::start_failed_text(e.what()));
        return false;
    }
    server::Desk::set_current(std::move(desk));
    return true;
}

// Takes `--server URI` (or `--server=URI`) out of the arguments. 1: found,
// 0: none, -1: the option without a server.
int take_server_option(int& argc, char** argv, std::string& address) {
    int found = 0;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--server") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return -1;
            address = argv[++i];
            found = 1;
        } else if (std::strncmp(arg, "--server=", 9) == 0) {
            if (arg[9] == '\0') return -1;
            address = arg + 9;
            found = 1;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argv[kept] = nullptr;
    argc = kept;
    return found;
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
    std::string server_address;
    const int server_option = take_server_option(argc, argv, server_address);
    if (server_option < 0) {
        std::fputs(
            "molvaran: --server needs a server: a libpq connection string, URI or service "
            "name\n",
            stderr);
        return 2;
    }
    // Without a display Qt would abort; say what is missing instead. When
    // another copy has the directory, that is said first: it is why this
    // copy could not start even with a display.
    if (!has("QT_QPA_PLATFORM") && !has("DISPLAY") && !has("WAYLAND_DISPLAY")) {
        if (server_option == 0 &&
            std::filesystem::exists(std::filesystem::symlink_status(store::lock_file_name))) {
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
        // The server given to this start, or else the one the settings name.
        if (server_option == 0) server_address = server_link::setting();
        const bool opened =
            server_address.empty() ? open_data_directory() : open_server(server_address);
        if (!opened) {
            ui::Application->Shutdown();
            return 1;
        }
        ui::Application->Run();
        server::Desk::set_current(nullptr);
    } catch (const std::exception& e) {
        ui::Application->ShowException(&e);
        ui::Application->Shutdown();
    } catch (...) {
        ui::Application->ShowException(nullptr);
        ui::Application->Shutdown();
    }
    server::Desk::set_current(nullptr);
    return 0;
}
