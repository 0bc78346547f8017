// Durable acceptance of orders and goods, the journal that makes commits of
// several files whole, what a start finishes after a crash, and the lock of
// the data directory.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "store/journal.h"
#include "store/lock.h"
#include "store/references.h"
#include "tests/store/store_fixture.h"

namespace {

using namespace store_test;
using CommitTest = StoreTest;

store::zakaz order_for(std::int32_t delivery_at) {
    auto z = store::zeroed<store::zakaz>();
    z.delivery_at = delivery_at;
    return z;
}

std::vector<store::zakaz_tovar> lines_for(std::int32_t order, std::int32_t n) {
    std::vector<store::zakaz_tovar> lines;
    for (std::int32_t i = 0; i < n; ++i) {
        auto l = store::zeroed<store::zakaz_tovar>();
        l.zakaz = order;
        l.count = i + 1;
        lines.push_back(l);
    }
    return lines;
}

// A shop on disk with `orders` orders of two lines each, loaded.
void make_shop(std::size_t orders) {
    std::mt19937 rng(3);
    for_each_table([&](auto& table) {
        using R = typename std::remove_cvref_t<decltype(table)>::record_type;
        std::size_t n = 3;
        if constexpr (std::is_same_v<R, store::zakaz>) n = orders;
        if constexpr (std::is_same_v<R, store::zakaz_tovar>) n = 2 * orders;
        if constexpr (std::is_same_v<R, store::dostavka>) n = orders;  // one per order
        write_bytes(table.file_name(), random_bytes(rng, n * sizeof(R)));
    });
    store::load_all();
}

TEST_F(CommitTest, AcceptedOrderIsAppendedToBothFilesAndTheJournalEmptied) {
    make_shop(4);
    const std::string orders_before = read_bytes("zakaz.dat");
    const std::string lines_before = read_bytes("zakaz_tovar.dat");
    const std::string goods_before = read_bytes("tovar.dat");

    EXPECT_TRUE(store::append_order(order_for(700), lines_for(4, 3)));
    EXPECT_TRUE(store::append_tovar(store::zeroed<store::tovar>()));
    EXPECT_TRUE(messages.empty());

    // The old bytes stay and the new records follow them, exactly as held.
    EXPECT_EQ(read_bytes("zakaz.dat"),
              orders_before + std::string(reinterpret_cast<const char*>(&store::zakazs[4]),
                                          sizeof(store::zakaz)));
    EXPECT_EQ(read_bytes("zakaz_tovar.dat"), table_bytes(store::zakaz_tovars));
    EXPECT_EQ(read_bytes("zakaz_tovar.dat").substr(0, lines_before.size()), lines_before);
    EXPECT_EQ(read_bytes("tovar.dat"), table_bytes(store::tovars));
    EXPECT_EQ(read_bytes("tovar.dat").substr(0, goods_before.size()), goods_before);
    EXPECT_TRUE(store::read_journal().empty());
    EXPECT_TRUE(store::zakazs.file_matches() && store::zakaz_tovars.file_matches());
}

// Where a file does not hold exactly its table, appending would put the new
// records out of step: the tables are written whole instead.
TEST_F(CommitTest, FileThatDoesNotHoldItsTableIsWrittenWhole) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"a partial record at the end",
         [] {
             write_bytes("zakaz_tovar.dat", read_bytes("zakaz_tovar.dat") + "torn");
             store::load_all();
         }},
        {"an order deleted and not yet saved", [] { store::remove_at(store::zakazs, 0); }},
        {"a file changed behind the program's back",
         [] { write_bytes("zakaz.dat", read_bytes("zakaz.dat").substr(0, 156)); }},
        {"a missing file", [] { ::unlink("zakaz.dat"); }},
        {"orders following a vehicle deleted and not yet saved", [] { store::remove_mashine(0); }},
        {"lines following goods deleted and not yet saved", [] { store::remove_tovar(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_shop(3);
        c.prepare();
        messages.clear();
        EXPECT_TRUE(store::append_order(order_for(5), lines_for(store::zakazs.count(), 2)));
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(read_bytes("zakaz.dat"), table_bytes(store::zakazs));
        EXPECT_EQ(read_bytes("zakaz_tovar.dat"), table_bytes(store::zakaz_tovars));
        EXPECT_TRUE(temporaries_in(dir()).empty());
        EXPECT_TRUE(store::read_journal().empty());
    }
}

// A goods record after a cell edit not yet saved: only the new record is
// appended, and the edit waits for the next save (the load button still
// takes it back). A removal not yet saved makes the positions differ: then
// the whole file is written.
TEST_F(CommitTest, DurableAppendWritesOnlyTheNewRecordAndLeavesACellEdit) {
    make_shop(1);
    const std::string before = read_bytes("tovar.dat");
    store::tovars.edit_record(0).price = 12345;
    auto fresh = store::zeroed<store::tovar>();
    fresh.price = 77;
    EXPECT_TRUE(store::append_tovar(fresh));
    EXPECT_EQ(read_bytes("tovar.dat"),
              before + std::string(reinterpret_cast<const char*>(&fresh), sizeof fresh));
    EXPECT_EQ(store::tovars[0].price, 12345);
    EXPECT_FALSE(store::tovars.file_matches());

    // A second append still appends, and the edit still waits.
    EXPECT_TRUE(store::append_tovar(fresh));
    EXPECT_EQ(read_bytes("tovar.dat").size(), before.size() + 2 * sizeof fresh);
    EXPECT_EQ(read_bytes("tovar.dat").substr(0, before.size()), before);
    store::load_all();
    EXPECT_NE(store::tovars[0].price, 12345);
    EXPECT_EQ(store::tovars.count(), 5u);

    // The same for an order after a cell edit of an order.
    const std::string orders = read_bytes("zakaz.dat");
    store::zakazs.edit_record(0).delivery_at = 999;
    EXPECT_TRUE(store::append_order(order_for(5), lines_for(1, 1)));
    EXPECT_EQ(read_bytes("zakaz.dat").substr(0, orders.size()), orders);
    EXPECT_EQ(read_bytes("zakaz.dat").size(), orders.size() + sizeof(store::zakaz));

    // A removal not yet saved: the whole table, with the removal.
    store::remove_at(store::tovars, 0);
    EXPECT_TRUE(store::append_tovar(fresh));
    EXPECT_EQ(read_bytes("tovar.dat"), table_bytes(store::tovars));
}

TEST_F(CommitTest, OrderTheDiskCannotTakeStaysInMemoryAndIsSavedLater) {
    make_shop(2);
    const std::string orders_before = read_bytes("zakaz.dat");
    const std::string lines_before = read_bytes("zakaz_tovar.dat");
    const std::string report = in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{static_cast<rlim_t>(orders_before.size()), RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        const bool durable = store::append_order(order_for(9), lines_for(2, 1));
        std::string out = durable ? "durable" : "in memory";
        out += read_bytes("zakaz.dat") == orders_before &&
                       read_bytes("zakaz_tovar.dat") == lines_before &&
                       store::read_journal().empty()
                   ? " files as before"
                   : " files changed";
        out += " " + std::to_string(store::zakazs.count());
        for (const std::string& m : messages) out += "\n" + m;
        rl.rlim_cur = RLIM_INFINITY;
        ::setrlimit(RLIMIT_FSIZE, &rl);
        out += store::save_all().complete() ? "\nsaved" : "\nnot saved";
        return out;
    });
    EXPECT_EQ(report,
              "in memory files as before 3\nзаказ принят, но ещё не записан на диск (превышен "
              "допустимый размер файла): он будет записан при следующем сохранении\nsaved");
    EXPECT_EQ(read_bytes("zakaz.dat").size(), 3 * sizeof(store::zakaz));
    EXPECT_EQ(read_bytes("zakaz_tovar.dat").size(),
              lines_before.size() + sizeof(store::zakaz_tovar));
}

