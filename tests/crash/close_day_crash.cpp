// close-day under SIGKILL, followed by a start of the program. Round after
// round, molvaran-data close-day runs on a fresh copy of a shop and is killed
// with SIGKILL at a random instant; then the program starts there
// (molvaran-script with an empty script), and then close-day runs again.
// Every order carries its id in its customer field, so each one is counted
// where it is, in the shop's zakaz.dat or in an archive's:
//
// - after the start, every order is in exactly one place: the shop (no
//   archive), or one archive (the shop's order files empty). An order found
//   twice is one the next close would archive twice; one found nowhere is
//   lost. The order files are the orders, their lines and their delivery
//   details: all three as built or all three empty; the customer book is
//   never changed;
// - after the second close, every order is in exactly one archive, the shop
//   is empty, no journal record, temporary file or close's folder is left,
//   and every archive holds the eight files as they stood.
//
// The kill instants are spread three ways: uniformly over the time a whole
// close takes, just after the journal record was written, and just after the
// archive was put in place (the instant between the archive and the emptying
// of the order files), each with a random delay after the event.
//
//   crash_close_day_under_kill SCRIPT_TOOL DATA_TOOL [--rounds N] [--seed S] [--orders N]
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec/text.h"
#include "store/journal.h"
#include "store/records.h"
#include "store/tables.h"
#include "tests/crash/child_process.h"
#include "tests/support/records.h"

