// Several desks as molvaran-script processes on one shop of a scratch
// PostgreSQL server, every action through the program's own windows.
//
// A desk's script cannot wait for another desk, so the test holds a desk at
// a point of its script by its output: the line after a marker prints far
// more than a pipe holds, and the test stops reading that desk's output once
// the marker has come. The desk then waits in its write, outside any
// transaction, until the test reads on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/orderRules.h"
#include "store/records.h"
#include "tests/server/scratch_shop.h"
#include "tests/server/vehicle_checks.h"
#include "tests/support/records.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The marker line and what it prints; no other line of the scripts prints it.
const char* const marker_line = "print mainF.saveB";
const char* const marker_output = "mainF.saveB enabled";

using servertest::read_file;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

template <class R>
std::vector<R> records_in(const fs::path& file) {
    return servertest::records_of<R>(read_file(file));
}

// Runs a program to its end; its exit status, its standard output in `out`.
int run(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::string command;
    for (const std::string& a : args) command += "'" + a + "' ";
    command += "2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    const int status = ::pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One desk: molvaran-script on the shop's server, in a folder of its own
// (no data files there), its output read through a pipe.
class Desk {
public:
    Desk(const fs::path& dir, const std::string& server, const std::string& script) {
        fs::create_directories(dir);
        const std::string script_file = (dir / "script").string();
        std::ofstream(script_file, std::ios::binary) << script;
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(fds[0]);
            ::dup2(fds[1], 1);
            const int err = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0) ::dup2(err, 2);
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            ::setenv("XDG_CONFIG_HOME", (dir / ".config").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (dir / ".cache").c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl(MOLVARAN_SCRIPT, MOLVARAN_SCRIPT, "--clock", "12:00", "--server",
                    server.c_str(), script_file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        fd_ = fds[0];
        dir_ = dir;
    }
    ~Desk() {
        if (fd_ >= 0) ::close(fd_);
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Reads what is there; false at the end of the output.
    bool read_some() {
        char buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            out_.append(buf, static_cast<std::size_t>(n));
            return true;
        }
        return n < 0 && errno == EINTR;
    }
    bool at_marker() const { return out_.find(std::string(marker_output) + "\n") != npos; }
    int fd() const { return fd_; }
    const std::string& output() const { return out_; }
    std::string errors() const { return read_file(dir_ / "stderr"); }

    // The exit status, once the output has ended.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The output before the marker, and after the padding that follows it.
    std::string before_marker() const { return out_.substr(0, out_.find(marker_output)); }
    std::string after_padding(const std::string& padding_output) const {
        std::size_t at = out_.find(marker_output);
        if (at == npos) return {};
        at = out_.find('\n', at) + 1;
        while (out_.compare(at, padding_output.size(), padding_output) == 0) {
            at += padding_output.size();
        }
        return out_.substr(at);
    }

private:
    static constexpr std::size_t npos = std::string::npos;
    pid_t pid_ = -1;
    int fd_ = -1;
    bool waited_ = false;
    fs::path dir_;
    std::string out_;
};

// Far more than a pipe holds (64 KiB), one short line at a time.
const char* const padding_line = "print mainF.zakazB\n";
const char* const padding_output = "mainF.zakazB enabled\n";
std::string padding() {
    std::string text;
    for (int k = 0; k < 10000; ++k) text += padding_line;
    return text;
}

// Reads the desks' output until each has printed the marker; a desk that
// ends before it fails the test.
void read_to_markers(std::vector<Desk*> desks) {
    std::vector<bool> held(desks.size(), false);
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::size_t> which;
        for (std::size_t k = 0; k < desks.size(); ++k) {
            held[k] = held[k] || desks[k]->at_marker();
            if (!held[k]) {
                fds.push_back({desks[k]->fd(), POLLIN, 0});
                which.push_back(k);
            }
        }
        if (fds.empty()) return;
        if (::poll(fds.data(), fds.size(), 240000) <= 0) throw std::runtime_error("desks hang");
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            if (!desks[which[i]]->read_some() && !desks[which[i]]->at_marker()) {
                throw std::runtime_error(
                    "a desk ended before its marker: " + desks[which[i]]->output().substr(0, 2000) +
                    desks[which[i]]->errors());
            }
        }
    }
}

