// Accepted orders under SIGKILL. Round after round, molvaran-script plays a
// random mix of operator actions on a shop of 10^5 orders and 3*10^5 order
// lines (orders submitted, goods saved in the goods editor, orders deleted,
// the save button) and is killed with SIGKILL at a random instant. The next
// start (molvaran-script with an empty script) finishes or undoes what the
// kill interrupted; then the files are checked:
//
// - no temporary file and no journal record is left, every file holds whole
//   records and loads without a message, molvaran-data check finds nothing;
// - the eight files are of one generation. Every order names its own id and
//   its number of lines in its customer field ("o17k3": id 17, three lines),
//   and every one of its lines holds that id as its quantity, so a line file
//   of another generation than the order file (lines naming the wrong order
//   position after a delete, lines without their order, an order without
//   its lines) shows up as a mismatch. Its delivery details hold its id as
//   their address, and every customer of the book counts exactly the orders
//   on disk whose details name it, so details or a customer's update of
//   another generation show up too;
// - every order and goods record whose handler had returned before the kill
//   (its window was reported hidden) is on disk; an order or goods record
//   caught in the middle of its handler is there whole or not at all; an
//   action the script never reached left no trace. Deletes remove only
//   orders of the shop as built; a delete that had returned is on disk.
//
// The kill instants are spread four ways: uniformly over a window that
// follows the length of a script run, just after a journal record was
// written (inside a durable append or between the replacements of a save),
// just after an append wrote its last file (while both files are synced at
// once, or once the journal is being emptied), and just after an action's
// output arrived (between two actions). What the kill left is read from the
// journal before the next start: an append record whose files all had
// their new sizes and new bytes is a finished append, and the next start
// must keep the order or goods record it holds.
//
//   crash_orders_under_kill SCRIPT_TOOL DATA_TOOL [--rounds N] [--seed S] [--orders N]
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/text.h"
#include "store/file_io.h"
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

constexpr int base_goods = 3;
// The goods lines an order picks from: the list shows its first lines
// without scrolling.
constexpr int pickable_goods = 10;
constexpr auto hang_limit = std::chrono::seconds(120);

struct Options {
    std::string script_tool;
    std::string data_tool;
    int rounds = 400;
    unsigned seed = 20240917;
    int orders = 100000;  // the shop's own orders; their lines are three times as many
};

// "o" for the shop's own orders, "n" for those the rounds submit; then the
// order's id, "k" and its number of lines.
std::string customer_name(char kind, int id, int lines) {
    return std::string(1, kind) + std::to_string(id) + "k" + std::to_string(lines);
}