namespace {

namespace fs = std::filesystem;
using namespace crash_test;
using namespace testing_support;
using Clock = std::chrono::steady_clock;

const char* const data_files[] = {"tovar.dat",   "pizzeria.dat",    "mashine.dat", "zakaz.dat",
                                  "product.dat", "zakaz_tovar.dat", "klient.dat",  "dostavka.dat"};
// The files a close empties, all together or none; the customer book stays.
const char* const order_files[] = {"zakaz.dat", "zakaz_tovar.dat", "dostavka.dat"};

struct Options {
    std::string script_tool;
    std::string data_tool;
    int rounds = 240;
    unsigned seed = 20241226;
    int orders = 2000;
};

// The shop: one pizzeria, a vehicle, a product, two goods, and `orders`
// orders of one or two lines, the order "c17" with id 17. Written into the
// current directory.
bool build_shop(int orders) {
    store::release_all();
    store::append(store::pizzerias, make_pizzeria({.name = "Roma", .short_name = "Roma"}));
    store::append(store::mashines, make_vehicle({.name = "m", .delivery_time = 20}));
    store::append(store::products, make_product({.name = "dough", .pizzeria = 1}));
    for (int g = 0; g < 2; ++g)
        store::append(store::tovars, make_goods({.type = static_cast<std::int8_t>(g + 1),
                                                 .name = "g" + std::to_string(g),
                                                 .short_name = "g" + std::to_string(g),
                                                 .price = 10 + g,
                                                 .pizzeria = 1}));
    for (int i = 0; i < orders; ++i) {
        auto z = store::zeroed<store::zakaz>();
        codec::set_text(z.customer, "c" + std::to_string(i));
        codec::set_text(z.phone, "1");
        z.delivery_at = 600 + i % 600;
        store::append(store::zakazs, z);
        for (int j = 0; j <= i % 2; ++j) {
            auto line = store::zeroed<store::zakaz_tovar>();
            line.item = store::tovars[static_cast<std::size_t>(j)];
            line.count = 1 + j;
            line.zakaz = i;
            line.tovar = j;
            store::append(store::zakaz_tovars, line);
        }
    }
    // A customer book, and the details of every order, which go with it.
    for (int c = 0; c < 10; ++c) {
        auto k = store::zeroed<store::klient>();
        codec::set_text(k.phone, "+7 900 000-00-" + std::to_string(10 + c));
        k.last_pizzeria = -1;
        for (std::int32_t& t : k.last_tovars) t = -1;
        store::append(store::klients, k);
    }
    for (int i = 0; i < orders; ++i) {
        auto d = store::no_details();
        codec::set_text(d.address, "c" + std::to_string(i));
        d.klient = i % 10;
        store::append(store::dostavkas, d);
    }
    const store::SaveReport report = store::save_all();
    store::release_all();
    return report.saved == static_cast<int>(store::table_count);
}

// How often each order id stands in an order file; -1 for a record that is
// no order of the shop.
void count_orders(const std::string& path, std::map<int, int>& where, int& foreign) {
    const std::string bytes = file_text(path);
    for (std::size_t at = 0; at + sizeof(store::zakaz) <= bytes.size();
         at += sizeof(store::zakaz)) {
        store::zakaz z;
        std::memcpy(&z, bytes.data() + at, sizeof z);
        const std::string name(codec::text_of(z.customer));
        if (name.size() < 2 || name[0] != 'c') {
            ++foreign;
            continue;
        }
        ++where[std::atoi(name.c_str() + 1)];
    }
    if (bytes.size() % sizeof(store::zakaz) != 0) ++foreign;
}

struct Places {
    int archives = 0;        // complete archive folders
    int close_folders = 0;   // temporary folders of closes
    bool shop_whole = true;  // the shop's order files as built
    bool shop_empty = true;
    int twice = 0, lost = 0, foreign = 0;
    std::vector<std::string> faults;
};

Places look(const fs::path& dir, int orders, const std::map<std::string, std::string>& built) {
    Places p;
    std::map<int, int> where;
    for (const char* f : order_files) {
        const std::string now = file_text((dir / f).string());
        p.shop_whole = p.shop_whole && now == built.at(f);
        p.shop_empty = p.shop_empty && now.empty();
    }
    if (!p.shop_whole && !p.shop_empty) p.faults.emplace_back("the shop's order files are mixed");
    if (file_text((dir / "klient.dat").string()) != built.at("klient.dat")) {
        p.faults.emplace_back("the close changed the customer book");
    }
    count_orders((dir / "zakaz.dat").string(), where, p.foreign);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "archive", ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(store::archive_temp_prefix, 0) == 0) {
            ++p.close_folders;
            continue;
        }
        ++p.archives;
        for (const char* f : data_files) {
            if (file_text((e.path() / f).string()) != built.at(f)) {
                p.faults.push_back("archive/" + name + "/" + f + " is not the file as it stood");
            }
        }
        if (fs::exists(e.path() / store::archive_mark_name)) {
            p.faults.push_back("archive/" + name + " still holds the close's mark");
        }
        count_orders((e.path() / "zakaz.dat").string(), where, p.foreign);
    }
    for (int i = 0; i < orders; ++i) {
        const int n = where.count(i) ? where[i] : 0;
        p.twice += n > 1;
        p.lost += n == 0;
    }
    if (p.foreign) p.faults.push_back(std::to_string(p.foreign) + " records that are no order");
    return p;
}

enum class Aim { anywhere, journal, archive };

// Kills the close at the instant the plan aims at; whether it was killed.
bool kill_close(pid_t pid, Aim aim, long delay_us, int inotify) {
    if (aim != Aim::anywhere) {
        // The event the kill follows, or the end of the close.
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        bool seen = false;
        while (!seen && Clock::now() < deadline) {
            pollfd pfd{inotify, POLLIN, 0};
            if (::poll(&pfd, 1, 5) <= 0) {
                // Ended before the event? Looked at without reaping it.
                siginfo_t info{};
                if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) ==
                        0 &&
                    info.si_pid == pid) {
                    return false;
                }
                continue;
            }
            alignas(inotify_event) char buf[4096];
            const ssize_t n = ::read(inotify, buf, sizeof buf);
            for (const char* q = buf; n > 0 && q < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(q);
                const bool journal =
                    e->len > 0 && std::strcmp(e->name, store::journal_file_name) == 0;
                if (aim == Aim::journal ? (journal && (e->mask & IN_MODIFY))
                                        : (e->mask & IN_MOVED_TO) != 0) {
                    seen = true;
                }
                q += sizeof(inotify_event) + e->len;
            }
        }
    }
    if (delay_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    return ::kill(pid, SIGKILL) == 0;
}