// Reads every desk's output to its end.
void read_to_end(std::vector<Desk*> desks) {
    std::vector<bool> open(desks.size(), true);
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::size_t> which;
        for (std::size_t k = 0; k < desks.size(); ++k) {
            if (open[k]) {
                fds.push_back({desks[k]->fd(), POLLIN, 0});
                which.push_back(k);
            }
        }
        if (fds.empty()) return;
        if (::poll(fds.data(), fds.size(), 240000) <= 0) throw std::runtime_error("desks hang");
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents != 0 && !desks[which[i]]->read_some()) open[which[i]] = false;
        }
    }
}

class DeskScripts : public servertest::ScratchShopTest {
protected:
    // The shop of the test: five vehicles, one pizzeria, the goods named;
    // no order yet. Pushed to the test's schema by molvaran-data, as an
    // operator would.
    void push_shop(const std::vector<const char*>& goods) {
        put_corner_shop(goods);
        std::string out;
        ASSERT_EQ(run({MOLVARAN_DATA, "push", shop_dir(), shop()}, &out), 0) << out;
    }

    // The server's shop as the eight files, and what check says of them.
    fs::path pull(const std::string& name) {
        fs::path dir = work() / name;
        fs::create_directories(dir);
        std::string out;
        EXPECT_EQ(run({MOLVARAN_DATA, "pull", shop(), dir.string()}, &out), 0) << out;
        EXPECT_EQ(run({MOLVARAN_DATA, "check", dir.string()}, &out), 0) << out;
        EXPECT_EQ(out.rfind("no findings", 0), 0u) << "check of the pulled shop: " << out;
        return dir;
    }
};

// Every view of the main window after F5, as the grid prints it.
const char* const all_views =
    "key mainF F5\n"
    "click mainF.machineRB\nprint mainF.SG\n"
    "click mainF.pizzeriaRB\nprint mainF.SG\n"
    "click mainF.prodRB\nprint mainF.SG\n"
    "click mainF.tovarRB\nprint mainF.SG\n"
    "click mainF.klientRB\nprint mainF.SG\n"
    "click mainF.zakazRB\nprint mainF.SG\n";

