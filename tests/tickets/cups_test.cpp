// Tickets through CUPS: a cupsd of the test's own, in a temporary directory,
// with queues whose backend appends every job to a file. Both tickets go to
// one queue through Qt Print Support (as PDF) and to another as raw ESC/POS
// bytes (lp -o raw); the test reads back what arrived. Where cupsd cannot
// start, the tests say why and skip.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/tickets/escpos_decode.h"
#include "tests/tickets/shop.h"
#include "tickets/paper.h"
#include "tickets/print.h"

namespace {

namespace fs = std::filesystem;

// Stays empty until the needed programs have been found, which tells stop_cupsd that there is
// nothing to remove.
fs::path root;  // the cupsd's directory
// Above zero only while there is a child to stop; it goes back to -1 once the child has been
// reaped, so that stop_cupsd does not signal a stale process id.
pid_t cupsd = -1;
std::string skip_reason;  // why there is no cupsd, or ""

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// True only when the command exits with status 0. The redirection is appended to the text, so in a
// compound command it would cover just the last part.
bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Starts cupsd on a socket of its own with two queues, "tickets" and "raw",
// each appending its jobs to ROOT/NAME.out. Sets skip_reason on failure.
void start_cupsd() {
    if (!run("command -v cupsd") || !run("command -v lpadmin") || !run("command -v lp")) {
        skip_reason = "cupsd, lpadmin or lp is not installed (packages cups, cups-client)";
        return;
    }
    root = fs::temp_directory_path() / ("tickets-cups-" + std::to_string(getpid()));
    // A directory left by an earlier process with the same id would mix its old jobs with the new
    // ones.
    fs::remove_all(root);
    for (const char* d : {"spool", "cache", "state", "log", "tmp", "conf", "bin/backend"})
        fs::create_directories(root / d);
    // The scheduler's own programs, and a backend that appends to a file.
    for (const char* d : {"filter", "daemon", "cgi-bin", "monitor", "notifier"}) {
        // "backend" is not in this list: it stays a real directory, so tofile is the one backend
        // this cupsd finds.
        std::error_code ec;
        fs::create_directory_symlink(fs::path("/usr/lib/cups") / d, root / "bin" / d, ec);
    }
    const fs::path backend = root / "bin/backend/tofile";
    // CUPS calls a backend without arguments to list its devices, and for a job with five
    // arguments and perhaps a sixth, the file to print; without the sixth the job comes on
    // standard input. The output path is the rest of the queue's URI: tofile:/x/raw.out appends to
    // /x/raw.out.
    write_file(backend,
               "#!/bin/sh\n"
               "if [ $# -eq 0 ]; then echo 'direct tofile \"Unknown\" \"a file\"'; exit 0; fi\n"
               "out=\"${DEVICE_URI#tofile:}\"\n"
               "if [ -n \"$6\" ]; then cat \"$6\" >> \"$out\"; else cat >> \"$out\"; fi\n");
    // Owned by the user and kept from others, cupsd runs it as that user.
    fs::permissions(backend, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(root, fs::perms::all, fs::perm_options::replace);
    const std::string r = root.string();
    // The policy asks for no login, so that lpadmin can add the queues below without a password
    // prompt.
    write_file(root / "cupsd.conf",
               "Listen " + r +
                   "/cups.sock\nLogLevel warn\nWebInterface No\n"
                   "Browsing No\nDefaultAuthType None\n"
                   "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                   "<Policy default>\n  <Limit All>\n    Order allow,deny\n"
                   "    Allow all\n  </Limit>\n</Policy>\n");
    write_file(root / "cups-files.conf",
               "ServerRoot " + r + "/conf\nStateDir " + r + "/state\nCacheDir " + r +
                   "/cache\nRequestRoot " + r + "/spool\nTempDir " + r + "/tmp\nServerBin " + r +
                   "/bin\nDataDir /usr/share/cups\nAccessLog " + r + "/log/access_log\nErrorLog " +
                   r + "/log/error_log\nPageLog " + r + "/log/page_log\nPrintcap " + r +
                   "/printcap\n");
    fs::copy_file(root / "cupsd.conf", root / "conf/cupsd.conf");
    const std::string conf = (root / "cupsd.conf").string();
    const std::string files = (root / "cups-files.conf").string();
    cupsd = fork();
    if (cupsd == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen((r + "/log/cupsd.stderr").c_str(), "w", stderr);
        // -f keeps cupsd in the foreground, so the forked process id remains the server's own, to
        // be waited for and signalled. If the program cannot be run, the child exits with 127 and
        // the loop below notices.
        execlp("cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr);
        _exit(127);
    }
    const fs::path sock = root / "cups.sock";
    // The socket file is the sign that cupsd is up. At most 100 waits of 50 ms make the 5 s of the
    // message below, and a child that has already ended cuts the wait short.
    for (int i = 0; i < 100 && !fs::exists(sock); ++i) {
        int status = 0;
        if (waitpid(cupsd, &status, WNOHANG) == cupsd) {
            cupsd = -1;
            skip_reason = "cupsd ended at its start: " + read_all(root / "log/cupsd.stderr") +
                          read_all(root / "log/error_log");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!fs::exists(sock)) {
        skip_reason = "cupsd made no socket within 5 s";
        return;
    }
    // A value that begins with a slash names a Unix socket. This process and the lp and lpadmin it
    // runs inherit the setting, so it must come before the queues are added and before Qt looks
    // for printers.
    setenv("CUPS_SERVER", sock.c_str(), 1);
    for (const char* q : {"tickets", "raw"}) {
        // After -p, -E enables the queue and makes it accept jobs; placed before -p it would ask
        // for encryption instead.
        if (!run(std::string("lpadmin -p ") + q + " -E -v tofile:" + r + "/" + q + ".out")) {
            skip_reason = std::string("lpadmin could not add the queue ") + q;
            return;
        }
    }
}

void stop_cupsd() {
    if (cupsd > 0) {
        kill(cupsd, SIGTERM);
        // cupsd may write to its directory until it has ended, so the removal has to wait for it.
        waitpid(cupsd, nullptr, 0);
    }
    if (!root.empty()) fs::remove_all(root);
}

// Waits until the file holds `count` jobs, as counted by `jobs`; its bytes.
template <class Count>
std::string wait_for(const fs::path& file, int count, Count jobs) {
    std::string got;
    // Gives up after 200 waits of 50 ms, about 10 s, and returns whatever has arrived, so a
    // missing job shows up in the caller's assertions.
    for (int i = 0; i < 200; ++i) {
        got = read_all(file);
        if (jobs(got) >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return got;
}

int occurrences(const std::string& s, const std::string& what) {
    int n = 0;
    // Moving on by one character counts overlapping matches too: "aa" occurs twice in "aaa".
    for (std::size_t k = s.find(what); k != std::string::npos; k = s.find(what, k + 1)) ++n;
    return n;
}

std::string pdf_text(const std::string& pdf) {
    const fs::path file = root / "job.pdf";
    std::ofstream(file, std::ios::binary) << pdf;
    // The final "-" sends the text to standard output. Without pdftotext that output is empty,
    // which the caller has to tell apart from an empty ticket.
    const std::string cmd = "pdftotext -enc UTF-8 -nopgbrk '" + file.string() + "' -";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (p) ::pclose(p);
    for (char& c : out) {
        // A ticket line wrapped on the page comes out as several lines; with blanks for the breaks
        // it can be found again as one text.
        if (c == '\n') c = ' ';
    }
    return out;
}

class CupsTickets : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp, so the shop is not set up and the test's body does not run.
        if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
        tickets_test::small_shop();
    }
};

TEST_F(CupsTickets, BothTicketsThroughQtArriveAsPdf) {
    const auto names = tickets::printer_names();
    ASSERT_NE(std::find(names.begin(), names.end(), "tickets"), names.end());
    tickets::Output printer;
    printer.kind = tickets::OutputKind::printer;
    printer.printer = "tickets";
    const auto order = tickets::tickets_of(0);
    const auto failures = tickets::print_order(*order, printer, printer);
    ASSERT_TRUE(failures.empty()) << tickets::failure_text(failures);
    // %%EOF closes a PDF, so two of them mean two complete jobs; counting the %PDF- headers could
    // end the wait in the middle of the second.
    const std::string got = wait_for(root / "tickets.out", 2,
                                     [](const std::string& s) { return occurrences(s, "%%EOF"); });
    ASSERT_EQ(occurrences(got, "%PDF-"), 2) << got.size() << " bytes arrived";
    // The first job's header stands at position 0, so the search for the second begins at 1.
    const std::size_t second = got.find("%PDF-", 1);
    const std::string texts[] = {pdf_text(got.substr(0, second)), pdf_text(got.substr(second))};
    // Placed after the checks of arrival, which need no pdftotext; only the comparison of texts is
    // skipped.
    if (!run("command -v pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The jobs may arrive in either order.
    const bool pizzeria_first = texts[0].find("Итого: 700") != std::string::npos;
    // The job whose text holds the total of 700 is taken for the pizzeria's ticket, and the other
    // for the driver's.
    const std::string& p = texts[pizzeria_first ? 0 : 1];
    const std::string& d = texts[pizzeria_first ? 1 : 0];
    for (const auto& l : order->pizzeria.lines)
        EXPECT_NE(p.find(l.text), std::string::npos) << l.text;
    for (const auto& l : order->driver.lines)
        EXPECT_NE(d.find(l.text), std::string::npos) << l.text;
}

TEST_F(CupsTickets, EscPosThroughARawQueue) {
    tickets::Output raw;
    raw.kind = tickets::OutputKind::escpos;
    raw.target = {tickets::Via::queue, "raw"};
    const auto order = tickets::tickets_of(0);
    const auto failures = tickets::print_order(*order, raw, raw);
    ASSERT_TRUE(failures.empty()) << tickets::failure_text(failures);
    const std::string got = wait_for(root / "raw.out", 2, [](const std::string& s) {
        // The length is given because the cut command ends in a zero byte, where a plain C string
        // would stop. The cut ends a ticket, so two mean that both are complete.
        return occurrences(s, std::string("\x1dV\x42\x00", 4));
    });
    const auto printout = tickets_test::read_escpos(got);
    EXPECT_EQ(printout.inits, 2);
    EXPECT_EQ(printout.code_pages, (std::vector<int>{17, 17}));
    EXPECT_EQ(printout.cuts, 2);
    std::string text;
    // Each line gets a blank after it, so a wrapped address reads as one text and the strings
    // looked for below can end in a blank.
    for (const auto& l : printout.lines) text += l.text + " ";  // the lines as wrapped, joined
    EXPECT_NE(text.find("Адрес: ул. Тверская, д. 7, кв. 12 "), std::string::npos) << text;
    EXPECT_NE(text.find("Клиент: Анна Ёлкина "), std::string::npos) << text;

    // A queue the scheduler does not have: lp's own words are the reason.
    raw.target.address = "no-such-queue";
    // The same output serves both tickets, so a refused queue gives two failures, one for each.
    const auto refused = tickets::print_order(*order, raw, raw);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].printer, "очередь no-such-queue");
    EXPECT_NE(refused[0].reason.find("lp"), std::string::npos) << refused[0].reason;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    start_cupsd();  // before Qt's printing plugin first asks for printers
    int result = 0;
    {
        // The inner block destroys the application before stop_cupsd takes away the server that
        // Qt's printing talks to.
        QGuiApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    stop_cupsd();
    return result;
}