bool parse_customer(std::string_view s, char& kind, int& id, int& lines) {
    if (s.size() < 4 || (s[0] != 'o' && s[0] != 'n')) return false;
    kind = s[0];
    const std::size_t k = s.find('k');
    if (k == std::string_view::npos || k < 2 || k + 1 >= s.size()) return false;
    long long a = 0, b = 0;
    for (std::size_t i = 1; i < k; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        a = a * 10 + (s[i] - '0');
        if (a > 1'000'000'000) return false;
    }
    for (std::size_t i = k + 1; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        b = b * 10 + (s[i] - '0');
        if (b > 1000) return false;
    }
    id = static_cast<int>(a);
    lines = static_cast<int>(b);
    return true;
}

std::string goods_name(int id) { return "g" + std::to_string(id); }

// The customer book of the shop, and the details every order carries: its
// address names its id, so details of another generation than the orders
// show up.
constexpr int customers_in_book = 1000;
constexpr int new_customers = 200;  // phones the book does not know yet
std::string book_phone(int c) { return "+7 900 " + std::to_string(1000000 + c); }
// The same number as the operator types it another time.
std::string typed_phone(int c) { return "8(900)" + std::to_string(1000000 + c); }
std::string address_of(int id) { return "a" + std::to_string(id); }

std::vector<std::string> messages;

// The shop as built: one pizzeria, two vehicles that are never busy (trip
// times 0 and 1), one product, three goods, and `orders` orders with one to
// five lines each, three on average.
bool build_shop(int orders) {
    store::release_all();
    store::append(store::pizzerias,
                  make_pizzeria({.name = "Roma", .short_name = "Roma", .contact = "1"}));
    for (int m = 0; m < 2; ++m)
        store::append(store::mashines,
                      make_vehicle({.name = "m" + std::to_string(m), .delivery_time = m}));
    store::append(store::products,
                  make_product({.name = "dough", .price = 5, .quantity = 10, .pizzeria = 1}));
    for (int g = 0; g < base_goods; ++g) {
        auto t = store::zeroed<store::tovar>();
        t.type = g == 2 ? 2 : 1;
        codec::set_text(t.name, "base" + std::to_string(g));
        codec::set_text(t.short_name, "b" + std::to_string(g));
        t.price = 10 * (g + 1);
        t.pizzeria = 1;
        for (int s = 0; s < store::product_slots; ++s) t.products[s] = -1;
        t.products[0] = 0;
        store::append(store::tovars, t);
    }
    for (int i = 0; i < orders; ++i) {
        const int lines = 1 + i % 5;
        auto z = store::zeroed<store::zakaz>();
        codec::set_text(z.customer, customer_name('o', i, lines));
        codec::set_text(z.phone, "1");
        z.pizzeria = 0;
        z.prev_index = i - 1;
        z.mashine = i % 2;
        z.depart_at = 700;
        z.delivery_at = 700;
        store::append(store::zakazs, z);
        for (int j = 0; j < lines; ++j) {
            auto line = store::zeroed<store::zakaz_tovar>();
            line.item = store::tovars[static_cast<std::size_t>(j % base_goods)];
            line.count = i;
            line.zakaz = i;
            line.tovar = j % base_goods;
            store::append(store::zakaz_tovars, line);
        }
    }
    // The customer book: customers_in_book customers, none with an order
    // yet. The shop's own orders carry details of their own id.
    for (int c = 0; c < customers_in_book; ++c) {
        auto k = store::zeroed<store::klient>();
        codec::set_text(k.phone, book_phone(c));
        codec::set_text(k.name, "c" + std::to_string(c));
        k.last_pizzeria = -1;
        for (int s = 0; s < store::order_entries; ++s) k.last_tovars[s] = -1;
        store::append(store::klients, k);
    }
    for (int i = 0; i < orders; ++i) {
        auto d = store::no_details();
        codec::set_text(d.address, address_of(i));
        store::append(store::dostavkas, d);
    }
    const store::SaveReport report = store::save_all();
    store::release_all();
    return report.saved == store::table_count && messages.empty();
}

// What the files hold, by position.
struct Shop {
    std::vector<int> originals;      // ids of the shop's own orders
    std::vector<int> submitted;      // ids of the orders the rounds submitted
    std::vector<std::string> goods;  // names of the goods
};

struct FileCheck {
    std::vector<std::string> faults;
    int mismatches = 0;  // lines and orders of different generations
};

template <class R>
void check_size(const store::Table<R>& table, FileCheck& check) {
    struct stat st {};
    if (::stat(table.file_name(), &st) != 0) {
        check.faults.push_back(std::string(table.file_name()) + " is missing");
        return;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size % sizeof(R) != 0 || size / sizeof(R) != table.count()) {
        check.faults.push_back(std::string(table.file_name()) + ": " + std::to_string(size) +
                               " bytes, not " + std::to_string(table.count()) + " whole records");
    }
}

// Loads the files as the program does and reads the shop out of them.
Shop read_shop(FileCheck& check) {
    Shop shop;
    store::release_all();
    messages.clear();
    store::load_all();
    for (const std::string& m : messages) check.faults.push_back("loading: " + m);
    messages.clear();
    store::for_each_table([&](const auto& table) { check_size(table, check); });

    const std::uint32_t n = store::zakaz_count();
    std::vector<int> id_of(n, -1), lines_of(n, 0), seen(n, 0);
    int last_original = -1, last_submitted = -1;
    bool submitted_started = false;
    for (std::uint32_t p = 0; p < n; ++p) {
        char kind = 0;
        int id = 0, lines = 0;
        const std::string_view name = codec::text_of(store::zakazs[p].customer);
        if (!parse_customer(name, kind, id, lines)) {
            check.faults.push_back("order " + std::to_string(p) + ": customer \"" +
                                   std::string(name) + "\" is no order of this test");
            ++check.mismatches;
            continue;
        }
        id_of[p] = id;
        lines_of[p] = lines;
        if (kind == 'o') {
            if (submitted_started || id <= last_original) {
                check.faults.push_back("order " + std::to_string(p) + " (" + std::string(name) +
                                       ") is out of place");
            }
            last_original = id;
            shop.originals.push_back(id);
        } else {
            if (id <= last_submitted) {
                check.faults.push_back("order " + std::to_string(p) + " (" + std::string(name) +
                                       ") is out of place");
            }
            submitted_started = true;
            last_submitted = id;
            shop.submitted.push_back(id);
        }
    }
    int reported = 0;
    const auto mismatch = [&](const std::string& what) {
        ++check.mismatches;
        if (reported++ < 10) check.faults.push_back(what);
    };
    for (std::uint32_t l = 0; l < store::zakaz_tovar_count(); ++l) {
        const store::zakaz_tovar& line = store::zakaz_tovars[l];
        if (!store::zakazs.has(line.zakaz)) {
            mismatch("line " + std::to_string(l) + " names order " + std::to_string(line.zakaz) +
                     " of " + std::to_string(n));
            continue;
        }
        const auto p = static_cast<std::size_t>(line.zakaz);
        ++seen[p];
        if (id_of[p] >= 0 && line.count != id_of[p]) {
            mismatch("line " + std::to_string(l) + " (quantity " + std::to_string(line.count) +
                     ") names order " + std::to_string(p) + " of id " + std::to_string(id_of[p]));
        }
    }
    for (std::uint32_t p = 0; p < n; ++p) {
        if (id_of[p] >= 0 && seen[p] != lines_of[p]) {
            mismatch("order " + std::to_string(p) + " (id " + std::to_string(id_of[p]) + ") has " +
                     std::to_string(seen[p]) + " lines, not " + std::to_string(lines_of[p]));
        }
    }
    // Every order has the details of its own id; every customer has had as
    // many orders as the orders on disk that name it.
    std::vector<int> named(store::klient_count(), 0);
    for (std::uint32_t p = 0; p < n && p < store::dostavka_count(); ++p) {
        const store::dostavka& d = store::dostavkas[p];
        if (id_of[p] >= 0 && codec::text_of(d.address) != address_of(id_of[p])) {
            mismatch("order " + std::to_string(p) + " (id " + std::to_string(id_of[p]) +
                     ") has the details of \"" + std::string(codec::text_of(d.address)) + "\"");
        }
        if (store::klients.has(d.klient)) ++named[static_cast<std::size_t>(d.klient)];
    }
    if (store::klient_count() < static_cast<std::uint32_t>(customers_in_book)) {
        mismatch("the book holds " + std::to_string(store::klient_count()) + " customers, not " +
                 std::to_string(customers_in_book) + " or more");
    }
    for (std::uint32_t c = 0; c < store::klient_count(); ++c) {
        if (store::klients[c].orders != named[c]) {
            mismatch("customer " + std::to_string(c) + " counts " +
                     std::to_string(store::klients[c].orders) + " orders, the files hold " +
                     std::to_string(named[c]));
        }
    }
    for (const store::tovar& t : store::tovars) shop.goods.emplace_back(codec::text_of(t.name));
    store::release_all();
    return shop;
}

int temporaries_in(const std::string& dir) {
    int found = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        bool temporary = name.find(".tmp-") != std::string::npos;
        store::for_each_table([&](const auto& table) {
            temporary = temporary || store::is_temporary_name(name, table.file_name());
        });
        found += temporary;
    }
    return found;
}

