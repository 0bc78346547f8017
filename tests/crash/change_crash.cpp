// Accepted orders changed in place under SIGKILL. Round after round, a child
// process changes random orders of a shop of 10^4 orders (new lines, more or
// fewer of them, a new due time) through the store's change_order and is
// killed with SIGKILL at a random instant: uniformly over a window that
// follows the length of a round, or just after a journal record was written.
// Then the start's recovery runs on what the kill left, and the files are
// checked:
//
// - no temporary file and no journal record is left, every file holds whole
//   records, molvaran-data check finds nothing;
// - every order is whole: its customer field names its id, its version and
//   its number of lines ("o17v3k2"), and exactly that many lines name it,
//   each holding its id as the quantity, its version as the goods copy's
//   price and its place among the order's lines as the goods copy's time,
//   so that lines of an order out of their order show up; its delivery
//   address, and for the latest orders the name of its
//   own customer in the book (updated in place with every change), name the
//   same. An old order record beside new lines, or the reverse, shows up;
// - every change that returned before the kill is on disk, the one caught in
//   the middle is there whole or not at all, every other order is as it was.
//
// Changes go in place; one that takes lines out of an order fills the freed
// places with the lines at the end of the table, each moving up along the
// places of its own order. In the shop as built the later lines of a band
// of late orders stand after all orders, so that a line at the end often
// fills a place far before its order's first line, which moves up in turn.
// Order 1 now and then grows to more lines than one journal record can put
// back and shrinks again: such a change, and one that moves the big order's
// lines up, is committed as whole files. The kills reach all these ways.
//
//   crash_changes_under_kill DATA_TOOL [--rounds N] [--seed S] [--orders N]
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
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

struct Version {
    int version = 0;
    int lines = 0;
    bool operator==(const Version&) const = default;
};

std::string customer_name(int id, Version v) {
    return "o" + std::to_string(id) + "v" + std::to_string(v.version) + "k" +
           std::to_string(v.lines);
}

bool parse_customer(std::string_view s, int& id, Version& v) {
    int parts[3] = {0, 0, 0};
    const char marks[3] = {'o', 'v', 'k'};
    std::size_t i = 0;
    for (int p = 0; p < 3; ++p) {
        if (i >= s.size() || s[i] != marks[p]) return false;
        ++i;
        const std::size_t from = i;
        long long value = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && value < 1'000'000'000) {
            value = value * 10 + (s[i++] - '0');
        }
        if (i == from) return false;
        parts[p] = static_cast<int>(value);
    }
    if (i != s.size()) return false;
    id = parts[0];
    v = {parts[1], parts[2]};
    return true;
}

std::vector<std::string> messages;

store::zakaz order_record(int id, Version v) {
    auto z = store::zeroed<store::zakaz>();
    codec::set_text(z.customer, customer_name(id, v));
    codec::set_text(z.phone, "1");
    z.mashine = 0;
    z.delivery_at = 700 + v.version;
    z.depart_at = z.delivery_at;
    return z;
}

// The most recent orders each have a customer of their own in the book,
// whom every change of the order updates in place; the others have none.
// The order's details and its customer name the order's version as the
// order record does.
constexpr int booked = 64;

// The order that now and then grows to more lines than one journal record
// can put back (some 2200 lines) and shrinks again.
constexpr int big_order = 1;
constexpr int big_lines = 2400;

int customer_of(int position, int orders) {
    return position >= orders - booked ? position - (orders - booked) : -1;
}

store::dostavka details_record(int id, Version v, int customer) {
    auto d = store::zeroed<store::dostavka>();
    codec::set_text(d.address, customer_name(id, v));
    d.klient = customer;
    return d;
}

store::klient customer_record(int id, Version v) {
    auto k = store::zeroed<store::klient>();
    codec::set_text(k.phone, "+7 900 " + std::to_string(1000000 + id));
    codec::set_text(k.name, customer_name(id, v));
    k.last_pizzeria = -1;
    for (int s = 0; s < store::order_entries; ++s) k.last_tovars[s] = -1;
    return k;
}

std::vector<store::zakaz_tovar> order_lines(int position, int id, Version v) {
    std::vector<store::zakaz_tovar> lines;
    for (int j = 0; j < v.lines; ++j) {
        auto line = store::zeroed<store::zakaz_tovar>();
        line.item = store::tovars[0];
        line.item.price = v.version;
        line.count = id;
        line.item.time = j;
        line.zakaz = position;
        line.tovar = 0;
        lines.push_back(line);
    }
    return lines;
}

