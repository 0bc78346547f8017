// molvaran-data check, export and close-day with --server, against a scratch
// PostgreSQL server: on a pushed shop they say what they say on its files;
// close-day archives the orders once, as the close of the files archives
// them, empties the server's order tables while a desk stays connected, and
// a close killed between its archive and its commit, or after its commit
// before its archive is in place, is finished by the next close with one
// archive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/connection.h"
#include "server/lock.h"
#include "server/replica.h"
#include "store/records.h"
#include "store/tables.h"
#include "tests/server/shop_fixture.h"

#ifndef MOLVARAN_DATA
#error "MOLVARAN_DATA names the molvaran-data program"
#endif
#ifndef SAMPLE_SHOP
#error "SAMPLE_SHOP names the sample shop's directory"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
using servertest::sql;

const char* const shop_files[] = {"tovar.dat", "pizzeria.dat", "mashine.dat",
                                  "zakaz.dat", "product.dat",  "zakaz_tovar.dat"};

using servertest::read_file;
using servertest::write_file;

struct Outcome {
    int status = -1;  // the exit status, -1 when killed
    std::string out, err;
};

// Starts molvaran-data with `args`, its output into files of `work`.
pid_t spawn(const std::vector<std::string>& args, const fs::path& work, const char* tag) {
    std::vector<std::string> argv{MOLVARAN_DATA};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    cargs.reserve(argv.size() + 1);
    for (std::string& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    const std::string out = (work / (std::string(tag) + ".out")).string();
    const std::string err = (work / (std::string(tag) + ".err")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? pid : -1;
}

Outcome finish(pid_t pid, const fs::path& work, const char* tag) {
    Outcome r;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return r;
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(work / (std::string(tag) + ".out"));
    r.err = read_file(work / (std::string(tag) + ".err"));
    return r;
}

// The lines of a text.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The files of a folder by name, with their bytes.
std::map<std::string, std::string> folder(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        files[e.path().filename().string()] = read_file(e.path());
    }
    return files;
}

// The folders in DIR/archive: placed archives and unfinished server closes.
struct Archives {
    std::vector<fs::path> placed;
    std::vector<fs::path> unfinished;
};
Archives archives_in(const fs::path& dir) {
    Archives a;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "archive", ec)) {
        const std::string name = e.path().filename().string();
        (name.rfind(".server-close-", 0) == 0 ? a.unfinished : a.placed).push_back(e.path());
    }
    std::sort(a.placed.begin(), a.placed.end());
    return a;
}

class ServerData : public servertest::ShopTest {
protected:
    void SetUp() override {
        ShopTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sql(admin_.get(), "SET client_min_messages TO warning");  // no notes of DROP ... CASCADE
        work_ = fs::temp_directory_path() /
                ("server-data-" + std::to_string(::getpid()) + "-" + schema_);
        fs::remove_all(work_);
        fs::create_directories(work_ / "shop");
        for (const char* f : shop_files) {
            fs::copy_file(fs::path(SAMPLE_SHOP) / f, work_ / "shop" / f);
            original_[f] = read_file(work_ / "shop" / f);
        }
    }
    void TearDown() override {
        if (!work_.empty()) fs::remove_all(work_);
    }