// A shop of four orders whose lines stand as `owners` says (line i belongs to
// order owners[i]), each line's count its position, saved and loaded.
void make_lined_shop(const std::vector<std::int32_t>& owners) {
    std::mt19937 rng(5);
    std::string lines;
    for (std::size_t i = 0; i < owners.size(); ++i) {
        auto l = store::zeroed<store::zakaz_tovar>();
        std::memcpy(&l, random_bytes(rng, sizeof l).data(), sizeof l);
        l.zakaz = owners[i];
        l.count = static_cast<std::int32_t>(i);
        lines.append(reinterpret_cast<const char*>(&l), sizeof l);
    }
    write_bytes("zakaz_tovar.dat", lines);
    write_bytes("zakaz.dat", random_bytes(rng, 4 * sizeof(store::zakaz)));
    store::load_all();
}

std::vector<std::int32_t> counts_of(std::int32_t order) {
    std::vector<std::int32_t> counts;
    for (const auto& l : store::zakaz_tovars) {
        if (l.zakaz == order) counts.push_back(l.count);
    }
    return counts;
}

// A change in place: the new lines take the old ones' places, more go last,
// fewer have their places filled from the end; every other order's lines
// keep their bytes and their order, the order keeps its position, and the
// files hold the tables.
TEST_F(CommitTest, ChangedOrderReplacesItsRecordAndLinesInPlace) {
    // Order 1's lines stand apart, between those of orders 0, 2 and 3.
    const std::vector<std::int32_t> owners = {0, 1, 0, 2, 1, 3, 2};
    struct Case {
        std::int32_t order;
        std::int32_t lines;
    };
    for (const Case c : {Case{1, 3}, Case{1, 2}, Case{1, 1}, Case{1, 0}, Case{3, 4}, Case{0, 1}}) {
        SCOPED_TRACE(std::to_string(c.order) + " to " + std::to_string(c.lines) + " lines");
        make_lined_shop(owners);
        std::vector<std::vector<store::zakaz_tovar>> others(4);
        for (const auto& l : store::zakaz_tovars) {
            if (l.zakaz != c.order) others[static_cast<std::size_t>(l.zakaz)].push_back(l);
        }
        const std::string orders_before = read_bytes("zakaz.dat");
        std::vector<store::zakaz_tovar> lines = lines_for(c.order, c.lines);
        for (auto& l : lines) l.count += 100;
        auto order = order_for(1234);
        messages.clear();

        EXPECT_TRUE(store::change_order(c.order, order, lines));
        EXPECT_TRUE(messages.empty());
        ASSERT_EQ(store::zakazs.count(), 4u);
        EXPECT_EQ(store::zakazs[static_cast<std::size_t>(c.order)].delivery_at, 1234);
        std::vector<std::int32_t> want;
        want.reserve(lines.size());
        for (const auto& l : lines) want.push_back(l.count);
        EXPECT_EQ(counts_of(c.order), want);
        for (std::int32_t o = 0; o < 4; ++o) {
            if (o == c.order) continue;
            std::string got, expected;
            for (const auto& l : store::zakaz_tovars) {
                if (l.zakaz == o) got.append(reinterpret_cast<const char*>(&l), sizeof l);
            }
            for (const auto& l : others[static_cast<std::size_t>(o)]) {
                expected.append(reinterpret_cast<const char*>(&l), sizeof l);
            }
            EXPECT_EQ(got, expected) << "order " << o;
        }
        // The first new lines stand where the first old ones stood.
        if (c.order == 1 && c.lines >= 1) {
            EXPECT_EQ(store::zakaz_tovars[1].count, 100 + 1);
        }
        if (c.order == 1 && c.lines >= 2) {
            EXPECT_EQ(store::zakaz_tovars[4].count, 100 + 2);
        }
        EXPECT_EQ(read_bytes("zakaz_tovar.dat"), table_bytes(store::zakaz_tovars));
        EXPECT_EQ(read_bytes("zakaz.dat"), table_bytes(store::zakazs));
        const std::string orders_after = read_bytes("zakaz.dat");
        const std::size_t at = static_cast<std::size_t>(c.order) * sizeof(store::zakaz);
        EXPECT_EQ(orders_after.substr(0, at), orders_before.substr(0, at));
        EXPECT_EQ(orders_after.substr(at + sizeof(store::zakaz)),
                  orders_before.substr(at + sizeof(store::zakaz)));
        EXPECT_TRUE(store::read_journal().empty());
        EXPECT_TRUE(store::zakazs.file_matches() && store::zakaz_tovars.file_matches());
    }
}