bool build_shop(int orders) {
    store::release_all();
    store::append(store::pizzerias, make_pizzeria({.name = "Roma", .short_name = "Roma"}));
    store::append(store::mashines, make_vehicle({.name = "m0"}));
    store::append(store::tovars,
                  make_goods({.type = 1, .name = "base", .short_name = "b", .price = 10}));
    // The band: each order's first line in its place, the others after
    // every order's lines.
    const int band_first = orders * 8 / 10;
    const int band_end = band_first + std::min(orders / 4, 700);
    std::vector<store::zakaz_tovar> later;
    for (int i = 0; i < orders; ++i) {
        const Version v{0, 1 + i % 5};
        store::append(store::zakazs, order_record(i, v));
        const std::vector<store::zakaz_tovar> lines = order_lines(i, i, v);
        for (std::size_t j = 0; j < lines.size(); ++j) {
            if (j > 0 && i >= band_first && i < band_end) {
                later.push_back(lines[j]);
            } else {
                store::append(store::zakaz_tovars, lines[j]);
            }
        }
        const int c = customer_of(i, orders);
        store::append(store::dostavkas, details_record(i, v, c));
        if (c >= 0) store::append(store::klients, customer_record(i, v));
    }
    for (const auto& l : later) store::append(store::zakaz_tovars, l);
    const store::SaveReport report = store::save_all();
    store::release_all();
    return report.complete() && messages.empty();
}

// The versions on disk by order position; faults and mixed orders counted.
struct Found {
    std::vector<Version> versions;
    std::vector<std::string> faults;
    int mixed = 0;
};

Found read_shop(int orders) {
    Found f;
    store::release_all();
    messages.clear();
    store::load_all();
    for (const std::string& m : messages) f.faults.push_back("loading: " + m);
    store::for_each_table([&](const auto& table) {
        using R = std::remove_cvref_t<decltype(*table.data())>;
        std::error_code ec;
        const auto size = fs::file_size(table.file_name(), ec);
        if (ec || size != table.count() * sizeof(R)) {
            f.faults.push_back(std::string(table.file_name()) + " does not hold whole records");
        }
    });
    if (store::zakaz_count() != static_cast<std::uint32_t>(orders)) {
        f.faults.push_back(std::to_string(store::zakaz_count()) + " orders, not " +
                           std::to_string(orders));
        store::release_all();
        return f;
    }
    f.versions.resize(static_cast<std::size_t>(orders));
    std::vector<int> seen(static_cast<std::size_t>(orders), 0);
    for (int p = 0; p < orders; ++p) {
        int id = 0;
        Version v;
        const std::string_view name =
            codec::text_of(store::zakazs[static_cast<std::size_t>(p)].customer);
        if (!parse_customer(name, id, v) || id != p) {
            f.faults.push_back("order " + std::to_string(p) + " is \"" + std::string(name) + "\"");
            ++f.mixed;
            v = {-1, -1};
        }
        f.versions[static_cast<std::size_t>(p)] = v;
    }
    int reported = 0;
    const auto mixed = [&](const std::string& what) {
        ++f.mixed;
        if (reported++ < 10) f.faults.push_back(what);
    };
    if (store::dostavka_count() != static_cast<std::uint32_t>(orders) ||
        store::klient_count() != static_cast<std::uint32_t>(booked)) {
        f.faults.push_back(std::to_string(store::dostavka_count()) + " details and " +
                           std::to_string(store::klient_count()) + " customers");
        store::release_all();
        return f;
    }
    for (int p = 0; p < orders; ++p) {
        const Version v = f.versions[static_cast<std::size_t>(p)];
        const store::dostavka& d = store::dostavkas[static_cast<std::size_t>(p)];
        const int c = customer_of(p, orders);
        if (codec::text_of(d.address) != customer_name(p, v) || d.klient != c) {
            mixed("the details of order " + std::to_string(p) + " are \"" +
                  std::string(codec::text_of(d.address)) + "\"");
        }
        if (c >= 0 && codec::text_of(store::klients[static_cast<std::size_t>(c)].name) !=
                          customer_name(p, v)) {
            mixed("the customer of order " + std::to_string(p) + " is \"" +
                  std::string(codec::text_of(store::klients[static_cast<std::size_t>(c)].name)) +
                  "\"");
        }
    }
    for (std::uint32_t l = 0; l < store::zakaz_tovar_count(); ++l) {
        const auto& line = store::zakaz_tovars[l];
        if (!store::zakazs.has(line.zakaz)) {
            mixed("line " + std::to_string(l) + " names no order");
            continue;
        }
        const auto p = static_cast<std::size_t>(line.zakaz);
        if (line.item.time != seen[p]) {
            mixed("line " + std::to_string(l) + " is line " + std::to_string(line.item.time) +
                  " of order " + std::to_string(p) + ", after " + std::to_string(seen[p]) +
                  " of its lines");
        }
        ++seen[p];
        if (line.count != line.zakaz || line.item.price != f.versions[p].version) {
            mixed("line " + std::to_string(l) + " of order " + std::to_string(p) + " is of id " +
                  std::to_string(line.count) + " version " + std::to_string(line.item.price) +
                  ", the order of version " + std::to_string(f.versions[p].version));
        }
    }
    for (std::size_t p = 0; p < seen.size(); ++p) {
        if (seen[p] != f.versions[p].lines) {
            mixed("order " + std::to_string(p) + " has " + std::to_string(seen[p]) +
                  " lines, its record says " + std::to_string(f.versions[p].lines));
        }
    }
    store::release_all();
    return f;
}