    Outcome data(const std::vector<std::string>& args, const char* tag = "run") {
        return finish(spawn(args, work_, tag), work_, tag);
    }
    void push() {
        const Outcome r = data({"push", (work_ / "shop").string(), shop()});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    int count(const char* table) {
        return std::stoi(admin_sql(std::string("SELECT count(*) FROM ") + table));
    }
    int closes() { return count("log WHERE operation = 'close-day'"); }

    // An archive holds the shop's files as they stood before the close.
    void expect_original(const fs::path& archive, const std::string& when) {
        for (const char* f : shop_files) {
            EXPECT_EQ(read_file(archive / f), original_[f]) << when << ": " << f;
        }
        EXPECT_TRUE(fs::is_regular_file(archive / "report.csv")) << when;
        EXPECT_TRUE(fs::is_regular_file(archive / "report.html")) << when;
        EXPECT_FALSE(fs::exists(archive / ".molvaran-server-close")) << when;
    }

    // After a close and its retry: one archive of the orders, none
    // unfinished, the server's order tables empty, one close in the log.
    void expect_closed_once(const fs::path& dir, const std::string& when) {
        const Archives a = archives_in(dir);
        ASSERT_EQ(a.placed.size(), 1u) << when;
        EXPECT_TRUE(a.unfinished.empty()) << when;
        expect_original(a.placed[0], when);
        EXPECT_EQ(count("zakaz"), 0) << when;
        EXPECT_EQ(count("zakaz_tovar"), 0) << when;
        EXPECT_EQ(count("dostavka"), 0) << when;
        EXPECT_EQ(count("tovar"), 12) << when;
        EXPECT_EQ(closes(), 1) << when;
    }

    // Waits, while `pid` runs, until a backend runs a statement that begins
    // with `query` and waits for `wait_event`; its pid, or 0. (A connection
    // of its own: the activity a transaction sees stays as it first saw it.)
    int backend_waiting(const char* wait_event, const char* query, pid_t pid) {
        servertest::Conn watch = servertest::connect(server_->conninfo());
        for (int i = 0; i < 3000; ++i) {
            const std::string b = sql(
                watch.get(), std::string("SELECT pid FROM pg_stat_activity WHERE wait_event = '") +
                                 wait_event + "' AND starts_with(query, '" + query + "') LIMIT 1");
            if (b != "no row") return std::stoi(b);
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    // Commits held back for a synchronous standby that never answers, for
    // the sessions of waiting_shop(), until a StandbyReset ends.
    void hold_commits() {
        ASSERT_EQ(sql(admin_.get(), "ALTER SYSTEM SET synchronous_standby_names = 'nobody'"), "");
        ASSERT_EQ(sql(admin_.get(), "SELECT pg_reload_conf()"), "t");
    }
    std::string waiting_shop() const {
        std::string waiting = shop();
        waiting.insert(waiting.size() - 1, " -csynchronous_commit=on");
        return waiting;
    }
    struct StandbyReset {
        PGconn* c;
        explicit StandbyReset(PGconn* conn) : c(conn) {}
        StandbyReset(const StandbyReset&) = delete;
        StandbyReset& operator=(const StandbyReset&) = delete;
        ~StandbyReset() {
            sql(c, "ALTER SYSTEM RESET synchronous_standby_names");
            sql(c, "SELECT pg_reload_conf()");
        }
    };

    fs::path work_;
    std::map<std::string, std::string> original_;
};

TEST_F(ServerData, CheckAndExportSayWhatTheySayOnTheFiles) {
    // The sample shop as it is, and with faults: an order line of an order
    // that does not exist, the desk's files with a customer of a pizzeria
    // past the end and details for only one of the orders.
    for (const bool faults : {false, true}) {
        SCOPED_TRACE(faults ? "with faults" : "clean");
        if (faults) {
            ASSERT_EQ(admin_sql("DROP SCHEMA " + schema_ + " CASCADE"), "");
            ASSERT_EQ(admin_sql("CREATE SCHEMA " + schema_), "");
            std::string lines = read_file(work_ / "shop" / "zakaz_tovar.dat");
            store::zakaz_tovar line;
            std::memcpy(&line, lines.data(), sizeof line);
            line.zakaz = 999;
            lines.append(reinterpret_cast<const char*>(&line), sizeof line);
            write_file(work_ / "shop" / "zakaz_tovar.dat", lines);
            store::klient customer{};
            std::strcpy(customer.phone, "+7 900 000-00-00");
            customer.last_pizzeria = 7;
            for (auto& t : customer.last_tovars) t = -1;
            write_file(work_ / "shop" / "klient.dat",
                       std::string(reinterpret_cast<const char*>(&customer), sizeof customer));
            store::dostavka details{};
            details.klient = 0;
            write_file(work_ / "shop" / "dostavka.dat",
                       std::string(reinterpret_cast<const char*>(&details), sizeof details));
        }
        push();
        const Outcome files = data({"check", (work_ / "shop").string()}, "files");
        const Outcome server = data({"check", "--server", shop()}, "server");
        EXPECT_EQ(server.status, files.status) << server.err;
        EXPECT_EQ(files.status, faults ? 1 : 0) << files.out;
        std::vector<std::string> a = lines_of(files.out), b = lines_of(server.out);
        ASSERT_FALSE(b.empty());
        if (faults) {
            EXPECT_EQ(a.size(), 3u) << files.out;
            EXPECT_EQ(files.err, "3 finding(s) in " + (work_ / "shop").string() + "\n");
            EXPECT_EQ(server.err, "3 finding(s) in schema " + schema_ + "\n");
        } else {
            ASSERT_EQ(a.size(), 1u);
            EXPECT_EQ(a.back(), "no findings in " + (work_ / "shop").string());
            EXPECT_EQ(b.back(), "no findings in schema " + schema_);
            a.pop_back();
            b.pop_back();
        }
        EXPECT_EQ(a, b);

        for (const char* table : {"tovar", "pizzeria", "mashine", "zakaz", "product", "zakaz_tovar",
                                  "klient", "dostavka"}) {
            const fs::path file = work_ / "shop" / (std::string(table) + ".dat");
            if (!fs::exists(file)) continue;
            const Outcome f = data({"export", file.string()}, "files");
            const Outcome s = data({"export", "--server", shop(), table}, "server");
            EXPECT_EQ(f.status, 0) << table << ": " << f.err;
            EXPECT_EQ(s.status, 0) << table << ": " << s.err;
            EXPECT_EQ(s.out, f.out) << table;
            EXPECT_GT(lines_of(s.out).size(), 1u) << table;
        }
        // The file's name serves as well as the record's, and so does --table.
        EXPECT_EQ(data({"export", "--server", shop(), "mashine.dat"}).out,
                  data({"export", "--server=" + shop(), "--table", "mashine"}, "b").out);
    }
}

TEST_F(ServerData, RefusesWhatItCannotDo) {
    const std::string nowhere = "host=" + (work_ / "no-server").string() + " dbname=postgres";
    const std::string to = (work_ / "shop").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;  // in the messages
    };
    const Case cases[] = {
        {{"check", "--server", shop(), to}, 2, "check --server takes no directory"},
        {{"import", "--server", shop(), "x.dat"}, 2, "import takes no --server"},
        {{"push", "--server", shop(), to}, 2, "push takes no --server"},
        {{"export", "--server", shop()}, 2, "export --server takes one table"},
        {{"export", "--server", shop(), "nothing"}, 2, "no table nothing"},
        {{"close-day", "--server"}, 2, "--server needs a server"},
        {{"close-day", "--server", shop(), "a", "b"}, 2, "at most one directory"},
        {{"close-day", "--server", shop(), (work_ / "none").string()}, 2, "is not a directory"},
        // No server there: nothing read, nothing closed.
        {{"check", "--server", nowhere}, 2, "no-server"},
        {{"export", "--server", nowhere, "zakaz"}, 1, "no-server"},
        {{"close-day", "--server", nowhere, to}, 1, "nothing closed"},
        {{"close-day", "--server", nowhere, to, "--dry-run"}, 1, "no-server"},
        // A schema that holds no shop.
        {{"check", "--server", shop()}, 2, "holds no shop"},
        {{"close-day", "--server", shop(), to}, 1, "holds no shop"},
    };
    for (const Case& c : cases) {
        const Outcome r = data(c.args);
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_EQ(r.status, c.status) << line << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << line << r.err;
        EXPECT_EQ(r.out, "") << line;
    }
    EXPECT_FALSE(fs::exists(work_ / "shop" / "archive"));

    // Another close archiving into the same directory holds it off.
    push();
    fs::create_directories(work_ / "to" / "archive");
    const int held = ::open((work_ / "to" / "archive").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const Outcome busy = data({"close-day", "--server", shop(), (work_ / "to").string()});
    ::close(held);
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.err.find("another close-day is archiving into"), std::string::npos) << busy.err;
    EXPECT_EQ(count("zakaz"), 15);
    EXPECT_TRUE(fs::is_empty(work_ / "to" / "archive"));
}

TEST_F(ServerData, CloseDayArchivesAsTheFilesCloseAndDesksCatchUp) {
    push();
    // A desk's login, a member of the desks' role: the close needs no more.
    ASSERT_EQ(admin_sql("CREATE ROLE closer_" + schema_ + " LOGIN IN ROLE molvaran_desk"), "");
    const std::string closer = shop("closer_" + schema_);

    // A desk connected before the close, and a listener on the shop's channel.
    server::Connection desk_conn(shop());
    server::Replica desk(desk_conn, "desk");
    desk.start();
    ASSERT_EQ(store::zakazs.count(), 15u);
    servertest::Conn listener = servertest::connect(shop());
    ASSERT_EQ(sql(listener.get(), "LISTEN \"" + server::shop_channel(schema_) + "\""), "");

    const fs::path dir = work_ / "to";
    fs::create_directories(dir);
    const Outcome dry = data({"close-day", "--server", closer, dir.string(), "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("dry run: nothing archived, nothing emptied"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "archive"));
    EXPECT_EQ(count("zakaz"), 15);

    const Outcome close = data({"close-day", "--server", closer, dir.string()});
    ASSERT_EQ(close.status, 0) << close.err;
    expect_closed_once(dir, "close");

    // The close of the same shop's files: the same archive, the same report.
    const fs::path files = work_ / "shop";
    const Outcome file_close = data({"close-day", files.string()}, "files");
    ASSERT_EQ(file_close.status, 0) << file_close.err;
    const fs::path server_archive = archives_in(dir).placed.at(0);
    const fs::path file_archive = archives_in(files).placed.at(0);
    EXPECT_EQ(server_archive.filename(), file_archive.filename());
    EXPECT_EQ(folder(server_archive), folder(file_archive));
    std::vector<std::string> a = lines_of(close.out), b = lines_of(file_close.out);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(a.back(), "archived in " + dir.string() + "/archive/" +
                            server_archive.filename().string() +
                            "; zakaz, zakaz_tovar and dostavka emptied in schema " + schema_);
    a.pop_back();
    b.pop_back();
    EXPECT_EQ(a, b);
    EXPECT_EQ(lines_of(dry.out).size(), a.size() + 1);

    // The desk was woken and, catching up, holds the emptied orders.
    bool woken = false;
    for (int i = 0; i < 200 && !woken; ++i) {
        PQconsumeInput(listener.get());
        while (PGnotify* n = PQnotifies(listener.get())) {
            woken = woken || n->relname == server::shop_channel(schema_);
            PQfreemem(n);
        }
        if (!woken) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(woken);
    desk.catch_up();
    EXPECT_EQ(store::zakazs.count(), 0u);
    EXPECT_EQ(store::zakaz_tovars.count(), 0u);
    EXPECT_EQ(store::tovars.count(), 12u);
    EXPECT_EQ(desk.seen(), std::stoll(admin_sql("SELECT max(seq) FROM log")));

    // Nothing more to close: no second archive.
    const Outcome again = data({"close-day", "--server", closer, dir.string()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "no orders in schema " + schema_ + ": nothing to archive\n");
    expect_closed_once(dir, "again");
}

// Killed while its transaction waits to write the log entry: the archive is
// whole in its folder, nothing is committed, and the next close removes the
// folder and closes anew.
TEST_F(ServerData, KilledBetweenArchiveAndCommitArchivesOnce) {
    push();
    const fs::path dir = work_ / "to";
    fs::create_directories(dir);
    // The test's own transaction holds the log, so the close stops there.
    ASSERT_EQ(admin_sql("BEGIN"), "");
    ASSERT_EQ(admin_sql("LOCK TABLE log IN SHARE MODE"), "");
    const pid_t pid = spawn({"close-day", "--server", shop(), dir.string()}, work_, "killed");
    ASSERT_GT(pid, 0);
    const int backend = backend_waiting("relation", "INSERT INTO log", pid);
    ASSERT_GT(backend, 0) << read_file(work_ / "killed.err");
    // Its archive is on disk before the commit.
    const Archives during = archives_in(dir);
    ASSERT_EQ(during.unfinished.size(), 1u);
    EXPECT_TRUE(during.placed.empty());
    for (const char* f : shop_files) {
        EXPECT_EQ(read_file(during.unfinished[0] / f), original_[f]) << f;
    }
    ::kill(pid, SIGKILL);
    EXPECT_EQ(finish(pid, work_, "killed").status, -1);
    ASSERT_EQ(admin_sql("COMMIT"), "");
    EXPECT_TRUE(backends_gone("pid = " + std::to_string(backend)))
        << "backend " << backend << " still there";
    EXPECT_EQ(count("zakaz"), 15);
    EXPECT_EQ(closes(), 0);
    EXPECT_EQ(archives_in(dir).unfinished.size(), 1u);

    const Outcome retry = data({"close-day", "--server", shop(), dir.string()});
    ASSERT_EQ(retry.status, 0) << retry.err;
    expect_closed_once(dir, "retry");
}

// Killed while the server commits (a commit held back for a synchronous
// standby that never answers): the server takes the close after the client
// is gone, and the next close only puts its archive in place.
TEST_F(ServerData, KilledDuringTheCommitIsFinishedByTheNextClose) {
    push();
    const fs::path dir = work_ / "to";
    fs::create_directories(dir);
    ASSERT_NO_FATAL_FAILURE(hold_commits());
    const StandbyReset reset{admin_.get()};
    const std::string waiting = waiting_shop();
    const pid_t pid = spawn({"close-day", "--server", waiting, dir.string()}, work_, "killed");
    ASSERT_GT(pid, 0);
    const int backend = backend_waiting("SyncRep", "COMMIT", pid);
    ASSERT_GT(backend, 0) << read_file(work_ / "killed.err");
    ::kill(pid, SIGKILL);
    EXPECT_EQ(finish(pid, work_, "killed").status, -1);
    EXPECT_EQ(archives_in(dir).unfinished.size(), 1u);
    EXPECT_TRUE(archives_in(dir).placed.empty());
    sql(admin_.get(), "ALTER SYSTEM RESET synchronous_standby_names");
    sql(admin_.get(), "SELECT pg_reload_conf()");
    EXPECT_TRUE(backends_gone("pid = " + std::to_string(backend)))
        << "backend " << backend << " still there";
    EXPECT_EQ(count("zakaz"), 0);
    EXPECT_EQ(closes(), 1);

    const Outcome retry = data({"close-day", "--server", shop(), dir.string()});
    ASSERT_EQ(retry.status, 0) << retry.err;
    EXPECT_NE(retry.out.find("its orders were archived and emptied already"), std::string::npos)
        << retry.out;
    expect_closed_once(dir, "retry");
}

// The connection cut while the server commits (the backend ended while its
// commit waits for the standby, after it committed locally): the close does
// not know whether the server took it, asks on a new connection, and puts
// its archive in place.
TEST_F(ServerData, CommitCutOffIsLookedUpOnANewConnection) {
    push();
    const fs::path dir = work_ / "to";
    fs::create_directories(dir);
    ASSERT_NO_FATAL_FAILURE(hold_commits());
    const StandbyReset reset{admin_.get()};
    const std::string waiting = waiting_shop();
    const pid_t pid = spawn({"close-day", "--server", waiting, dir.string()}, work_, "cut");
    ASSERT_GT(pid, 0);
    const int backend = backend_waiting("SyncRep", "COMMIT", pid);
    ASSERT_GT(backend, 0) << read_file(work_ / "cut.err");
    EXPECT_EQ(sql(admin_.get(), "SELECT pg_terminate_backend(" + std::to_string(backend) + ")"),
              "t");
    const Outcome cut = finish(pid, work_, "cut");
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_NE(cut.out.find("the server took the close: archived in"), std::string::npos)
        << cut.out << cut.err;
    expect_closed_once(dir, "cut off");
}

// SIGKILL at random instants of a close: right after it, the orders are on
// the server or the close is committed (and then archived in a folder), never
// neither; the next close ends with one archive.
TEST_F(ServerData, KilledAtRandomInstantsArchivesOnce) {
    std::chrono::microseconds whole = std::chrono::hours(1);
    for (int i = 0; i < 3; ++i) {
        push();
        const fs::path dir = work_ / ("warm-" + std::to_string(i));
        fs::create_directories(dir);
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(data({"close-day", "--server", shop(), dir.string()}).status, 0);
        whole = std::min(whole, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - t0));
        ASSERT_EQ(admin_sql("DROP SCHEMA " + schema_ + " CASCADE"), "");
        ASSERT_EQ(admin_sql("CREATE SCHEMA " + schema_), "");
    }
    // Half the kills over the whole close, half over its second half, where
    // the archive, the commit and the placing are.
    std::mt19937 random(20261226);
    std::uniform_int_distribution<long> anywhere(0, whole.count());
    std::uniform_int_distribution<long> late(whole.count() / 2, whole.count() * 11 / 10);
    constexpr int rounds = 60;
    int on_server = 0, committed = 0, placed = 0, unfinished = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string when = "round " + std::to_string(round);
        push();
        const fs::path dir = work_ / ("round-" + std::to_string(round));
        fs::create_directories(dir);
        const pid_t pid = spawn({"close-day", "--server", shop(), dir.string()}, work_, "killed");
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(
            std::chrono::microseconds(round % 2 ? late(random) : anywhere(random)));
        ::kill(pid, SIGKILL);
        (void)finish(pid, work_, "killed");
        {
            // Once the killed close's transaction is over.
            server::Connection c(shop());
            server::Transaction tx(c);
            server::lock_shop(c);
        }
        const Archives after = archives_in(dir);
        ASSERT_LE(after.placed.size(), 1u) << when;
        unfinished += after.unfinished.empty() ? 0 : 1;
        if (closes() == 0) {
            ++on_server;
            EXPECT_EQ(count("zakaz"), 15) << when;
            EXPECT_TRUE(after.placed.empty()) << when;
        } else {
            ++committed;
            EXPECT_EQ(count("zakaz"), 0) << when;
            ASSERT_EQ(after.placed.size() + after.unfinished.size(), 1u) << when;
            placed += static_cast<int>(after.placed.size());
            for (const char* f : shop_files) {
                const fs::path a =
                    after.placed.empty() ? after.unfinished.at(0) : after.placed.at(0);
                EXPECT_EQ(read_file(a / f), original_[f]) << when << ": " << f;
            }
        }
        const Outcome retry = data({"close-day", "--server", shop(), dir.string()});
        ASSERT_EQ(retry.status, 0) << when << ": " << retry.err;
        expect_closed_once(dir, when);
        if (HasFailure()) break;
        ASSERT_EQ(admin_sql("DROP SCHEMA " + schema_ + " CASCADE"), "");
        ASSERT_EQ(admin_sql("CREATE SCHEMA " + schema_), "");
    }
    std::cout << rounds << " rounds over " << whole.count()
              << " us: after the kill the orders were on the server " << on_server
              << " times, closed " << committed << " times (the archive in place " << placed
              << " of them); " << unfinished << " times an unfinished archive was left\n";
}

}  // namespace