// ---------------------------------------------------------------------------
// One round's script

enum class Kind { order, goods, remove, save };

struct Action {
    Kind kind;
    int id = -1;         // order or goods id; for remove, the removed order's id
    int lines = 0;       // an order's lines
    std::string marker;  // the output line that says the handler has returned
};

// The journal records a script writes, in order: whether each one is that
// of an append (an order, a goods record) or of a save of all the files.
enum class Record { append, save };

struct Script {
    std::string text;
    std::vector<Action> actions;
    std::vector<Record> journal;
};

Script plan_round(std::mt19937& rng, const Shop& shop, int& next_id) {
    Script s;
    std::vector<int> originals = shop.originals;
    const int goods = std::min<int>(static_cast<int>(shop.goods.size()), pickable_goods);
    const int count = 1 + static_cast<int>(rng() % 5);
    for (int a = 0; a < count; ++a) {
        const unsigned pick = rng() % 100;
        Action act{};
        if (pick < 45) {
            act.kind = Kind::order;
            act.id = next_id++;
            act.lines = 1 + static_cast<int>(rng() % 3);
            act.marker = "zakazF hidden";
            s.journal.push_back(Record::append);
            s.text += "click mainF.zakazB\nchoose zakazF.pizzeriaCB 0\n";
            s.text += "type zakazF.numberLE \"" +
                      typed_phone(static_cast<int>(rng() % (customers_in_book + new_customers))) +
                      "\"\n";
            s.text += "type zakazF.LEname \"" + customer_name('n', act.id, act.lines) + "\"\n";
            s.text += "type zakazF.adresLE \"" + address_of(act.id) + "\"\n";
            s.text += "type zakazF.countLE \"" + std::to_string(act.id) + "\"\n";
            for (int l = 0; l < act.lines; ++l) {
                s.text += "click zakazF.showLB " + std::to_string(rng() % goods) + "\n";
            }
            s.text += "type zakazF.timeLE \"" + std::to_string(1 + rng() % 300) + "\"\n";
            s.text += "click zakazF.sendB\nprint zakazF\n";
        } else if (pick < 60) {
            act.kind = Kind::goods;
            act.id = next_id++;
            act.marker = "tovarF hidden";
            // The "add" button saves, then "ок" appends the record.
            s.journal.push_back(Record::save);
            s.journal.push_back(Record::append);
            s.text += "click mainF.tovarRB\nclick mainF.addB\n";
            s.text += "type tovarF.nameLE \"" + goods_name(act.id) + "\"\n";
            s.text += "choose tovarF.typeCB " + std::to_string(rng() % 2) + "\n";
            s.text += "choose tovarF.pizzeriaCB 0\nclick tovarF.saveB\nprint tovarF\n";
        } else if (pick < 80 && !originals.empty()) {
            act.kind = Kind::remove;
            const std::size_t at = rng() % originals.size();
            act.id = originals[at];
            originals.erase(originals.begin() + static_cast<std::ptrdiff_t>(at));
            act.marker = "mainF.deleteB enabled";
            s.journal.push_back(Record::save);
            s.text += "click mainF.zakazRB\nclick mainF.SG 1 " + std::to_string(at + 1) +
                      "\nclick mainF.deleteB\nprint mainF.deleteB\n";
        } else {
            act.kind = Kind::save;
            act.marker = "mainF.saveB enabled";
            s.journal.push_back(Record::save);
            s.text += "click mainF.saveB\nprint mainF.saveB\n";
        }
        s.actions.push_back(act);
    }
    return s;
}