TEST_F(DeskScripts, ThreeDesksSubmitAtOnceWithoutOverlapsLossOrDuplicates) {
    push_shop({"Марг", "Пепп"});
    constexpr int desks = 3;
    constexpr int orders = 300;

    // Each order through the order window: a phone that several desks use,
    // a customer name of its own, one more goods line, a wait in the
    // afternoon that the other desks ask for too. "print zakazF" tells the
    // outcome: an accepted order closes the window, a refused one leaves it
    // open with its entries (the next order adds to them).
    std::vector<std::unique_ptr<Desk>> running;
    for (int d = 0; d < desks; ++d) {
        std::mt19937 rng(static_cast<unsigned>(77 + d));
        std::string script;
        for (int i = 0; i < orders; ++i) {
            char phone[32];
            const unsigned a = static_cast<unsigned>(rng() % 6);
            const unsigned b = static_cast<unsigned>(rng() % 7);
            std::snprintf(phone, sizeof phone, "8 900 000-%02u-%02u", a, b);
            script += "click mainF.zakazB\n";
            script += "type zakazF.numberLE \"" + std::string(phone) + "\"\n";
            script +=
                "type zakazF.LEname \"d" + std::to_string(d) + "-" + std::to_string(i) + "\"\n";
            script += "choose zakazF.pizzeriaCB 0\n";
            script += "click zakazF.showLB " + std::to_string(rng() % 2) + "\n";
            script += "type zakazF.timeLE \"" + std::to_string(20 + rng() % 2400) + "\"\n";
            script += "click zakazF.sendB\nprint zakazF\n";
        }
        // The window closed at the end, as an operator ends the program.
        script += std::string(marker_line) + "\n" + padding() + all_views + "close mainF\n";
        running.push_back(
            std::make_unique<Desk>(work() / ("desk" + std::to_string(d)), shop(), script));
    }
    std::vector<Desk*> all;
    all.reserve(running.size());
    for (auto& d : running) all.push_back(d.get());
    // Every desk's orders are in before any desk shows the tables again.
    read_to_markers(all);
    read_to_end(all);
    for (int d = 0; d < desks; ++d) {
        ASSERT_EQ(all[d]->wait(), 0) << "desk " << d << ":\n"
                                     << all[d]->errors() << all[d]->output().substr(0, 3000);
    }

    // Which orders each desk saw accepted.
    std::set<std::string> accepted;
    for (int d = 0; d < desks; ++d) {
        int outcome = 0;
        int mine = 0;
        for (const std::string& line : lines_of(all[d]->before_marker())) {
            if (line == "zakazF hidden" || line == "zakazF shown") {
                if (line == "zakazF hidden") {
                    accepted.insert("d" + std::to_string(d) + "-" + std::to_string(outcome));
                    ++mine;
                }
                ++outcome;
            } else {
                EXPECT_TRUE(line.rfind("message: нет доступных машин", 0) == 0 ||
                            line.rfind("message: не больше 25 пунктов", 0) == 0)
                    << "desk " << d << ": " << line;
            }
        }
        EXPECT_EQ(outcome, orders) << "desk " << d;
        EXPECT_GT(mine, 0) << "desk " << d << " had no order accepted";
        EXPECT_LT(mine, orders) << "desk " << d << " was never refused";
    }

    RecordProperty("accepted", static_cast<int>(accepted.size()));

    // The server's tables, as files that check finds clean.
    const fs::path pulled = pull("pulled");
    const auto zs = records_in<store::zakaz>(pulled / "zakaz.dat");
    const auto ms = records_in<store::mashine>(pulled / "mashine.dat");
    const auto ks = records_in<store::klient>(pulled / "klient.dat");
    ASSERT_EQ(ms.size(), 5u);

    // Every accepted order is there exactly once, and nothing else.
    std::map<std::string, int> on_server;
    for (const store::zakaz& z : zs) ++on_server[codec::utf8_of(z.customer)];
    EXPECT_EQ(zs.size(), accepted.size());
    for (const std::string& name : accepted) EXPECT_EQ(on_server[name], 1) << name;

    // No vehicle holds two orders closer than its trip time.
    ASSERT_NO_FATAL_FAILURE(servertest::expect_no_overlaps(zs, ms));

    // One customer per phone of the accepted orders, counting them all: the
    // book was looked up on current tables by every desk.
    std::set<std::string> phones;
    for (const store::zakaz& z : zs) phones.insert(codec::utf8_of(z.phone));
    EXPECT_EQ(ks.size(), phones.size());
    long counted = 0;
    for (const store::klient& k : ks) counted += k.orders;
    EXPECT_EQ(counted, static_cast<long>(zs.size()));

    // The desks' submissions ran at the same time: their log entries
    // alternate many times.
    const std::string switches = admin_sql(
        "SELECT count(*) FROM (SELECT desk, lag(desk) OVER (ORDER BY seq) AS before FROM log "
        "WHERE operation = 'order') t WHERE desk <> before");
    EXPECT_GT(std::stoi(switches), 20) << switches;

    // All three desks, after F5, show the same grids in every view, the
    // orders view with every order.
    const std::string views = all[0]->after_padding(padding_output);
    EXPECT_NE(views.find("mainF.SG rows=" + std::to_string(zs.size() + 1) + " "), std::string::npos)
        << views.substr(0, 500);
    for (int d = 1; d < desks; ++d) {
        EXPECT_EQ(all[d]->after_padding(padding_output), views) << "desk " << d;
    }

    // A desk started again reads its snapshot and the entries since: the
    // same views.
    // It was written as the desk ended, with the tables it held then.
    const fs::path cache = work() / "desk0" / ".cache" / "molvaran";
    ASSERT_FALSE(fs::is_empty(cache));
    EXPECT_GT(fs::file_size(fs::directory_iterator(cache)->path()),
              zs.size() * sizeof(store::zakaz));
    Desk again(work() / "desk0", shop(),
               std::string(marker_line) + "\n" + padding_line + all_views);
    read_to_end({&again});
    ASSERT_EQ(again.wait(), 0) << again.errors();
    EXPECT_EQ(again.after_padding(padding_output), views);
}