int run_rounds(const Options& o) {
    const fs::path base = make_scratch("close-day-kill");
    const fs::path built_dir = base / "built";
    fs::create_directories(built_dir);
    const fs::path old_cwd = fs::current_path();
    fs::current_path(built_dir);
    if (!build_shop(o.orders)) {
        std::fprintf(stderr, "cannot build the shop\n");
        return 1;
    }
    fs::current_path(old_cwd);
    std::map<std::string, std::string> built;
    for (const char* f : data_files) built[f] = file_text((built_dir / f).string());
    const std::string empty_input = (base / "empty").string();
    write_text(empty_input, "");

    const auto fresh = [&](int round) {
        fs::path dir = base / ("round-" + std::to_string(round));
        fs::remove_all(dir);
        fs::create_directories(dir / "archive");
        for (const char* f : data_files) fs::copy_file(built_dir / f, dir / f);
        return dir;
    };
    const auto close = [&](const fs::path& dir) {
        return spawn({o.data_tool, "close-day", dir.string()}, dir.string(), empty_input,
                     (base / "close.err").string());
    };

    // How long a whole close takes here: the uniform kills are spread over it.
    auto whole = std::chrono::microseconds::max();
    for (int i = 0; i < 3; ++i) {
        const fs::path dir = fresh(-1 - i);
        const auto t0 = Clock::now();
        const Child c = close(dir);
        read_all(c.out);
        ::close(c.out);
        const int status = wait_for(c.pid);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "a close without a kill failed: %s\n%s\n",
                         describe_status(status).c_str(),
                         file_text((base / "close.err").string()).c_str());
            return 1;
        }
        whole = std::min(whole,
                         std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0));
        fs::remove_all(dir);
    }

    std::mt19937 random(o.seed);
    int killed = 0, in_shop = 0, in_archive = 0, pending_journal = 0, faulty = 0;
    int twice_after_start = 0, lost_after_start = 0, twice = 0, lost = 0;
    int by_aim[3] = {0, 0, 0};
    const auto t_start = Clock::now();
    int rounds_run = 0;
    for (int round = 0; round < o.rounds; ++round) {
        ++rounds_run;
        const fs::path dir = fresh(round);
        const Aim aim = static_cast<Aim>(round % 3);
        ++by_aim[round % 3];
        const long delay =
            aim == Aim::anywhere
                ? static_cast<long>(random() % static_cast<unsigned>(whole.count() + 1))
                : static_cast<long>(random() % 400);
        const int ino = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (ino < 0 || ::inotify_add_watch(ino, dir.c_str(), IN_MODIFY) < 0 ||
            ::inotify_add_watch(ino, (dir / "archive").c_str(), IN_MOVED_TO) < 0) {
            std::fprintf(stderr, "inotify failed\n");
            return 1;
        }
        const Child c = close(dir);
        kill_close(c.pid, aim, delay, ino);
        ::close(ino);
        read_all(c.out);
        ::close(c.out);
        const int status = wait_for(c.pid);
        killed += WIFSIGNALED(status) ? 1 : 0;
        pending_journal += fs::exists(dir / store::journal_file_name) &&
                           fs::file_size(dir / store::journal_file_name) > 0;

        std::vector<std::string> faults;
        // The next start finishes or leaves the close before it loads.
        const Ended start =
            run({o.script_tool}, dir.string(), empty_input, (base / "start.err").string());
        if (!start.exited_with(0)) {
            faults.push_back("the start ended with " + describe_status(start.status));
        }
        if (start.out.find("message:") != std::string::npos) {
            faults.push_back("the start said: " + start.out);
        }
        Places after_start = look(dir, o.orders, built);
        twice_after_start += after_start.twice;
        lost_after_start += after_start.lost;
        in_shop += after_start.archives == 0 && after_start.shop_whole;
        in_archive += after_start.archives == 1 && after_start.shop_empty;
        for (const std::string& f : after_start.faults) faults.push_back("after the start: " + f);
        if (after_start.twice || after_start.lost) {
            faults.push_back("after the start: " + std::to_string(after_start.twice) +
                             " orders in two places, " + std::to_string(after_start.lost) +
                             " nowhere");
        }
        if (fs::exists(dir / store::journal_file_name) &&
            fs::file_size(dir / store::journal_file_name) > 0) {
            faults.emplace_back("the start left a journal record");
        }

        // The second close finishes the day: every order in one archive.
        const Child again = close(dir);
        read_all(again.out);
        ::close(again.out);
        const int rerun = wait_for(again.pid);
        if (!WIFEXITED(rerun) || WEXITSTATUS(rerun) != 0) {
            faults.push_back("the second close ended with " + describe_status(rerun) + ": " +
                             file_text((base / "close.err").string()));
        }
        Places done = look(dir, o.orders, built);
        twice += done.twice;
        lost += done.lost;
        for (const std::string& f : done.faults) faults.push_back("after the second close: " + f);
        if (done.archives != 1 || !done.shop_empty || done.close_folders != 0) {
            faults.push_back("after the second close: " + std::to_string(done.archives) +
                             " archives, " + std::to_string(done.close_folders) +
                             " close folders, order files " +
                             (done.shop_empty ? "empty" : "not empty"));
        }
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().filename().string().find(".tmp-") != std::string::npos) {
                faults.push_back("left behind: " + e.path().filename().string());
            }
        }
        if (!faults.empty()) {
            ++faulty;
            std::fprintf(stderr, "round %d (aim %d, delay %ld us, %s):\n", round,
                         static_cast<int>(aim), delay, describe_status(status).c_str());
            for (const std::string& f : faults) std::fprintf(stderr, "  %s\n", f.c_str());
            if (faulty >= 5) break;
            continue;
        }
        fs::remove_all(dir);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t_start).count();
    std::printf(
        "%d rounds of %d orders in %.0f s (a close takes %lld us; %d kills anywhere, %d after "
        "the journal record, %d after the archive): %d closes killed, %d left a journal record; "
        "after the next start the orders were in the shop %d times and in one archive %d "
        "times; orders archived twice: %d after the start, %d in the end; orders lost: %d "
        "after the start, %d in the end; %d faulty rounds\n",
        rounds_run, o.orders, seconds, static_cast<long long>(whole.count()), by_aim[0], by_aim[1],
        by_aim[2], killed, pending_journal, in_shop, in_archive, twice_after_start, twice,
        lost_after_start, lost, faulty);
    if (faulty == 0) fs::remove_all(base);
    // The kills must have cut closes short often enough to mean something.
    if (killed < o.rounds / 3 || pending_journal < o.rounds / 20 || in_archive < o.rounds / 20) {
        std::fprintf(stderr, "too few closes were cut short where it matters\n");
        return 1;
    }
    return faulty == 0 && twice == 0 && lost == 0 && twice_after_start == 0 && lost_after_start == 0
               ? 0
               : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s SCRIPT_TOOL DATA_TOOL [--rounds N] [--seed S] [--orders N]\n",
                     argv[0]);
        return 2;
    }
    o.script_tool = argv[1];
    o.data_tool = argv[2];
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--rounds") o.rounds = std::atoi(argv[i + 1]);
        if (a == "--seed") o.seed = static_cast<unsigned>(std::atol(argv[i + 1]));
        if (a == "--orders") o.orders = std::atoi(argv[i + 1]);
    }
    store::set_message_hook(
        [](const std::string& text) { std::fprintf(stderr, "store: %s\n", text.c_str()); });
    // A file-system error that escapes the rounds fails the run with its text.
    try {
        return run_rounds(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
