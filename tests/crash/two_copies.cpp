// Two copies on one data directory. A first molvaran-script holds the
// directory: it adds a vehicle, submits an order, then prints the vehicles
// grid over and over. The test stops reading its output there, so the first
// copy waits in its next write, holding the directory, until the test reads
// on. Meanwhile:
// - a second molvaran-script in the same directory ends with status 1 after
//   one line, "message: ...", that names the directory and the first copy's
//   process id, and changes nothing: the data files keep their bytes and
//   their modification times, and no file comes or goes;
// - molvaran-data import into the directory, from inside it and from
//   outside, is refused with status 1 and changes nothing either.
// Once the first copy has ended, all its changes are on disk (the vehicle,
// the order and its line, and the vehicle's new name that only its closing
// saved), and the directory is free for the next start.
//
//   crash_two_copies SCRIPT_TOOL DATA_TOOL
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codec/text.h"
#include "store/journal.h"
#include "store/lock.h"
#include "store/records.h"
#include "store/tables.h"
#include "tests/crash/child_process.h"
#include "tests/support/records.h"

namespace {

namespace fs = std::filesystem;
using namespace crash_test;
using namespace testing_support;

int failures = 0;

void expect(bool ok, const std::string& what) {
    if (!ok) {
        ++failures;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

std::vector<std::string> messages;

void build_shop() {
    store::release_all();
    store::append(store::pizzerias, make_pizzeria({.name = "Roma", .short_name = "Roma"}));
    store::append(store::mashines, make_vehicle({.name = "van", .delivery_time = 0}));
    const store::tovar t = make_goods(
        {.type = 1, .name = "Margherita", .short_name = "marg", .price = 300, .pizzeria = 1});
    store::append(store::tovars, t);
    for (int i = 0; i < 2; ++i) {
        auto z = store::zeroed<store::zakaz>();
        codec::set_text(z.customer, "first" + std::to_string(i));
        z.prev_index = i - 1;
        z.delivery_at = 700;
        store::append(store::zakazs, z);
        auto line = store::zeroed<store::zakaz_tovar>();
        line.item = t;
        line.count = 1;
        line.zakaz = i;
        store::append(store::zakaz_tovars, line);
    }
    const store::SaveReport report = store::save_all();
    store::release_all();
    expect(report.saved == store::table_count && messages.empty(), "the shop is saved");
}

// Every file of the directory with its bytes and modification time.
struct Entry {
    std::string bytes;
    timespec mtime{};
};

std::map<std::string, Entry> snapshot(const std::string& dir) {
    std::map<std::string, Entry> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        Entry entry;
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        entry.mtime = st.st_mtim;
        entry.bytes = file_text(e.path().string());
        files[e.path().filename().string()] = entry;
    }
    return files;
}

// What changed between two snapshots, "" when nothing.
std::string changes(const std::map<std::string, Entry>& before,
                    const std::map<std::string, Entry>& after) {
    std::string out;
    for (const auto& [name, e] : before) {
        const auto it = after.find(name);
        if (it == after.end()) {
            out += " " + name + " is gone;";
        } else if (it->second.bytes != e.bytes) {
            out += " " + name + " has other bytes;";
        } else if (it->second.mtime.tv_sec != e.mtime.tv_sec ||
                   it->second.mtime.tv_nsec != e.mtime.tv_nsec) {
            out += " " + name + " was written;";
        }
    }
    for (const auto& [name, e] : after) {
        if (!before.count(name)) out += " " + name + " is new;";
    }
    return out;
}

// Whether `text` holds `number` as a whole number, not as part of a longer one.
bool names_number(const std::string& text, long number) {
    const std::string n = std::to_string(number);
    for (std::size_t at = text.find(n); at != std::string::npos; at = text.find(n, at + 1)) {
        const bool before = at == 0 || text[at - 1] < '0' || text[at - 1] > '9';
        const std::size_t end = at + n.size();
        const bool after = end == text.size() || text[end] < '0' || text[end] > '9';
        if (before && after) return true;
    }
    return false;
}

// Reads the child's output up to and including `count` lines.
std::string read_lines(int fd, int count) {
    std::string got;
    char c = 0;
    while (count > 0 && ::read(fd, &c, 1) == 1) {
        got += c;
        if (c == '\n') --count;
    }
    return got;
}

}  // namespace

static int run(int argc, char** argv);

// A file-system error that escapes the run fails it with its text.
int main(int argc, char** argv) { return crash_test::guarded_main(run, argc, argv); }

static int run(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCRIPT_TOOL DATA_TOOL\n", argv[0]);
        return 2;
    }
    const std::string script_tool = fs::absolute(argv[1]).string();
    const std::string data_tool = fs::absolute(argv[2]).string();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    store::set_message_hook([](const std::string& t) { messages.push_back(t); });

    const std::string root = make_scratch("molvaran-two-copies");
    const std::string dir = root + "/shop";
    fs::create_directory(dir);
    fs::current_path(dir);
    build_shop();
    const std::string where = store::absolute_directory(dir);
    char resolved[PATH_MAX];
    expect(::realpath(dir.c_str(), resolved) != nullptr && where == resolved,
           "the directory's absolute form is its real path");