// A goods item removed at desk A while desk B's pending order holds it: B's
// submission is refused as naming a record removed elsewhere, and nothing
// changes on the server.
TEST_F(DeskScripts, GoodsRemovedElsewhereRefusesThePendingOrder) {
    push_shop({"Марг", "Пепп"});
    const std::string b_script = std::string(
                                     "click mainF.zakazB\n"
                                     "type zakazF.LEname \"Борис\"\n"
                                     "choose zakazF.pizzeriaCB 0\n"
                                     "click zakazF.showLB 1\n"
                                     "type zakazF.timeLE \"60\"\n") +
                                 marker_line + "\n" + padding() +
                                 "click zakazF.sendB\n"
                                 "print zakazF\n"
                                 "print zakazF.selectedLB\n"
                                 "key mainF F5\n"
                                 "click mainF.tovarRB\n"
                                 "print mainF.SG\n";
    Desk b(work() / "deskB", shop(), b_script);
    read_to_markers({&b});

    // Desk A removes the second goods item while B waits with it pending.
    Desk a(work() / "deskA", shop(),
           "click mainF.tovarRB\nclick mainF.SG 1 2\nclick mainF.deleteB\nprint mainF.SG\n");
    read_to_end({&a});
    ASSERT_EQ(a.wait(), 0) << a.errors() << a.output();
    EXPECT_EQ(lines_of(a.output()).front().rfind("mainF.SG rows=2 ", 0), 0u) << a.output();

    read_to_end({&b});
    ASSERT_EQ(b.wait(), 0) << b.errors() << b.output();
    const std::vector<std::string> after = lines_of(b.after_padding(padding_output));
    ASSERT_GE(after.size(), 4u) << b.output().substr(0, 2000);
    EXPECT_EQ(after[0], "message: запись удалена на другом рабочем месте, обновите");
    // The pending order stays in the window, its entry naming nothing now.
    EXPECT_EQ(after[1], "zakazF shown");
    EXPECT_EQ(after[2], "zakazF.selectedLB index=-1 count=1");
    EXPECT_EQ(after[3], "  0: none");
    // B's goods view after F5: the one item left.
    EXPECT_NE(b.output().find("mainF.SG rows=2 "), std::string::npos);

    const fs::path pulled = pull("pulled");
    EXPECT_EQ(fs::file_size(pulled / "zakaz.dat"), 0u);
    EXPECT_EQ(fs::file_size(pulled / "zakaz_tovar.dat"), 0u);
    EXPECT_EQ(fs::file_size(pulled / "tovar.dat"), sizeof(store::tovar));
    EXPECT_EQ(admin_sql("SELECT count(*) FROM log WHERE operation = 'order'"), "0");
}

// Two desks edit one cell: the later commit is what both show after F5,
// and what the server holds.
TEST_F(DeskScripts, TwoEditsOfOneCellConvergeOnTheLaterCommit) {
    push_shop({"Марг"});
    const std::string pick = "click mainF.pizzeriaRB\nclick mainF.SG 1 1\n";
    const std::string edit_a = "type mainF.editLE \"Первая\"\nclick mainF.submitB\n";
    const std::string edit_b = "type mainF.editLE \"Вторая\"\nclick mainF.submitB\n";
    const std::string show = "key mainF F5\nprint mainF.SG\n";
    // A edits, then waits; B waits, then edits after A.
    Desk a(work() / "deskA", shop(), pick + edit_a + marker_line + "\n" + padding() + show);
    Desk b(work() / "deskB", shop(), pick + marker_line + "\n" + padding() + edit_b + show);
    read_to_markers({&a, &b});
    read_to_end({&b});
    read_to_end({&a});
    ASSERT_EQ(a.wait(), 0) << a.errors();
    ASSERT_EQ(b.wait(), 0) << b.errors();
    const std::string grid_a = a.after_padding(padding_output);
    EXPECT_NE(grid_a.find("  1: 1 | Вторая | "), std::string::npos) << grid_a;
    EXPECT_EQ(b.after_padding(padding_output), grid_a);
    const auto ps = records_in<store::pizzeria>(pull("pulled") / "pizzeria.dat");
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(codec::utf8_of(ps[0].name), "Вторая");
}