// Fewer lines: each line past the table's new end fills a freed place, the
// lines of its order after that place each move up to the one before, no
// other line moves, and only the lines that changed are written, in the file
// where it stands.
TEST_F(CommitTest, FreedPlacesAreFilledFromTheEndKeepingEveryOrdersLinesInOrder) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> owners;
        std::int32_t order;
        std::int32_t lines;
        // By position after the change: the old position of the line there,
        // or 100 + i for the order's new line i.
        std::vector<std::int32_t> after;
    };
    const Case cases[] = {
        {"the latest order's first line fills the place, its others move up one",
         {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3},
         0,
         2,
         {100, 101, 9, 3, 4, 5, 6, 7, 8, 10, 11}},
        {"two places, both from the latest order", {0, 0, 0, 1, 1, 2, 2}, 0, 1, {100, 5, 6, 3, 4}},
        {"the last line's order has lines between: they move up along its own places",
         {0, 0, 1, 1, 2, 2, 1},
         0,
         1,
         {100, 2, 3, 6, 4, 5}},
        {"a place among other orders' lines", {0, 1, 0, 2, 1, 3, 2}, 1, 0, {0, 5, 2, 3, 6}},
        {"the latest order's own lines go: the file is cut",
         {0, 0, 1, 1, 2, 2},
         2,
         0,
         {0, 1, 2, 3}},
        {"lines naming no order keep their order as one order's",
         {0, 0, 9, 1, 1, -1},
         0,
         1,
         {100, 2, 5, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_lined_shop(c.owners);
        struct stat before {};
        ASSERT_EQ(::stat("zakaz_tovar.dat", &before), 0);
        std::vector<store::zakaz_tovar> lines = lines_for(c.order, c.lines);
        for (auto& l : lines) l.count += 99;
        messages.clear();

        std::vector<std::int32_t>
            replayed;  // the old lines, as one that keeps their places sees them
        for (const auto& l : store::zakaz_tovars) replayed.push_back(l.count);
        std::size_t taken = 0;
        for (std::size_t i = 0; i < c.owners.size(); ++i)
            if (c.owners[i] == c.order && taken < lines.size()) replayed[i] = lines[taken++].count;
        for (; taken < lines.size(); ++taken) replayed.push_back(lines[taken].count);
        std::vector<store::LineMove> moves;
        EXPECT_TRUE(store::change_order(c.order, order_for(77), lines,
                                        store::dostavkas[static_cast<std::size_t>(c.order)], {},
                                        &moves));
        EXPECT_TRUE(messages.empty());
        std::vector<std::int32_t> got;
        for (const auto& l : store::zakaz_tovars) got.push_back(l.count);
        EXPECT_EQ(got, c.after);
        // The moves told make the same table of the old one.
        for (const store::LineMove& m : moves) replayed[m.to] = replayed[m.from];
        replayed.resize(got.size());
        EXPECT_EQ(replayed, c.after);
        EXPECT_EQ(read_bytes("zakaz_tovar.dat"), table_bytes(store::zakaz_tovars));
        EXPECT_EQ(read_bytes("zakaz.dat"), table_bytes(store::zakazs));
        struct stat after {};
        ASSERT_EQ(::stat("zakaz_tovar.dat", &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "written where it stands";
        EXPECT_TRUE(store::read_journal().empty());
    }
}

// More lines taken out than the table's last lines whose orders are looked
// for on the first way through: the orders of the others are found on a
// second. Every other order keeps its lines, their bytes and their order.
TEST_F(CommitTest, ManyLinesTakenOutMoveOnlyOtherOrdersLinesKeepingTheirOrder) {
    std::vector<std::int32_t> owners(100, 0);
    owners.resize(140, 1);
    owners.resize(210, 2);
    make_lined_shop(owners);
    const std::vector<std::int32_t> ones = counts_of(1), twos = counts_of(2);
    std::vector<std::string> bytes(3);
    for (const auto& l : store::zakaz_tovars) {
        bytes[static_cast<std::size_t>(l.zakaz)].append(reinterpret_cast<const char*>(&l),
                                                        sizeof l);
    }

    EXPECT_TRUE(store::change_order(0, order_for(5), lines_for(0, 1)));
    EXPECT_EQ(store::zakaz_tovars.count(), 111u);
    EXPECT_EQ(counts_of(0), std::vector<std::int32_t>{1});
    EXPECT_EQ(counts_of(1), ones);
    EXPECT_EQ(counts_of(2), twos);
    std::vector<std::string> after(3);
    for (const auto& l : store::zakaz_tovars) {
        after[static_cast<std::size_t>(l.zakaz)].append(reinterpret_cast<const char*>(&l),
                                                        sizeof l);
    }
    EXPECT_EQ(after[1], bytes[1]);
    EXPECT_EQ(after[2], bytes[2]);
    EXPECT_EQ(read_bytes("zakaz_tovar.dat"), table_bytes(store::zakaz_tovars));
    EXPECT_TRUE(store::read_journal().empty());
}

// The lines and orders as change_order documents them, worked out afresh
// from the table each time (no kept knowledge): the model the store's own
// bookkeeping across many changes is held to.
struct LinesModel {
    std::vector<store::zakaz_tovar> rows;
    std::size_t orders = 0;

    std::size_t key_of(std::int32_t z) const {
        return z >= 0 && static_cast<std::size_t>(z) < orders ? static_cast<std::size_t>(z)
                                                              : orders;
    }
    void change(std::int32_t k, const std::vector<store::zakaz_tovar>& lines) {
        std::vector<std::size_t> slots;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].zakaz == k) slots.push_back(i);
        for (std::size_t i = 0; i < std::min(slots.size(), lines.size()); ++i)
            rows[slots[i]] = lines[i];
        for (std::size_t i = slots.size(); i < lines.size(); ++i) rows.push_back(lines[i]);
        if (lines.size() >= slots.size()) return;
        const std::size_t after = rows.size() - (slots.size() - lines.size());
        std::vector<bool> there(rows.size(), true);
        std::vector<std::size_t> holes;
        for (std::size_t i = lines.size(); i < slots.size(); ++i) {
            there[slots[i]] = false;
            if (slots[i] < after) holes.push_back(slots[i]);
        }
        for (std::size_t p = rows.size(); p-- > after;) {
            if (!there[p]) continue;
            const std::size_t own = key_of(rows[p].zakaz), hole = holes.back();
            holes.pop_back();
            std::size_t to = hole;
            for (std::size_t q = hole + 1; q <= p; ++q) {
                if (!there[q] || key_of(rows[q].zakaz) != own) continue;
                rows[to] = rows[q];
                there[to] = true;
                to = q;
            }
            there[p] = false;
        }
        rows.resize(after);
    }
};

std::string bytes_of(std::span<const store::zakaz_tovar> rows) {
    return {reinterpret_cast<const char*>(rows.data()), rows.size_bytes()};
}

// Many changes one after another, among accepted orders, lines and orders
// appended by other ways, lines changed in place and lines naming no order
// (or an order still to come), customers new and changed: each change finds the order's lines and
// moves the others exactly as one worked out from the table alone, tells moves that make the same
// table of the old one, and reaches the files. Details that say something are never left off a shop
// without their file.
TEST_F(CommitTest, ChangesOneAfterAnotherMoveLinesAsWorkedOutFromTheTable) {
    std::mt19937 rng(21);
    const auto below = [&rng](std::size_t n) { return static_cast<std::int32_t>(rng() % n); };
    std::vector<std::int32_t> owners(14);
    for (std::int32_t& o : owners) o = below(7) - 1;  // -1 to 5 of 4 orders
    make_lined_shop(owners);
    ASSERT_FALSE(exists("dostavka.dat"));
    LinesModel model{{store::zakaz_tovars.begin(), store::zakaz_tovars.end()}, 4};
    std::int32_t serial = 1000;
    const auto line_of = [&serial](std::int32_t z) {
        auto l = store::zeroed<store::zakaz_tovar>();
        l.zakaz = z;
        l.count = serial++;
        return l;
    };
    const auto details_empty = [] {
        const store::dostavka none = store::no_details();
        for (const auto& d : store::dostavkas)
            if (std::memcmp(&d, &none, sizeof none) != 0) return false;
        return true;
    };
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const auto n = static_cast<std::int32_t>(store::zakazs.count());
        const int what = below(20);
        bool durable = false;
        if (what < 12) {
            const std::int32_t k = below(static_cast<std::size_t>(n));
            std::vector<store::zakaz_tovar> lines;
            for (std::int32_t i = below(5); i > 0; --i) lines.push_back(line_of(k));
            store::dostavka details = store::dostavkas[static_cast<std::size_t>(k)];
            if (step > 300 && below(8) == 0) details.klient = 7;
            const std::vector<store::zakaz_tovar> old = model.rows;
            std::vector<store::LineMove> moves;
            ASSERT_TRUE(store::change_order(k, order_for(step), lines, details, {}, &moves));
            model.change(k, lines);
            // The moves, made on the old table with the new lines put in.
            std::vector<store::zakaz_tovar> replayed = old;
            std::size_t taken = 0;
            for (auto& l : replayed)
                if (l.zakaz == k && taken < lines.size()) l = lines[taken++];
            for (; taken < lines.size(); ++taken) replayed.push_back(lines[taken]);
            for (const store::LineMove& m : moves) replayed[m.to] = replayed[m.from];
            replayed.resize(model.rows.size());
            EXPECT_EQ(bytes_of(replayed), bytes_of(model.rows));
            durable = true;
        } else if (what < 15) {
            // An accepted order; now and then a line naming one to come.
            std::vector<store::zakaz_tovar> lines;
            for (std::int32_t i = below(3) + 1; i > 0; --i) lines.push_back(line_of(n));
            if (below(3) == 0) lines.push_back(line_of(n + 1 + below(2)));
            // A new customer, or one of the book changed in place.
            store::CustomerChange customer;
            customer.record = store::zeroed<store::klient>();
            customer.record.orders = step;
            const std::uint32_t book = store::klients.count();
            customer.position = static_cast<std::int32_t>(book == 0 ? 0 : rng() % (book + 1));
            ASSERT_TRUE(store::append_order(order_for(step), lines, store::no_details(), customer));
            model.rows.insert(model.rows.end(), lines.begin(), lines.end());
            ++model.orders;
            durable = true;
        } else if (what < 17) {
            const auto l = line_of(below(static_cast<std::size_t>(n) + 3) - 1);
            store::append(store::zakaz_tovars, l);
            model.rows.push_back(l);
        } else if (what < 18) {
            store::append(store::zakazs, order_for(step));
            ++model.orders;
        } else if (!model.rows.empty()) {
            const std::size_t at = static_cast<std::size_t>(below(model.rows.size()));
            const std::int32_t z = below(static_cast<std::size_t>(n) + 2) - 1;
            store::zakaz_tovars.edit_record(at).zakaz = z;
            model.rows[at].zakaz = z;
            store::save_all();  // an edit in place waits for a save
        }
        ASSERT_EQ(bytes_of(store::zakaz_tovars.rows()), bytes_of(model.rows));
        if (durable) {
            EXPECT_EQ(read_bytes("zakaz_tovar.dat"), table_bytes(store::zakaz_tovars));
            EXPECT_EQ(read_bytes("zakaz.dat"), table_bytes(store::zakazs));
            EXPECT_TRUE(exists("dostavka.dat") || details_empty());
            EXPECT_TRUE(store::read_journal().empty());
        }
    }
}