struct Change {
    int position;
    Version to;
};

// The child: loads the shop and makes the changes one by one, writing "s N"
// before change N and "d N" once it has returned.
[[noreturn]] void run_changes(const std::vector<Change>& changes, int orders, int out) {
    store::release_all();
    store::load_all();
    for (std::size_t n = 0; n < changes.size(); ++n) {
        const std::string started = "s " + std::to_string(n) + "\n";
        if (::write(out, started.data(), started.size()) < 0) ::_exit(3);
        const Change& c = changes[n];
        const int customer = customer_of(c.position, orders);
        store::CustomerChange change;
        if (customer >= 0) change = {customer, customer_record(c.position, c.to)};
        const bool durable = store::change_order(
            c.position, order_record(c.position, c.to), order_lines(c.position, c.position, c.to),
            details_record(c.position, c.to, customer), change);
        if (!durable) ::_exit(4);
        const std::string done = "d " + std::to_string(n) + "\n";
        if (::write(out, done.data(), done.size()) < 0) ::_exit(3);
    }
    ::_exit(0);
}

struct Options {
    std::string data_tool;
    int rounds = 300;
    unsigned seed = 20261226;
    int orders = 10000;
};

}  // namespace

static int run(int argc, char** argv);

// A file-system error that escapes the run, or an option that is no number,
// fails it with its text.
int main(int argc, char** argv) { return crash_test::guarded_main(run, argc, argv); }