// An order that one desk took is changed at another desk; an order removed
// by a third desk while the change is open is refused, and stays removed.
TEST_F(DeskScripts, OrdersChangedAtAnotherDeskAndRemovedMeanwhile) {
    push_shop({"Марг"});
    const std::string order =
        "click mainF.zakazB\nchoose zakazF.pizzeriaCB 0\nclick zakazF.showLB 0\n"
        "type zakazF.timeLE \"60\"\n";
    {
        Desk a(work() / "deskA", shop(),
               order + "type zakazF.LEname \"Ольга\"\nclick zakazF.sendB\n" + order +
                   "type zakazF.LEname \"Пётр\"\ntype zakazF.timeLE \"200\"\n"
                   "click zakazF.sendB\nprint zakazF\n");
        read_to_end({&a});
        ASSERT_EQ(a.wait(), 0) << a.errors();
        ASSERT_EQ(a.output(), "zakazF hidden\n");
    }
    // B changes Ольга's order to 90 minutes from now.
    {
        Desk b(work() / "deskB", shop(),
               "click mainF.SG 1 1\nkey mainF Ctrl+E\ntype zakazF.timeLE \"90\"\n"
               "click zakazF.sendB\nprint zakazF\nprint mainF.statusL\n");
        read_to_end({&b});
        ASSERT_EQ(b.wait(), 0) << b.errors();
        EXPECT_EQ(b.output().rfind("zakazF hidden\nmainF.statusL \"заказ №1 изменён: ", 0), 0u)
            << b.output();
    }
    auto zs = records_in<store::zakaz>(pull("changed") / "zakaz.dat");
    ASSERT_EQ(zs.size(), 2u);
    EXPECT_EQ(codec::utf8_of(zs[0].customer), "Ольга");
    EXPECT_EQ(zs[0].delivery_at, 12 * 60 + 90);

    // C opens the change of Пётр's order (row 2); D removes Ольга's (row 1)
    // and then Пётр's meanwhile: C's change is refused.
    Desk c(work() / "deskC", shop(),
           "click mainF.SG 1 2\nkey mainF Ctrl+E\ntype zakazF.timeLE \"300\"\n" +
               std::string(marker_line) + "\n" + padding() +
               "click zakazF.sendB\nprint zakazF\nkey mainF F5\nprint mainF.SG\n");
    read_to_markers({&c});
    {
        Desk d(work() / "deskD", shop(),
               "click mainF.SG 1 1\nclick mainF.deleteB\nclick mainF.SG 1 1\n"
               "click mainF.deleteB\nprint mainF.SG\n");
        read_to_end({&d});
        ASSERT_EQ(d.wait(), 0) << d.errors();
        EXPECT_EQ(lines_of(d.output()).front().rfind("mainF.SG rows=1 ", 0), 0u) << d.output();
    }
    read_to_end({&c});
    ASSERT_EQ(c.wait(), 0) << c.errors();
    const std::vector<std::string> after = lines_of(c.after_padding(padding_output));
    ASSERT_GE(after.size(), 3u) << c.output().substr(0, 2000);
    EXPECT_EQ(after[0], "message: запись удалена на другом рабочем месте, обновите");
    EXPECT_EQ(after[1], "zakazF shown");
    EXPECT_EQ(after[2].rfind("mainF.SG rows=1 ", 0), 0u) << after[2];
    EXPECT_EQ(fs::file_size(pull("removed") / "zakaz.dat"), 0u);
}

// Other desks' changes of the shown table are told on the status line until
// F5 shows them.
TEST_F(DeskScripts, TheStatusLineTellsOtherDesksChangesUntilF5) {
    push_shop({"Марг"});
    // Several looks at the status line, a moment apart (the desk's watch
    // runs a few times a second).
    std::string looks;
    for (int k = 0; k < 10; ++k) {
        for (int p = 0; p < 20000; ++p) looks += padding_line;
        looks += "print mainF.statusL\n";
    }
    Desk b(work() / "deskB", shop(),
           std::string(marker_line) + "\n" + padding() + looks +
               "key mainF F5\nprint mainF.statusL\nprint mainF.SG\n");
    read_to_markers({&b});
    {
        std::string orders;
        for (const char* name : {"Аня", "Боря", "Вова"}) {
            // Five vehicles: all three go at once.
            orders += std::string("click mainF.zakazB\nchoose zakazF.pizzeriaCB 0\n") +
                      "click zakazF.showLB 0\ntype zakazF.timeLE \"60\"\n"
                      "type zakazF.LEname \"" +
                      name + "\"\nclick zakazF.sendB\nprint zakazF\n";
        }
        Desk a(work() / "deskA", shop(), orders);
        read_to_end({&a});
        ASSERT_EQ(a.wait(), 0) << a.errors();
        ASSERT_EQ(a.output(), "zakazF hidden\nzakazF hidden\nzakazF hidden\n");
    }
    read_to_end({&b});
    ASSERT_EQ(b.wait(), 0) << b.errors();
    std::vector<std::string> told;
    for (const std::string& line : lines_of(b.after_padding(padding_output))) {
        if (line.rfind("mainF.statusL ", 0) == 0) told.push_back(line);
    }
    ASSERT_EQ(told.size(), 11u);
    EXPECT_NE(std::find(told.begin(), told.end() - 1,
                        "mainF.statusL \"новые изменения с других мест: 3, F5\""),
              told.end() - 1);
    EXPECT_EQ(told.back(), "mainF.statusL \"\"");
    EXPECT_NE(b.output().find("mainF.SG rows=4 "), std::string::npos);
}