// ---------------------------------------------------------------------------
// Running a script and killing it

enum class Aim { anywhere, journal_record, appended, after_action };

struct KillPlan {
    Aim aim = Aim::anywhere;
    double delay_us = 0;  // after the start, the journal record or the action's output
    int target = 0;       // the journal write (counted from 1) or action output awaited
};

struct Run {
    bool finished = false;  // ended on its own before the kill
    int status = 0;
    std::string out;
    bool hung = false;
    double seconds = 0;
};

Run run_and_kill(const Options& o, const std::string& shop_dir, const std::string& script,
                 const std::string& errors, const KillPlan& plan) {
    Run run;
    const int ino = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (ino < 0 || ::inotify_add_watch(ino, shop_dir.c_str(), IN_CLOSE_WRITE | IN_MODIFY) < 0) {
        throw std::runtime_error("inotify failed");
    }
    const auto t0 = Clock::now();
    const Child c = spawn({o.script_tool, script}, shop_dir, "/dev/null", errors);
    const auto delay = std::chrono::nanoseconds(static_cast<long long>(plan.delay_us * 1000));
    std::optional<Clock::time_point> kill_at;
    if (plan.aim == Aim::anywhere) kill_at = t0 + delay;
    int journal_writes = 0, outputs = 0;
    for (;;) {
        const auto now = Clock::now();
        if (kill_at && now >= *kill_at) {
            ::kill(c.pid, SIGKILL);
            break;
        }
        if (now - t0 > hang_limit) {
            ::kill(c.pid, SIGKILL);
            run.hung = true;
            break;
        }
        const auto wait =
            kill_at ? *kill_at - now : std::chrono::nanoseconds(std::chrono::seconds(1));
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        pollfd fds[2] = {{c.out, POLLIN, 0}, {ino, POLLIN, 0}};
        if (::ppoll(fds, 2, &ts, nullptr) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            alignas(inotify_event) char buf[4096];
            for (ssize_t n; (n = ::read(ino, buf, sizeof buf)) > 0;) {
                for (char* p = buf; p < buf + n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(p);
                    const bool appended_to = std::strcmp(e->name, "zakaz.dat") == 0 ||
                                             std::strcmp(e->name, "tovar.dat") == 0;
                    if (e->len > 0 && (e->mask & IN_MODIFY) && appended_to &&
                        plan.aim == Aim::appended && !kill_at &&
                        journal_writes == 2 * plan.target - 1) {
                        // The order's file is written after its lines'.
                        kill_at = Clock::now() + delay;
                    }
                    if (e->len > 0 && (e->mask & IN_CLOSE_WRITE) &&
                        std::strcmp(e->name, store::journal_file_name) == 0) {
                        // A record, then the emptying: the odd writes are the records.
                        ++journal_writes;
                        if (plan.aim == Aim::journal_record && !kill_at &&
                            journal_writes == 2 * plan.target - 1) {
                            kill_at = Clock::now() + delay;
                        }
                    }
                    p += sizeof(inotify_event) + e->len;
                }
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buf[4096];
            const ssize_t n = ::read(c.out, buf, sizeof buf);
            if (n <= 0) break;  // the script ended
            run.out.append(buf, static_cast<std::size_t>(n));
            outputs += static_cast<int>(std::count(buf, buf + n, '\n'));
            if (plan.aim == Aim::after_action && !kill_at && outputs >= plan.target) {
                kill_at = Clock::now() + delay;
            }
        }
    }
    run.out += read_all(c.out);
    ::close(c.out);
    ::close(ino);
    run.status = wait_for(c.pid);
    run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    run.finished = WIFEXITED(run.status);
    return run;
}

// ---------------------------------------------------------------------------

struct Figures {
    int rounds = 0;
    int in_durable_write = 0;
    int between_replacements = 0;
    int elsewhere = 0;
    int finished = 0;
    int mixed = 0;
    int temporaries_left = 0;
    long returned_orders = 0;  // orders whose handler returned before the kill, found whole
    long caught_whole = 0;     // orders caught in their handler, found whole
    long caught_absent = 0;    // ... found absent
    long returned_goods = 0;
    long returned_deletes = 0;
    long appends_whole = 0;  // kills that left a finished append under its record
};

std::string show_ids(const std::vector<int>& v, std::size_t from) {
    std::string s;
    for (std::size_t i = from; i < v.size() && i < from + 12; ++i) s += " " + std::to_string(v[i]);
    return s;
}

// Where two sequences first differ, for a fault's text.
template <class T>
std::size_t first_difference(const std::vector<T>& a, const std::vector<T>& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

int parse_options(int argc, char** argv, Options& o) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto value = [&]() -> long {
            if (i + 1 >= args.size()) throw std::runtime_error(args[i] + " needs a value");
            return std::stol(args[++i]);
        };
        if (args[i] == "--rounds") {
            o.rounds = static_cast<int>(value());
        } else if (args[i] == "--seed") {
            o.seed = static_cast<unsigned>(value());
        } else if (args[i] == "--orders") {
            o.orders = static_cast<int>(value());
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2 || o.rounds < 1 || o.orders < 1) {
        std::fprintf(stderr,
                     "usage: %s SCRIPT_TOOL DATA_TOOL [--rounds N] [--seed S] [--orders N]\n",
                     argv[0]);
        return 2;
    }
    o.script_tool = fs::absolute(positional[0]).string();
    o.data_tool = fs::absolute(positional[1]).string();
    return 0;
}

}  // namespace

