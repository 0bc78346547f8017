// molvaran-script [--clock HH:MM] [--date YYYY-MM-DD] [--screen WxH] [--server URI]
// [SCRIPT]: plays an operator script on the program's real windows without a
// screen and prints what the operator sees.
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "forms/startup.h"
#include "store/clock.h"
#include "tools/script/driver.h"
#include "tools/script/script_line.h"

namespace {

QtMessageHandler default_handler = nullptr;

int usage(const char* reason) {
    std::fprintf(stderr,
                 "molvaran-script: %s\nusage: molvaran-script [--clock HH:MM] [--date YYYY-MM-DD] "
                 "[--screen WxH] [--server URI] [SCRIPT]\n",
                 reason);
    return 2;
}

// The description of one screen of w by h pixels at 96 dots per inch, in a
// file of its own for Qt's offscreen platform, which reads it as it starts.
// Removed again when the run ends.
class ScreenConfig {
public:
    bool write(int w, int h) {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/molvaran-screen-XXXXXX";
        const int fd = ::mkstemp(path_.data());
        if (fd < 0) {
            path_.clear();
            return false;
        }
        const std::string json =
            "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, "
            "\"width\": " +
            std::to_string(w) + ", \"height\": " + std::to_string(h) +
            ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n";
        const bool written =
            ::write(fd, json.data(), json.size()) == static_cast<ssize_t>(json.size());
        ::close(fd);
        return written;
    }
    const std::string& path() const { return path_; }
    ~ScreenConfig() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }

private:
    std::string path_;
};

// The offscreen platform warns that it cannot grab the keyboard for a
// drop-down list; that says nothing about the program, the rest goes on.
void filter_qt_messages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("This plugin does not support"))) return;
    if (text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    if (default_handler) {
        default_handler(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
}

}  // namespace

int main(int argc, char** argv) {
    int minute = 12 * 60;
    std::optional<store::CivilDate> date;
    int screen_w = 0, screen_h = 0;
    std::string script_path = "-";
    std::string server;
    bool have_script = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--clock") {
            if (i + 1 >= argc) return usage("--clock needs a time HH:MM");
            minute = script::parse_clock(argv[++i]);
            if (minute < 0) return usage("--clock needs a time HH:MM");
        } else if (arg == "--date") {
            if (i + 1 >= argc) return usage("--date needs a date YYYY-MM-DD");
            date = store::parse_date(argv[++i]);
            if (!date) return usage("--date needs a date YYYY-MM-DD");
        } else if (arg == "--screen") {
            if (i + 1 >= argc || !script::parse_size(argv[++i], &screen_w, &screen_h)) {
                return usage("--screen needs a size WxH");
            }
        } else if (arg == "--server") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                return usage("--server needs a server: a libpq connection string, URI or service");
            }
            server = argv[++i];
        } else if (!have_script && (arg == "-" || arg.rfind("--", 0) != 0)) {
            script_path = arg;
            have_script = true;
        } else {
            return usage(("unexpected argument " + arg).c_str());
        }
    }

    std::vector<std::string> lines;
    if (script_path == "-") {
        lines = script::read_lines(std::cin);
    } else {
        std::ifstream in(script_path, std::ios::binary);
        if (!in) return usage(("cannot read " + script_path).c_str());
        lines = script::read_lines(in);
    }

    // The same start-up as the program's, on the offscreen platform, with
    // the message boxes printed and the clock fixed.
    ScreenConfig screen;
    if (screen_w > 0) {
        if (!screen.write(screen_w, screen_h)) {
            return usage("cannot write the screen's description");
        }
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen.path()).c_str(), 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    default_handler = qInstallMessageHandler(filter_qt_messages);
    store::set_clock_source(store::fixed_clock(minute));
    if (date) store::set_date_source(store::fixed_date(*date));
    script::PrintSink sink;
    ui::SetMessageSink(&sink);
    bool ran = false;
    ui::Application->SetLoopRunner([&] {
        ran = true;
        return script::run_lines(lines);
    });
    // The program's own option: the shop on the server instead of the files.
    std::string server_option = "--server";
    char* qt_argv[] = {argv[0], server_option.data(), server.data(), nullptr};
    const int status = molvaran_main(server.empty() ? 1 : 3, qt_argv);
    ui::SetMessageSink(nullptr);
    // Another copy has the directory, or the server could not be had.
    if (status != 0) return status;
    if (!ran) return script::report_program_ended(lines);
    return ui::Application->RunResult();
}