// Rows added in the main window are committed at once: on the server, and
// shown at the desk that added them.
TEST_F(DeskScripts, RowsAddedAreOnTheServerAtOnce) {
    push_shop({"Марг"});
    Desk a(work() / "desk", shop(),
           "click mainF.machineRB\nclick mainF.addB\nprint mainF.SG\n"
           "click mainF.klientRB\nclick mainF.addB\nprint mainF.SG\nclick mainF.saveB\n"
           "print mainF.statusL\n");
    read_to_end({&a});
    ASSERT_EQ(a.wait(), 0) << a.errors();
    const std::vector<std::string> out = lines_of(a.output());
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front().rfind("mainF.SG rows=7 ", 0), 0u) << a.output();
    EXPECT_NE(a.output().find("mainF.SG rows=2 "), std::string::npos) << a.output();
    EXPECT_EQ(out.back(), "mainF.statusL \"всё сохранено на сервере\"");
    const fs::path pulled = pull("pulled");
    const auto ms = records_in<store::mashine>(pulled / "mashine.dat");
    ASSERT_EQ(ms.size(), 6u);
    EXPECT_EQ(codec::utf8_of(ms[5].name), "none");
    EXPECT_EQ(ms[5].reserved, -1);
    const auto ks = records_in<store::klient>(pulled / "klient.dat");
    ASSERT_EQ(ks.size(), 1u);
    EXPECT_EQ(codec::utf8_of(ks[0].phone), "none");
}

// The server gone while an order is pending: the submission is refused as
// not taken, the order stays in the window, nothing is kept to be sent
// later; once the server is back the desk reconnects by itself and the same
// order, sent again, is taken once.
TEST_F(DeskScripts, NoConnectionTakesNothingAndTheDeskReconnects) {
    push_shop({"Марг"});
    // Retries until the order is taken: once it is, the window opens empty
    // and "заказать" does nothing.
    std::string retries;
    for (int k = 0; k < 40; ++k) {
        for (int p = 0; p < 20000; ++p) retries += padding_line;
        retries += "click mainF.zakazB\nclick zakazF.sendB\nprint zakazF\n";
    }
    const std::string script = std::string(
                                   "click mainF.zakazB\n"
                                   "type zakazF.LEname \"Вера\"\n"
                                   "choose zakazF.pizzeriaCB 0\n"
                                   "click zakazF.showLB 0\n"
                                   "type zakazF.timeLE \"60\"\n") +
                               marker_line + "\n" + padding() +
                               "click zakazF.sendB\n"
                               "print zakazF\n"
                               "print zakazF.selectedLB\n"
                               "print mainF.loadB\n" +
                               padding() + retries;
    Desk b(work() / "desk", shop(), script);
    read_to_markers({&b});
    // The scratch server does not wait for the disk at commit: the shop is
    // made durable first, so that the crash loses none of it.
    ASSERT_EQ(admin_sql("CHECKPOINT"), "");
    ASSERT_TRUE(server_->stop("immediate"));
    // On to the second marker: the submission without a server.
    for (int k = 0; b.output().find("mainF.loadB enabled\n") == std::string::npos; ++k) {
        ASSERT_TRUE(b.read_some()) << b.output().substr(0, 2000) << b.errors();
    }
    ASSERT_TRUE(server_->start()) << server_->log();
    read_to_end({&b});
    ASSERT_EQ(b.wait(), 0) << b.errors();

    std::vector<std::string> lines = lines_of(b.after_padding(padding_output));
    ASSERT_GE(lines.size(), 4u) << b.output().substr(0, 2000);
    EXPECT_EQ(lines[0].rfind("message: заказ не принят: нет связи с сервером (", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1], "zakazF shown");
    EXPECT_EQ(lines[2], "zakazF.selectedLB index=-1 count=1");
    // Then the retries: refused while the desk has no connection, taken
    // once it has reconnected, and nothing after that.
    int taken = 0, offline = 0;
    for (const std::string& line : lines) {
        if (line == "zakazF hidden") ++taken;
        if (line.rfind("message: заказ не принят: нет связи с сервером (", 0) == 0) ++offline;
    }
    EXPECT_EQ(taken, 1) << b.errors();
    EXPECT_GE(offline, 1) << b.errors();

    const fs::path pulled = pull("pulled");
    const auto zs = records_in<store::zakaz>(pulled / "zakaz.dat");
    ASSERT_EQ(zs.size(), 1u);
    EXPECT_EQ(codec::utf8_of(zs[0].customer), "Вера");
}