static int run(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--rounds" || a == "--seed" || a == "--orders") && i + 1 < argc) {
            const long v = std::stol(argv[++i]);
            if (a == "--rounds") o.rounds = static_cast<int>(v);
            if (a == "--seed") o.seed = static_cast<unsigned>(v);
            if (a == "--orders") o.orders = static_cast<int>(v);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 1 || o.rounds < 1 || o.orders < 2) {
        std::fprintf(stderr, "usage: %s DATA_TOOL [--rounds N] [--seed S] [--orders N]\n", argv[0]);
        return 2;
    }
    o.data_tool = fs::absolute(positional[0]).string();
    store::set_message_hook([](const std::string& t) { messages.push_back(t); });

    const std::string root = make_scratch("molvaran-change-crash");
    const std::string shop_dir = root + "/shop";
    const std::string errors = root + "/stderr";
    fs::create_directory(shop_dir);
    fs::current_path(shop_dir);
    if (!build_shop(o.orders)) {
        std::fprintf(stderr, "the shop could not be built in %s\n", shop_dir.c_str());
        return 1;
    }
    Found shop = read_shop(o.orders);
    if (!shop.faults.empty()) {
        std::fprintf(stderr, "the shop as built is not whole: %s\n", shop.faults[0].c_str());
        return 1;
    }

    std::mt19937 rng(o.seed);
    double window_us = 20000;
    double delay_after_record_us = 300;
    int in_place = 0, committed_whole = 0, elsewhere = 0, finished = 0, mixed = 0;
    int taking_out = 0;  // of in_place: lines taken out, the file cut
    long returned = 0, caught_new = 0, caught_old = 0;
    bool failed = false;
    const auto started = Clock::now();

    for (int round = 0; round < o.rounds && !failed; ++round) {
        std::vector<Change> changes;
        const int count = 1 + static_cast<int>(rng() % 4);
        std::map<int, Version> planned;
        for (int c = 0; c < count; ++c) {
            // Mostly recent orders, as a customer calls back; now and then
            // an early one.
            const unsigned pick = rng() % 12;
            const int position = pick == 0 ? big_order
                                 : pick <= 3
                                     ? static_cast<int>(rng() % static_cast<unsigned>(o.orders))
                                     : o.orders - 1 - static_cast<int>(rng() % 50);
            Version from = planned.count(position)
                               ? planned[position]
                               : shop.versions[static_cast<std::size_t>(position)];
            Version to{from.version + 1, 1 + static_cast<int>(rng() % 5)};
            if (position == big_order && from.lines < big_lines) {
                to.lines = big_lines + static_cast<int>(rng() % 100);
            }
            planned[position] = to;
            changes.push_back({position, to});
        }

        const bool aim_record = rng() % 2 == 0;
        const int target_record = 1 + static_cast<int>(rng() % changes.size());
        const int ino = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (ino < 0 || ::inotify_add_watch(ino, shop_dir.c_str(), IN_CLOSE_WRITE) < 0) {
            std::fprintf(stderr, "inotify failed\n");
            return 1;
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return 1;
        const auto t0 = Clock::now();
        const pid_t pid = ::fork();
        if (pid < 0) return 1;
        if (pid == 0) {
            ::close(fds[0]);
            run_changes(changes, o.orders, fds[1]);
        }
        ::close(fds[1]);
        std::optional<Clock::time_point> kill_at;
        const double delay = std::uniform_real_distribution<double>(
            0, aim_record ? delay_after_record_us : window_us)(rng);
        if (!aim_record)
            kill_at = t0 + std::chrono::nanoseconds(static_cast<long long>(delay * 1000));
        std::string out;
        int journal_writes = 0;
        for (;;) {
            const auto now = Clock::now();
            if (kill_at && now >= *kill_at) {
                ::kill(pid, SIGKILL);
                break;
            }
            if (now - t0 > std::chrono::seconds(60)) {
                ::kill(pid, SIGKILL);
                std::printf("round %d: the child hung\n", round);
                failed = true;
                break;
            }
            const auto wait = kill_at ? *kill_at - now : std::chrono::nanoseconds(100'000'000);
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            timespec ts{static_cast<time_t>(ns / 1'000'000'000),
                        static_cast<long>(ns % 1'000'000'000)};
            pollfd p[2] = {{fds[0], POLLIN, 0}, {ino, POLLIN, 0}};
            if (::ppoll(p, 2, &ts, nullptr) < 0 && errno != EINTR) break;
            if (p[1].revents & POLLIN) {
                alignas(inotify_event) char buf[4096];
                for (ssize_t n; (n = ::read(ino, buf, sizeof buf)) > 0;) {
                    for (char* q = buf; q < buf + n;) {
                        const auto* e = reinterpret_cast<const inotify_event*>(q);
                        if (e->len > 0 && std::strcmp(e->name, store::journal_file_name) == 0) {
                            ++journal_writes;  // a record, then the emptying
                            if (aim_record && !kill_at && journal_writes == 2 * target_record - 1) {
                                kill_at = Clock::now() + std::chrono::nanoseconds(
                                                             static_cast<long long>(delay * 1000));
                            }
                        }
                        q += sizeof(inotify_event) + e->len;
                    }
                }
            }
            if (p[0].revents & (POLLIN | POLLHUP)) {
                char buf[4096];
                const ssize_t n = ::read(fds[0], buf, sizeof buf);
                if (n <= 0) break;
                out.append(buf, static_cast<std::size_t>(n));
            }
        }
        out += read_all(fds[0]);
        ::close(fds[0]);
        ::close(ino);
        const int status = wait_for(pid);
        const bool ended = WIFEXITED(status);
        std::vector<std::string> faults;
        if (ended) {
            ++finished;
            if (WEXITSTATUS(status) != 0) {
                faults.push_back("the child ended with " + describe_status(status));
            }
        }
        if (!aim_record) window_us = std::clamp(window_us * (ended ? 0.9 : 1.03), 200.0, 2e6);

        // Which changes returned, and which was caught in the middle.
        int done = 0;
        bool caught = false;
        for (const std::string& l : lines_of(out)) {
            if (l == "d " + std::to_string(done)) {
                ++done;
                caught = false;
            } else if (l == "s " + std::to_string(done)) {
                caught = true;
            }
        }
        const store::JournalRecord left = store::read_journal();
        if (!ended) {
            if (!left.restores.empty()) {
                ++in_place;
                for (const auto& t : left.truncations) {
                    if (t.file == "zakaz_tovar.dat" && t.size_after < t.before.size) ++taking_out;
                }
            } else if (!left.renames.empty()) {
                ++committed_whole;
            } else {
                ++elsewhere;
            }
        }
        if (aim_record) {
            delay_after_record_us =
                std::clamp(delay_after_record_us * (left.empty() ? 0.85 : 1.05), 5.0, 2e5);
        }

        // The next start: recovery, as the program runs it before loading.
        const store::Recovery r = store::recover_data_directory();
        if (!r.refused.empty()) faults.push_back("recovery refused: " + r.refused);
        for (const std::string& m : r.failures) faults.push_back("recovery: " + m);
        std::error_code ec;
        if (fs::file_size(store::journal_file_name, ec) != 0 && !ec) {
            faults.emplace_back("the journal still holds a record");
        }
        for (const auto& e : fs::directory_iterator(shop_dir)) {
            if (e.path().filename().string().find(".tmp-") != std::string::npos) {
                faults.push_back("temporary file left: " + e.path().filename().string());
            }
        }

        Found now = read_shop(o.orders);
        for (const std::string& f : now.faults) faults.push_back(f);
        if (now.mixed > 0) ++mixed;
        if (now.versions.size() == shop.versions.size()) {
            std::vector<Version> expected = shop.versions;
            for (int n = 0; n < done; ++n) {
                expected[static_cast<std::size_t>(changes[static_cast<std::size_t>(n)].position)] =
                    changes[static_cast<std::size_t>(n)].to;
            }
            std::vector<Version> with_caught = expected;
            if (caught && done < static_cast<int>(changes.size())) {
                const Change& c = changes[static_cast<std::size_t>(done)];
                with_caught[static_cast<std::size_t>(c.position)] = c.to;
            }
            if (now.versions == expected) {
                if (caught) ++caught_old;
            } else if (now.versions == with_caught) {
                ++caught_new;
            } else {
                for (std::size_t p = 0; p < expected.size(); ++p) {
                    if (now.versions[p] == expected[p] || now.versions[p] == with_caught[p])
                        continue;
                    faults.push_back("order " + std::to_string(p) + " is of version " +
                                     std::to_string(now.versions[p].version) + ", expected " +
                                     std::to_string(expected[p].version));
                    break;
                }
            }
            returned += done;
        }
        const Ended check = run({o.data_tool, "check", shop_dir}, root, "/dev/null", errors);
        if (!check.exited_with(0)) {
            faults.push_back("molvaran-data check: " + describe_status(check.status) + "\n" +
                             check.out.substr(0, 2000));
        }
        if (!faults.empty()) {
            failed = true;
            std::printf("round %d: %s kill after %.0f us, %d of %zu changes returned%s\n", round,
                        aim_record ? "journal" : "uniform", delay, done, changes.size(),
                        caught ? ", one caught" : "");
            for (const std::string& f : faults) std::printf("  fault: %s\n", f.c_str());
        }
        shop = std::move(now);
    }

    std::printf(
        "%d rounds: %d kills inside a change in place (%d taking lines out), %d inside a whole "
        "commit, %d elsewhere, %d rounds finished before their kill; %d mixed orders found; %ld "
        "changes returned and found, %ld caught changes found new and %ld found old; %.0f s\n",
        o.rounds, in_place, taking_out, committed_whole, elsewhere, finished, mixed, returned,
        caught_new, caught_old, std::chrono::duration<double>(Clock::now() - started).count());
    if (!failed) {
        const int least = std::max(1, o.rounds / 40);
        if (in_place < least || taking_out < least || committed_whole < least ||
            caught_new < least || caught_old < least) {
            std::printf("too few kills of some kind (at least %d of each wanted)\n", least);
            failed = true;
        }
    }
    return leave_scratch(root, shop_dir, failed);
}