static int run(int argc, char** argv);

// A file-system error that escapes the run fails it with its text.
int main(int argc, char** argv) { return crash_test::guarded_main(run, argc, argv); }

static int run(int argc, char** argv) {
    Options o;
    try {
        if (const int bad = parse_options(argc, argv, o)) return bad;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    store::set_message_hook([](const std::string& t) { messages.push_back(t); });

    const std::string root = make_scratch("molvaran-orders-crash");
    const std::string shop_dir = root + "/shop";
    const std::string script_path = root + "/script";
    const std::string empty_script = root + "/empty";
    const std::string errors = root + "/stderr";
    fs::create_directory(shop_dir);
    write_text(empty_script, "");
    fs::current_path(shop_dir);

    if (!build_shop(o.orders)) {
        std::fprintf(stderr, "the shop could not be built in %s\n", shop_dir.c_str());
        return 1;
    }
    FileCheck first;
    Shop shop = read_shop(first);
    const Ended check0 = run({o.data_tool, "check", shop_dir}, root, "/dev/null", errors);
    if (!first.faults.empty() || first.mismatches != 0 || !check0.exited_with(0) ||
        shop.originals.size() != static_cast<std::size_t>(o.orders)) {
        std::fprintf(stderr, "the shop as built does not pass its own checks: %s\n%s",
                     first.faults.empty() ? "" : first.faults[0].c_str(), check0.out.c_str());
        return 1;
    }
    std::printf(
        "shop: %d orders, %u order lines\n", o.orders,
        static_cast<unsigned>(fs::file_size("zakaz_tovar.dat") / sizeof(store::zakaz_tovar)));

    std::mt19937 rng(o.seed);
    Figures fig;
    int next_id = o.orders;
    // The window of the uniform kills follows the length of a run: it
    // narrows after a script that finished before its kill and widens after
    // a kill, settling where about one in five finishes. The delay after a
    // journal record settles where most kills find the record still there.
    double window_us = 1.5e6;
    double delay_after_record_us[2] = {300, 3000};  // by Record
    const auto started = Clock::now();
    bool failed = false;

    for (int round = 0; round < o.rounds && !failed; ++round) {
        const Script script = plan_round(rng, shop, next_id);
        write_text(script_path, script.text);
        KillPlan plan;
        const unsigned aim = rng() % 100;
        std::vector<int> appends;
        for (std::size_t j = 0; j < script.journal.size(); ++j) {
            if (script.journal[j] == Record::append) appends.push_back(static_cast<int>(j) + 1);
        }
        if (aim < 30) {
            plan.aim = Aim::anywhere;
            plan.delay_us = std::uniform_real_distribution<double>(0, window_us)(rng);
        } else if (aim < 45 && !appends.empty()) {
            plan.aim = Aim::appended;
            plan.target = appends[rng() % appends.size()];
            plan.delay_us = std::uniform_real_distribution<double>(0, 1500)(rng);
        } else if (aim < 75) {
            plan.aim = Aim::journal_record;
            // Appends are short and saves long: half the kills go to each,
            // where the script has both.
            const Record kind = rng() % 2 ? Record::append : Record::save;
            std::vector<int> records;
            for (std::size_t j = 0; j < script.journal.size(); ++j) {
                if (script.journal[j] == kind) records.push_back(static_cast<int>(j) + 1);
            }
            if (records.empty()) {
                for (std::size_t j = 0; j < script.journal.size(); ++j) {
                    records.push_back(static_cast<int>(j) + 1);
                }
            }
            plan.target = records[rng() % records.size()];
            const double most = delay_after_record_us[static_cast<int>(
                script.journal[static_cast<std::size_t>(plan.target - 1)])];
            plan.delay_us = std::uniform_real_distribution<double>(0, most)(rng);
        } else {
            plan.aim = Aim::after_action;
            plan.target = 1 + static_cast<int>(rng() % script.actions.size());
            plan.delay_us = std::uniform_real_distribution<double>(0, 2000)(rng);
        }

        std::vector<std::string> faults;
        const Run r = run_and_kill(o, shop_dir, script_path, errors, plan);
        const std::string run_errors = file_text(errors);
        if (r.hung) faults.emplace_back("the script did not end within its time limit");

        // Which handlers returned: the outputs that arrived, in order.
        const std::vector<std::string> lines = lines_of(r.out);
        std::size_t returned = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool whole = i + 1 < lines.size() || (!r.out.empty() && r.out.back() == '\n');
            if (!whole) break;
            if (i < script.actions.size() && lines[i] == script.actions[i].marker) {
                ++returned;
            } else {
                faults.push_back("unexpected output line " + std::to_string(i + 1) + ": " +
                                 lines[i]);
                break;
            }
        }
        if (plan.aim == Aim::anywhere) window_us *= r.finished ? 0.9 : 1.03;
        if (r.finished) {
            ++fig.finished;
            if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0 ||
                returned != script.actions.size()) {
                faults.push_back("the script ended with " + describe_status(r.status) + " after " +
                                 std::to_string(returned) + " of " +
                                 std::to_string(script.actions.size()) + " actions");
            }
        }
        const Action* caught =
            !r.finished && returned < script.actions.size() ? &script.actions[returned] : nullptr;

        // What the kill left, before the next start looks at it.
        const store::JournalRecord left = store::read_journal();
        bool append_whole = !left.truncations.empty() && left.renames.empty();
        for (const auto& t : left.truncations) {
            const std::string bytes = file_text(t.file);
            const std::string added =
                bytes.size() == t.size_after
                    ? bytes.substr(std::min<std::size_t>(t.before.size, bytes.size()))
                    : std::string();
            append_whole = append_whole && bytes.size() == t.size_after && t.appended_sum &&
                           store::appended_checksum(added.data(), added.size()) == *t.appended_sum;
        }
        if (append_whole) ++fig.appends_whole;
        if (!r.finished) {
            if (!left.truncations.empty()) {
                ++fig.in_durable_write;
            } else if (!left.renames.empty()) {
                ++fig.between_replacements;
            } else {
                ++fig.elsewhere;
            }
        }
        if (plan.aim == Aim::journal_record) {
            double& most = delay_after_record_us[static_cast<int>(
                script.journal[static_cast<std::size_t>(plan.target - 1)])];
            most = std::clamp(most * (left.empty() ? 0.85 : 1.05), 20.0, 2e5);
        }
        fig.temporaries_left += temporaries_in(shop_dir);

        // The next start recovers and loads; an empty script saves nothing.
        const Ended next = run({o.script_tool, empty_script}, shop_dir, "/dev/null", errors);
        if (!next.exited_with(0) || !next.out.empty()) {
            faults.push_back("the next start ended with " + describe_status(next.status) +
                             " and printed: " + next.out + file_text(errors));
        }
        if (temporaries_in(shop_dir) != 0)
            faults.emplace_back("temporary files left after the next start");
        std::error_code ec;
        const auto journal_size = fs::file_size(store::journal_file_name, ec);
        if (!ec && journal_size != 0) {
            faults.push_back("the journal still holds " + std::to_string(journal_size) + " bytes");
        }

        FileCheck check;
        const Shop now = read_shop(check);
        for (const std::string& f : check.faults) faults.push_back(f);
        if (check.mismatches > 0) ++fig.mixed;

        // The shop's own orders: those whose delete returned are gone, the one
        // caught in its delete may be, every other one is there.
        std::vector<int> originals = shop.originals;
        for (std::size_t a = 0; a < returned; ++a) {
            if (script.actions[a].kind != Kind::remove) continue;
            std::erase(originals, script.actions[a].id);
            ++fig.returned_deletes;
        }
        std::vector<int> without_caught = originals;
        if (caught && caught->kind == Kind::remove) std::erase(without_caught, caught->id);
        if (now.originals != originals && now.originals != without_caught) {
            const std::size_t at = first_difference(now.originals, originals);
            faults.push_back("the shop's orders from position " + std::to_string(at) + " are" +
                             show_ids(now.originals, at) + ", expected" + show_ids(originals, at));
        }

        // Submitted orders: those of earlier rounds and those whose handler
        // returned are there, the one caught in its handler may be.
        std::vector<int> submitted = shop.submitted;
        std::vector<std::string> goods = shop.goods;
        long returned_orders = 0;
        for (std::size_t a = 0; a < returned; ++a) {
            const Action& act = script.actions[a];
            if (act.kind == Kind::order) {
                submitted.push_back(act.id);
                ++returned_orders;
            }
            if (act.kind == Kind::goods) {
                goods.push_back(goods_name(act.id));
                ++fig.returned_goods;
            }
        }
        bool caught_present = false;
        if (now.submitted != submitted) {
            std::vector<int> with_caught = submitted;
            if (caught && caught->kind == Kind::order) with_caught.push_back(caught->id);
            if (now.submitted == with_caught) {
                caught_present = true;
            } else {
                const std::size_t at = first_difference(now.submitted, submitted);
                faults.push_back("submitted orders from position " + std::to_string(at) + " are" +
                                 show_ids(now.submitted, at) + ", expected" +
                                 show_ids(submitted, at) +
                                 (caught && caught->kind == Kind::order
                                      ? " (and perhaps " + std::to_string(caught->id) + ")"
                                      : std::string()));
            }
        }
        if (append_whole && caught && caught->kind == Kind::order && !caught_present) {
            faults.push_back("order " + std::to_string(caught->id) +
                             " was whole in both files under its record, and the start cut it off");
        }
        if (check.mismatches == 0 && faults.empty()) {
            fig.returned_orders += returned_orders;
            if (caught && caught->kind == Kind::order) {
                (caught_present ? fig.caught_whole : fig.caught_absent) += 1;
            }
        }
        {
            std::vector<std::string> with_caught = goods;
            const bool caught_goods = caught && caught->kind == Kind::goods;
            if (caught_goods) with_caught.push_back(goods_name(caught->id));
            // A finished append leaves no choice: the caught record is there.
            if (now.goods != with_caught &&
                (now.goods != goods || (append_whole && caught_goods))) {
                faults.push_back("goods are " + std::to_string(now.goods.size()) + " records, " +
                                 std::to_string(goods.size()) + " expected; last " +
                                 (now.goods.empty() ? std::string("none") : now.goods.back()));
            }
        }

        const Ended found = run({o.data_tool, "check", shop_dir}, root, "/dev/null", errors);
        if (!found.exited_with(0)) {
            faults.push_back("molvaran-data check: " + describe_status(found.status) + "\n" +
                             found.out.substr(0, 2000));
        }

        ++fig.rounds;
        if (!faults.empty()) {
            failed = true;
            std::printf(
                "round %d: %s kill after %.0f us (target %d), %s after %.3f s, %zu of %zu "
                "actions returned\n",
                round,
                plan.aim == Aim::anywhere         ? "uniform"
                : plan.aim == Aim::journal_record ? "journal"
                : plan.aim == Aim::appended       ? "appended"
                                                  : "after-action",
                plan.delay_us, plan.target, describe_status(r.status).c_str(), r.seconds, returned,
                script.actions.size());
            for (const std::string& f : faults) std::printf("  fault: %s\n", f.c_str());
            std::printf("--- script\n%s--- output\n%s--- stderr\n%s---\n", script.text.c_str(),
                        r.out.c_str(), run_errors.c_str());
        }
        shop = now;
        if ((round + 1) % 100 == 0) {
            std::printf("%d rounds, %.0f s\n", round + 1,
                        std::chrono::duration<double>(Clock::now() - started).count());
            std::fflush(stdout);
        }
    }

    std::printf(
        "%d rounds: %d kills inside a durable write, %d between two replacements, %d elsewhere, "
        "%d scripts finished before their kill; %d temporary files left by kills; %d mixed "
        "generations found\n"
        "orders found whole: %ld whose handler had returned, %ld caught in their handler (and "
        "%ld of those left out); goods saved %ld, deletes returned %ld; %zu orders and %zu goods "
        "at the end; %ld kills left a finished append under its record; %.0f s\n",
        fig.rounds, fig.in_durable_write, fig.between_replacements, fig.elsewhere, fig.finished,
        fig.temporaries_left, fig.mixed, fig.returned_orders, fig.caught_whole, fig.caught_absent,
        fig.returned_goods, fig.returned_deletes, shop.originals.size() + shop.submitted.size(),
        shop.goods.size(), fig.appends_whole,
        std::chrono::duration<double>(Clock::now() - started).count());
    std::printf(
        "kill window %.0f ms; delays after a journal record up to %.0f us (append), %.0f us "
        "(save)\n",
        window_us / 1000, delay_after_record_us[0], delay_after_record_us[1]);

    // The kills must have hit each kind of moment to mean something.
    if (!failed) {
        const int least = std::max(1, o.rounds / 40);
        if (fig.in_durable_write < least || fig.between_replacements < least ||
            fig.elsewhere < least || fig.returned_orders < least) {
            std::printf("too few kills of some kind (at least %d of each wanted)\n", least);
            failed = true;
        }
    }
    return leave_scratch(root, shop_dir, failed);
}