// The desk's watch: a connection the server dropped is told on the status
// line, and once the server is back the desk reconnects by itself and says
// so, with nothing done by the operator.
TEST_F(DeskScripts, TheDeskReconnectsByItselfAndSaysSo) {
    push_shop({"Марг"});
    // Looks at the status line a moment apart, for some seconds.
    const auto looks = [](int n) {
        std::string text;
        for (int k = 0; k < n; ++k) {
            for (int p = 0; p < 40000; ++p) text += padding_line;
            text += "print mainF.statusL\n";
        }
        return text;
    };
    Desk b(work() / "desk", shop(),
           std::string(marker_line) + "\n" + padding() + looks(8) + "print mainF.loadB\n" +
               padding() + looks(16));
    read_to_markers({&b});
    ASSERT_EQ(admin_sql("CHECKPOINT"), "");
    ASSERT_TRUE(server_->stop("immediate"));
    while (b.output().find("mainF.loadB enabled\n") == std::string::npos) {
        ASSERT_TRUE(b.read_some()) << b.errors();
    }
    ASSERT_TRUE(server_->start()) << server_->log();
    read_to_end({&b});
    ASSERT_EQ(b.wait(), 0) << b.errors();
    const std::string& out = b.output();
    const std::size_t second = out.find("mainF.loadB enabled\n");
    const std::string lost = "mainF.statusL \"нет связи с сервером, переподключение…\"";
    const std::string back =
        "mainF.statusL \"связь с сервером восстановлена, изменения других мест получены\"";
    EXPECT_NE(out.substr(0, second).find(lost), std::string::npos);
    EXPECT_NE(out.substr(second).find(back), std::string::npos) << b.errors();
}

// A desk whose server cannot be reached, named by --server or by the
// settings, says so and ends with 1; it runs no line and makes no data file
// in its folder.
TEST(DeskStart, NoServerEndsTheStartWithItsReason) {
    const fs::path base =
        fs::temp_directory_path() / ("molvaran-desk-start-" + std::to_string(::getpid()));
    const std::string nowhere = "host=" + (base / "no-such-socket-dir").string() + " dbname=shop";
    for (const bool by_setting : {false, true}) {
        SCOPED_TRACE(by_setting ? "the setting" : "--server");
        const fs::path dir = base / (by_setting ? "setting" : "option");
        fs::create_directories(dir / ".config" / "molvaran");
        if (by_setting) {
            std::ofstream(dir / ".config" / "molvaran" / "molvaran.conf")
                << "[server]\naddress=" << nowhere << "\n";
        }
        std::ofstream(dir / "script") << "print mainF.SG\n";
        std::vector<std::string> args = {"env",
                                         "XDG_CONFIG_HOME=" + (dir / ".config").string(),
                                         "XDG_CACHE_HOME=" + (dir / ".cache").string(),
                                         "QT_QPA_PLATFORM=offscreen",
                                         "sh",
                                         "-c",
                                         "cd \"$0\" && exec \"$@\"",
                                         dir.string(),
                                         MOLVARAN_SCRIPT};
        if (!by_setting) args.insert(args.end(), {"--server", nowhere});
        args.emplace_back("script");
        std::string out;
        EXPECT_EQ(run(args, &out), 1) << out;
        EXPECT_EQ(out.rfind("message: нет связи с сервером магазина (", 0), 0u) << out;
        EXPECT_EQ(out.find("mainF.SG"), std::string::npos) << out;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "script" || name == ".config" || name == ".cache") << name;
        }
    }
    fs::remove_all(base);
}

}  // namespace