    constexpr int grid_prints = 2000;  // far more than a pipe holds
    std::string first_script =
        "click mainF.machineRB\nclick mainF.addB\nprint mainF.machineRB\n"
        "click mainF.zakazB\nchoose zakazF.pizzeriaCB 0\ntype zakazF.LEname \"second\"\n"
        "click zakazF.showLB 0\ntype zakazF.timeLE \"10\"\nclick zakazF.sendB\nprint zakazF\n";
    for (int i = 0; i < grid_prints; ++i) first_script += "print mainF.SG\n";
    first_script +=
        "click mainF.SG 1 2\ntype mainF.editLE \"late\"\nkey mainF.editLE Enter\n"
        "close mainF\n";
    write_text(root + "/first", first_script);
    write_text(root + "/second",
               "click mainF.machineRB\nclick mainF.addB\nclick mainF.saveB\nclose mainF\n");
    write_text(root + "/empty", "");
    // Both would import without a fault into a directory nobody holds.
    write_text(root + "/vehicles.csv", "name,delivery_time\nimp,5\n");
    write_text(root + "/orders.csv", "customer,delivery_at\nimp,700\n");

    const Child first =
        spawn({script_tool, root + "/first"}, dir, "/dev/null", root + "/first.err");
    // The vehicle is added and saved, the order accepted; from here on the
    // first copy only prints until the test reads on.
    const std::string head = read_lines(first.out, 2);
    expect(head == "mainF.machineRB checked\nzakazF hidden\n",
           "the first copy added a vehicle and an order, printed:\n" + head);

    const auto before = snapshot(dir);
    const Ended second =
        run({script_tool, root + "/second"}, dir, "/dev/null", root + "/second.err");
    const auto after_second = snapshot(dir);
    expect(second.exited_with(1),
           "the second copy ends with status 1, not " + describe_status(second.status));
    const std::vector<std::string> said = lines_of(second.out);
    expect(said.size() == 1 && said[0].rfind("message: ", 0) == 0,
           "the second copy prints one message line and runs no line of its script, printed:\n" +
               second.out);
    expect(second.out.find(where) != std::string::npos,
           "the second copy's message names the directory " + where + ": " + second.out);
    expect(names_number(second.out, first.pid),
           "the second copy's message names the first copy's process " + std::to_string(first.pid) +
               ": " + second.out);
    expect(changes(before, after_second).empty(),
           "the second copy changes nothing in the directory:" + changes(before, after_second));

    // The data tool refuses to import there, from inside and from outside.
    const Ended inside = run({data_tool, "import", "mashine.dat"}, dir, root + "/vehicles.csv",
                             root + "/import.err");
    const std::string inside_err = file_text(root + "/import.err");
    const Ended outside = run({data_tool, "import", dir + "/zakaz.dat"}, root, root + "/orders.csv",
                              root + "/import.err");
    const std::string outside_err = file_text(root + "/import.err");
    const auto after_import = snapshot(dir);
    expect(inside.exited_with(1),
           "an import from inside is refused with status 1, not " + describe_status(inside.status));
    expect(outside.exited_with(1), "an import from outside is refused with status 1, not " +
                                       describe_status(outside.status));
    expect(inside_err.find(where) != std::string::npos && names_number(inside_err, first.pid) &&
               outside_err.find(where) != std::string::npos && names_number(outside_err, first.pid),
           "the refusals name the directory and the process:\n" + inside_err + outside_err);
    expect(changes(before, after_import).empty(),
           "the refused imports change nothing:" + changes(before, after_import));

    // The first copy goes on and ends as its script says.
    const std::string rest = read_all(first.out);
    ::close(first.out);
    const int first_status = wait_for(first.pid);
    expect(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0,
           "the first copy ends with status 0, not " + describe_status(first_status) + "\n" +
               file_text(root + "/first.err"));
    const std::vector<std::string> rest_lines = lines_of(rest);
    int grids = 0;
    bool only_grids = true;
    for (const std::string& line : rest_lines) {
        if (line.rfind("mainF.SG rows=", 0) == 0) {
            ++grids;
        } else if (line.rfind("  ", 0) != 0) {
            only_grids = false;
        }
    }
    expect(grids == grid_prints && only_grids, "the first copy printed " + std::to_string(grids) +
                                                   " grids of " + std::to_string(grid_prints) +
                                                   (only_grids ? "" : " and other lines"));

    // All its changes are on disk, and nothing is left half done.
    messages.clear();
    store::load_all();
    expect(messages.empty(), "the files load without a message");
    expect(store::mashine_count() == 2 &&
               codec::text_of(store::mashines[1].name) == std::string_view("late"),
           "the added vehicle is on disk with the name given before closing");
    expect(store::zakaz_count() == 3 &&
               codec::text_of(store::zakazs[2].customer) == std::string_view("second"),
           "the order of the first copy is on disk");
    expect(store::zakaz_tovar_count() == 3 && store::zakaz_tovars[2].zakaz == 2,
           "the line of that order is on disk");
    expect(store::read_journal().empty(), "no journal record is left");
    store::release_all();

    // The directory is free again.
    const Ended next = run({script_tool, root + "/empty"}, dir, "/dev/null", root + "/next.err");
    expect(next.exited_with(0) && next.out.empty(), "a start after the first copy ended runs, " +
                                                        describe_status(next.status) + ": " +
                                                        next.out);

    fs::current_path(root);
    if (failures) {
        std::printf("%d check(s) failed; the directory is kept in %s\n", failures, dir.c_str());
        return 1;
    }
    std::printf("second copy refused (%s), imports refused, the first copy's changes on disk\n",
                said.empty() ? "" : said[0].c_str());
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