// A change whose old bytes would not fit one journal record (the last
// line's order has more lines past the freed place than that), and one whose
// files do not line up with the tables, are written as whole files.
TEST_F(CommitTest, ChangeThatCannotBeWrittenInPlaceIsCommittedWhole) {
    std::vector<std::int32_t> owners = {0, 0};
    const std::size_t many = store::max_restore_bytes / sizeof(store::zakaz_tovar) + 10;
    owners.resize(2 + many, 1);
    make_lined_shop(owners);
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat("zakaz_tovar.dat", &before), 0);
    EXPECT_TRUE(store::change_order(0, order_for(7), lines_for(0, 1)));
    EXPECT_EQ(read_bytes("zakaz_tovar.dat"), table_bytes(store::zakaz_tovars));
    EXPECT_EQ(store::zakaz_tovars.count(), many + 1);
    ASSERT_EQ(::stat("zakaz_tovar.dat", &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file in its place";
    EXPECT_TRUE(temporaries_in(dir()).empty());

    store::remove_at(store::zakaz_tovars, 5);
    EXPECT_TRUE(store::change_order(2, order_for(8), lines_for(2, 2)));
    EXPECT_EQ(read_bytes("zakaz_tovar.dat"), table_bytes(store::zakaz_tovars));
    EXPECT_EQ(read_bytes("zakaz.dat"), table_bytes(store::zakazs));
    EXPECT_TRUE(store::read_journal().empty());
    EXPECT_FALSE(store::change_order(4, order_for(8), lines_for(4, 2)));  // no such order
}

// A start after a change killed midway puts the old bytes back and the old
// sizes: the lines grown at the end are cut, the lines moved return.
TEST_F(CommitTest, StartPutsBackAChangeUnderWay) {
    for (const std::int32_t n : {3, 1}) {
        SCOPED_TRACE(n);
        make_lined_shop({0, 1, 0, 2, 1, 3, 2});
        const std::string orders = read_bytes("zakaz.dat");
        const std::string lines = read_bytes("zakaz_tovar.dat");
        // The change as made, then the old files back with the record a
        // kill after the writes of both files would have left.
        ASSERT_TRUE(store::change_order(1, order_for(9), lines_for(1, n)));
        store::JournalRecord seen;
        const std::string changed_orders = read_bytes("zakaz.dat");
        const std::string changed_lines = read_bytes("zakaz_tovar.dat");
        ASSERT_NE(changed_lines, lines);
        write_bytes("zakaz.dat", orders);
        write_bytes("zakaz_tovar.dat", lines);
        store::load_all();
        struct stat st {};
        ASSERT_EQ(::lstat("zakaz_tovar.dat", &st), 0);
        const store::FileIdentity lines_id{static_cast<std::uint64_t>(st.st_dev),
                                           static_cast<std::uint64_t>(st.st_ino), lines.size()};
        ASSERT_EQ(::lstat("zakaz.dat", &st), 0);
        const store::FileIdentity orders_id{static_cast<std::uint64_t>(st.st_dev),
                                            static_cast<std::uint64_t>(st.st_ino), orders.size()};
        seen.truncations = {{"zakaz_tovar.dat", lines_id, changed_lines.size(), std::nullopt}};
        seen.restores = {{"zakaz_tovar.dat", lines_id, 120, lines.substr(120)},
                         {"zakaz.dat", orders_id, 156, orders.substr(156, 156)}};
        ASSERT_TRUE(store::write_journal(seen));
        // The kill came after the new bytes were in both files.
        write_bytes("zakaz.dat", changed_orders);
        write_bytes("zakaz_tovar.dat", changed_lines);
        const store::Recovery r = store::recover_data_directory();
        EXPECT_EQ(r.refused, "");
        EXPECT_EQ(r.truncated, 1);
        EXPECT_EQ(r.restored, 2);
        EXPECT_EQ(read_bytes("zakaz.dat"), orders);
        EXPECT_EQ(read_bytes("zakaz_tovar.dat"), lines);
        EXPECT_TRUE(store::read_journal().empty());
    }
}

TEST_F(CommitTest, JournalRestoresReadBackAndHostileOnesAreRefused) {
    store::JournalRecord record;
    record.truncations = {{"zakaz_tovar.dat", {7, 99, 1200}, 960, 12345},
                          {"zakaz.dat", {7, 98, 312}, 312, std::nullopt}};
    const store::FileIdentity lines_id{7, 99, 1200}, orders_id{7, 98, 312};
    record.restores = {{"zakaz_tovar.dat", lines_id, 120,
                        std::string("\0\xff"
                                    "ab",
                                    4)},
                       {"zakaz_tovar.dat", lines_id, 480, std::string(720, 'x')},
                       {"zakaz.dat", orders_id, 156, std::string(156, '\x80')},
                       // Written over in place only: the file keeps its size.
                       {"klient.dat", {7, 97, 1000}, 500, "y"},
                       {"klient.dat", {7, 97, 1000}, 600, "z"}};
    std::string refusal;
    const store::JournalRecord back = store::parse_journal(store::format_journal(record), &refusal);
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(back.truncations, record.truncations);
    EXPECT_EQ(back.restores, record.restores);

    struct Case {
        const char* what;
        std::function<void(store::JournalRecord&)> spoil;
    };
    const Case hostile[] = {
        {"bytes past the old size",
         [](auto& r) {
             r.restores.push_back({"klient.dat", {7, 97, 1000}, 990, "01234567890"});
         }},
        {"overlapping the bytes before",
         [](auto& r) {
             r.restores.push_back({"klient.dat", {7, 97, 1000}, 600, "x"});
         }},
        {"another file than its truncation's", [](auto& r) { r.restores[2].before.inode = 5; }},
        {"another file than the restore before", [](auto& r) { r.restores[4].before.size = 999; }},
        {"a file's restores apart",
         [](auto& r) {
             r.restores.push_back({"zakaz.dat", {7, 98, 312}, 0, "x"});
         }},
        {"a shorter file without the old bytes it loses",
         [](auto& r) { r.restores[1].bytes.resize(700); }},
        {"a file that a rename replaces",
         [](auto& r) {
             r.renames.push_back({".klient.dat.tmp-AbC123",
                                  {7, 5, 216},
                                  "klient.dat",
                                  store::FileIdentity{7, 97, 1000}});
         }},
        {"no data file",
         [](auto& r) {
             r.restores.push_back({"../klient.dat", {7, 97, 1000}, 700, "x"});
         }},
    };
    for (const Case& c : hostile) {
        SCOPED_TRACE(c.what);
        store::JournalRecord bad = record;
        c.spoil(bad);
        EXPECT_TRUE(store::parse_journal(store::format_journal(bad), &refusal).empty());
        EXPECT_NE(refusal, "");
    }
}

// The journal of an append is emptied without a sync, so after a power
// failure a start may still find its record although the order was accepted.
// The record of the order as it was, beside the files after the append:
// both files at their new sizes and ending in the new bytes is a finished
// append, kept; a file short of its new size, or ending in other bytes (a
// size that reached the disk before the data), is cut back with the other.
TEST_F(CommitTest, StartKeepsAnAppendWhoseFilesAreWholeAndCutsBackAnyOther) {
    make_shop(4);
    const std::string orders_before = read_bytes("zakaz.dat");
    const std::string lines_before = read_bytes("zakaz_tovar.dat");
    const auto record_of_append = [&] {
        store::JournalRecord record;
        for (const auto& [file, before] : {std::pair{"zakaz_tovar.dat", &lines_before},
                                           std::pair{"zakaz.dat", &orders_before}}) {
            struct stat st {};
            EXPECT_EQ(::stat(file, &st), 0);
            const std::string now = read_bytes(file);
            const std::string added = now.substr(before->size());
            record.truncations.push_back({file,
                                          {static_cast<std::uint64_t>(st.st_dev),
                                           static_cast<std::uint64_t>(st.st_ino), before->size()},
                                          now.size(),
                                          store::appended_checksum(added.data(), added.size())});
        }
        return record;
    };
    ASSERT_TRUE(store::append_order(order_for(700), lines_for(4, 3)));
    const std::string orders_after = read_bytes("zakaz.dat");
    const std::string lines_after = read_bytes("zakaz_tovar.dat");
    const store::JournalRecord record = record_of_append();
    EXPECT_TRUE(store::read_journal().empty());

    ASSERT_TRUE(store::write_journal(record));
    store::Recovery r = store::recover_data_directory();
    EXPECT_EQ(r.refused, "");
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(r.appends_kept, 1);
    EXPECT_EQ(r.truncated, 0);
    EXPECT_EQ(read_bytes("zakaz.dat"), orders_after);
    EXPECT_EQ(read_bytes("zakaz_tovar.dat"), lines_after);
    EXPECT_EQ(read_bytes(store::journal_file_name), "");

    const struct {
        const char* what;
        std::function<void()> damage;
    } unfinished[] = {
        {"the order's file short of its new size",
         [&] { write_bytes("zakaz.dat", orders_after.substr(0, orders_after.size() - 1)); }},
        {"the lines' file at its old size",
         [&] { ASSERT_EQ(::truncate("zakaz_tovar.dat", lines_before.size()), 0); }},
        {"the order's file at its new size, its new bytes zero", [&] {
             write_bytes(
                 "zakaz.dat",
                 orders_before + std::string(orders_after.size() - orders_before.size(), '\0'));
         }}};
    for (const auto& c : unfinished) {
        write_bytes("zakaz.dat", orders_after);  // in place: the same files
        write_bytes("zakaz_tovar.dat", lines_after);
        ASSERT_TRUE(store::write_journal(record)) << c.what;
        c.damage();
        r = store::recover_data_directory();
        EXPECT_EQ(r.refused, "") << c.what;
        EXPECT_EQ(r.appends_kept, 0) << c.what;
        EXPECT_GE(r.truncated, 1) << c.what;
        EXPECT_EQ(read_bytes("zakaz.dat"), orders_before) << c.what;
        EXPECT_EQ(read_bytes("zakaz_tovar.dat"), lines_before) << c.what;
        EXPECT_EQ(read_bytes(store::journal_file_name), "") << c.what;
    }
}

TEST_F(CommitTest, JournalRecordsReadBackOnlyWhenWhole) {
    store::JournalRecord record;
    record.truncations = {{"zakaz_tovar.dat", {7, 99, 1200}, 1320, 18446744073709551615u},
                          {"zakaz.dat", {7, 98, 0}, 156, std::nullopt}};
    record.archive = store::JournalRecord::Archive{".close-aB3dE9", {7, 12, 0}, "2024-05-01-2"};
    record.renames = {
        {".tovar.dat.tmp-AbC123", {7, 5, 216}, "tovar.dat", store::FileIdentity{7, 4, 108}},
        {".mashine.dat.tmp-zzzzzz", {7, 6, 0}, "mashine.dat", std::nullopt}};
    const std::string text = store::format_journal(record);
    std::string refusal;
    const store::JournalRecord back = store::parse_journal(text, &refusal);
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(back.truncations, record.truncations);
    EXPECT_EQ(back.renames, record.renames);
    EXPECT_EQ(back.archive, record.archive);

    // Every shorter prefix, and any changed byte, is no record at all, and
    // nothing to tell the operator: a record cut short changed nothing yet.
    for (std::size_t n = 0; n < text.size(); ++n) {
        EXPECT_TRUE(store::parse_journal(text.substr(0, n), &refusal).empty()) << n;
        EXPECT_EQ(refusal, "") << n;
    }
    std::string changed = text;
    changed[text.find("1200")] = '7';
    EXPECT_TRUE(store::parse_journal(changed).empty());
}

// A start after a crash: appends under way are cut off, a commit whose files
// were all on disk is finished, and the leftovers of killed saves go, while
// files the program did not write stay. The records are those the store
// writes, with the identities of the files.
TEST_F(CommitTest, StartFinishesOrUndoesWhatTheJournalNames) {
    const auto id = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return store::FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                                   static_cast<std::uint64_t>(st.st_ino),
                                   static_cast<std::uint64_t>(st.st_size)};
    };
    write_bytes("zakaz.dat", std::string(std::size_t{2} * 156, 'o'));
    write_bytes("zakaz_tovar.dat", std::string(120, 'l'));
    store::JournalRecord appends;
    appends.truncations = {{"zakaz_tovar.dat", id("zakaz_tovar.dat"), 360, std::nullopt},
                           {"zakaz.dat", id("zakaz.dat"), 468, std::nullopt}};
    ASSERT_TRUE(store::write_journal(appends));
    write_bytes("zakaz.dat", std::string(std::size_t{2} * 156, 'o') + "partial order");
    write_bytes("zakaz_tovar.dat", std::string(120, 'l') + std::string(240, 'n'));
    store::Recovery r = store::recover_data_directory();
    EXPECT_EQ(r.refused, "");
    EXPECT_EQ(r.truncated, 2);
    EXPECT_EQ(read_bytes("zakaz.dat"), std::string(std::size_t{2} * 156, 'o'));
    EXPECT_EQ(read_bytes("zakaz_tovar.dat"), std::string(120, 'l'));
    EXPECT_TRUE(store::read_journal().empty());

    write_bytes("tovar.dat", "old goods");
    write_bytes(".tovar.dat.tmp-Q1w2E3", "new goods");
    write_bytes(".mashine.dat.tmp-R4t5Y6", "new vehicles");
    write_bytes("mashine.dat", "old vehicles");
    store::JournalRecord renames;
    renames.renames = {
        {".tovar.dat.tmp-Q1w2E3", id(".tovar.dat.tmp-Q1w2E3"), "tovar.dat", id("tovar.dat")},
        {".mashine.dat.tmp-R4t5Y6", id(".mashine.dat.tmp-R4t5Y6"), "mashine.dat",
         id("mashine.dat")}};
    // The vehicles were renamed before the crash.
    ASSERT_EQ(::rename(".mashine.dat.tmp-R4t5Y6", "mashine.dat"), 0);
    ASSERT_TRUE(store::write_journal(renames));
    write_bytes(".product.dat.tmp-zzzzzz", "a killed save's leftover");
    write_bytes(".product.dat.tmp-short", "not ours: other name");
    write_bytes("notes.txt", "the operator's");
    r = store::recover_data_directory();
    EXPECT_EQ(r.refused, "");
    EXPECT_EQ(r.renamed, 1);
    EXPECT_EQ(r.temporaries, 1);
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(read_bytes("tovar.dat"), "new goods");
    EXPECT_EQ(read_bytes("mashine.dat"), "new vehicles");
    EXPECT_FALSE(exists(".product.dat.tmp-zzzzzz"));
    EXPECT_TRUE(exists(".product.dat.tmp-short"));
    EXPECT_TRUE(exists("notes.txt"));
    EXPECT_TRUE(store::read_journal().empty());
}

TEST_F(CommitTest, OneCopyHoldsTheDirectory) {
    store::DirectoryLock first;
    ASSERT_EQ(first.acquire("."), store::DirectoryLock::State::held);
    EXPECT_EQ(read_bytes(store::lock_file_name), std::to_string(::getpid()) + "\n");

    // A lock is held per open file, so a second one in this process is
    // refused just as another process's would be.
    store::DirectoryLock second;
    EXPECT_EQ(second.acquire("."), store::DirectoryLock::State::busy);
    EXPECT_EQ(second.holder(), ::getpid());
    const std::string where = store::absolute_directory(".");
    EXPECT_NE(second.message().find(where), std::string::npos) << second.message();
    EXPECT_NE(second.message().find("(процесс " + std::to_string(::getpid()) + ")"),
              std::string::npos)
        << second.message();

    first.release();
    EXPECT_EQ(second.acquire("."), store::DirectoryLock::State::held);

    write_bytes("plain", "x");
    store::DirectoryLock nowhere;
    EXPECT_EQ(nowhere.acquire("plain"), store::DirectoryLock::State::unavailable);
    EXPECT_NE(nowhere.message().find("не могу создать файл блокировки"), std::string::npos);
}

}  // namespace
