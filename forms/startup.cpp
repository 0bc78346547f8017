// The program's entry point: the application object, the three windows in
// order, the message loop. The data files are found in the current directory.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "forms/startup.h"

#include "forms/mainUnit.h"
#include "forms/tovarUnit.h"
#include "forms/zakazUnit.h"
#include "store/tables.h"

namespace {

bool has(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

}  // namespace

void create_windows(int& argc, char** argv) {
    store::set_message_hook([](const std::string& text) { ui::ShowMessage(text); });
    ui::Application->Initialize(argc, argv);
    ui::Application->CreateForm(mainF);
    ui::Application->CreateForm(zakazF);
    ui::Application->CreateForm(tovarF);
}

int molvaran_main(int argc, char** argv) {
    // Without a display Qt would abort; say what is missing instead.
    if (!has("QT_QPA_PLATFORM") && !has("DISPLAY") && !has("WAYLAND_DISPLAY")) {
        std::fputs("molvaran: no display: neither DISPLAY nor WAYLAND_DISPLAY is set "
                   "(try xvfb-run molvaran)\n",
                   stderr);
        return 1;
    }
    try {
        create_windows(argc, argv);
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
