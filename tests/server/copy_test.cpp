// The rows of the server's binary COPY made into records: a broken or
// hostile server's bytes are refused cleanly, whatever they hold; and a
// shop read in parts over several connections is the shop of one instant,
// the instant of the log entry it reports, while another desk commits.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "server/columns.h"
#include "server/connection.h"
#include "server/desk.h"
#include "server/shop.h"
#include "store/tables.h"
#include "tests/support/pg_server.h"
#include "tests/support/records.h"

namespace {

namespace fs = std::filesystem;

// ---- a stream in COPY's binary format -----------------------------------------

struct Stream {
    // The stream built so far. The writers append to it and return the stream itself, so a row
    // reads as one chain of calls in column order.
    std::string bytes;
    Stream& i16(std::int16_t v) { return big(static_cast<std::uint16_t>(v), 2); }
    Stream& i32(std::int32_t v) { return big(static_cast<std::uint32_t>(v), 4); }
    Stream& i64(std::int64_t v) { return big(static_cast<std::uint64_t>(v), 8); }
    Stream& raw(std::string_view v) {
        bytes += v;
        return *this;
    }
    // One value: its length, then its bytes.
    Stream& value(std::string_view v) { return i32(static_cast<std::int32_t>(v.size())).raw(v); }
    // A null is a length of -1 with no bytes after it, which keeps it apart from an empty text,
    // whose length is 0.
    Stream& null() { return i32(-1); }
    Stream& int4(std::int32_t v) { return i32(4).i32(v); }
    Stream& int8(std::int64_t v) { return i32(8).i64(v); }
    Stream& int2(std::int16_t v) { return i32(2).i16(v); }
    // One-dimensional integer array as a single value. Its length counts five header words of four
    // bytes, then a length word and a value word for each element: five elements give 20 + 8 * 5 =
    // 60, the figure the hand-made arrays further down use.
    Stream& ints(const std::vector<std::int32_t>& v) {
        i32(static_cast<std::int32_t>(20 + 8 * v.size()));
        // The header words in order: one dimension, no nulls, the element type (23 is PostgreSQL's
        // integer), the element count and the lower bound of 1.
        i32(1).i32(0).i32(23).i32(static_cast<std::int32_t>(v.size())).i32(1);
        for (const std::int32_t x : v) i32(4).i32(x);
        return *this;
    }
    // The length 11 is given because the signature ends in a zero byte, at which a view made from
    // the bare literal would stop. Two zero words follow, the flags and the length of the header
    // extension, so the first row begins at byte 19.
    Stream& header() { return raw(std::string_view("PGCOPY\n\377\r\n\0", 11)).i32(0).i32(0); }
    // The end mark stands where the next row's value count would, as a count of -1.
    Stream& end() { return i16(-1); }

private:
    template <class U>
    Stream& big(U v, int n) {
        // Network byte order, highest byte first: 350 in four bytes comes out as 00 00 01 5e. The
        // callers cast to unsigned first, so a negative number goes out as its two's complement
        // bits.
        for (int k = n - 1; k >= 0; --k) bytes += static_cast<char>(v >> (8 * k) & 0xff);
        return *this;
    }
};

const server::TableDef& mashine_def() { return server::table_named("mashine"); }
const server::TableDef& tovar_def() { return server::table_named("tovar"); }

// A vehicle's row: id, pos, name, delivery_time, reserved, raw.
Stream& mashine_row(Stream& s, std::int64_t id, std::int32_t pos, std::string_view name,
                    std::int32_t minutes) {
    // The leading 6 must match the number of values that follow. The null raw goes with a record
    // that is zero outside its typed columns, as vehicle() makes it.
    return s.i16(6).int8(id).int4(pos).value(name).int4(minutes).int4(0).null();
}

// A goods row: id, pos, type, name, short_name, price, pizzeria, time,
// products, raw.
Stream& tovar_row(Stream& s, std::int64_t id, std::int32_t pos) {
    return s.i16(10)
        .int8(id)
        .int4(pos)
        .int2(1)
        .value("Маргарита")
        .value("Marg")
        .int4(350)
        .int4(1)
        .int4(15)
        .ints({0, 1, -1, -1, -1})
        .null();
}

// Starts from a zeroed record, so the bytes after the name are known and whole records can be
// compared with memcmp. The name is copied without a bound and must fit its field; it must also be
// in the store's own encoding already, not UTF-8.
store::mashine vehicle(const char* name, std::int32_t minutes) {
    store::mashine m = store::zeroed<store::mashine>();
    std::strcpy(m.name, name);
    m.delivery_time = minutes;
    return m;
}

// The stream fed in pieces of `piece` bytes (0: at once).
server::TableRows read(const server::TableDef& t, const std::string& bytes, std::size_t piece = 0) {
    server::CopyReader r(t);
    // A step of 0 would never advance the loop below, so 0 stands for a single feed.
    if (piece == 0) {
        r.feed(bytes);
    } else {
        // The last piece may be shorter, as substr stops at the end. An empty stream gives no feed
        // at all here, so its refusal has to come from finish().
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            r.feed(std::string_view(bytes).substr(at, piece));
    }
    // Only here is it known that no more bytes will come, so a stream that stops early can be told
    // from one still arriving.
    return r.finish();
}

TEST(CopyReader, RowsComeOutAsRecordsInPositionOrderHoweverTheStreamIsCut) {
    Stream s;
    s.header();
    // The server's order, not the positions'.
    mashine_row(s, 12, 2, "V3", 40);
    // Positions arrive as 2, 0, 1 with ids 12, 10, 11. Sorted by position the ids must read 10,
    // 11, 12, which shows that each id moved along with its record.
    mashine_row(s, 10, 0, "V1", 20);
    mashine_row(s, 11, 1, "Вэн", 30);
    s.end();
    // The second name was sent as UTF-8, two bytes a letter, and is expected as one byte a letter:
    // the reader converts text on its way into the record.
    const store::mashine want[] = {vehicle("V1", 20), vehicle("\xc2\xfd\xed", 30),
                                   vehicle("V3", 40)};
    // Pieces of one byte split every integer and every two-byte letter; pieces of seven cut the
    // fields at shifting places.
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
        const server::TableRows rows = read(mashine_def(), s.bytes, piece);
        ASSERT_EQ(rows.bytes.size(), sizeof want) << piece;
        EXPECT_EQ(std::memcmp(rows.bytes.data(), want, sizeof want), 0) << piece;
        EXPECT_EQ(rows.ids, (std::vector<std::int64_t>{10, 11, 12})) << piece;
    }

    Stream g;
    g.header();
    tovar_row(g, 1, 0);
    g.end();
    const server::TableRows rows = read(tovar_def(), g.bytes, 3);
    ASSERT_EQ(rows.bytes.size(), sizeof(store::tovar));
    store::tovar t;
    // Copied out rather than cast, since the byte buffer is not a record object and promises no
    // alignment for one.
    std::memcpy(&t, rows.bytes.data(), sizeof t);
    EXPECT_EQ(t.type, 1);
    EXPECT_STREQ(t.short_name, "Marg");
    EXPECT_EQ(t.price, 350);
    EXPECT_EQ(t.products[1], 1);
    EXPECT_EQ(t.products[4], -1);
}

// What a broken or hostile server might send, each refused with a message
// that says what is wrong, never read past its bytes (ASan watches).
TEST(CopyReader, EveryMalformedStreamIsRefused) {
    // Puts one good row at position 0 before whatever the case adds. A bad row is thus the second,
    // which is why position 5 is reported as being among 2, and why a second row at position 0
    // clashes.
    const auto with_row = [](const std::function<void(Stream&)>& row) {
        Stream s;
        s.header();
        mashine_row(s, 1, 0, "V1", 20);
        row(s);
        s.end();
        return s.bytes;
    };
    const std::string good = with_row([](Stream&) {});
    struct Case {
        const char* what;
        std::string bytes;
        const char* says;
    };
    // The cuts are counted from the end of the good stream: the end mark is 2 bytes, the null raw
    // 4, the integer before it 8 with its length. Dropping 9 therefore leaves that integer without
    // its last 3 bytes, while dropping 2 removes the end mark alone. The flags case keeps the 11
    // signature bytes, writes its own flags word and goes on from byte 15.
    const std::vector<Case> cases = {
        {"a tuple cut short", good.substr(0, good.size() - 9), "stop within a row"},
        {"no end mark", good.substr(0, good.size() - 2), "before their end mark"},
        {"nothing at all", "", "stop within a row"},
        {"bytes after the end mark", good + "x", "after the rows' end mark"},
        {"not the binary format", "1\tV1\t20\n", "binary format"},
        {"flags asking for oids",
         Stream().raw(good.substr(0, 11)).i32(1 << 16).raw(good.substr(15)).bytes, "flags"},
        {"too few values",
         with_row([](Stream& s) { s.i16(5).int8(2).int4(1).value("V2").int4(1).int4(0); }),
         "5 values where 6 belong"},
        {"too many values", with_row([](Stream& s) {
             s.i16(7).int8(2).int4(1).value("V2").int4(1).int4(0).null().null();
         }),
         "7 values where 6 belong"},
        {"a negative value count", with_row([](Stream& s) { s.i16(-3); }), "-3 values"},
        {"a text past its field", with_row([](Stream& s) {
             s.i16(6).int8(2).int4(1).value(std::string(33, 'x')).int4(1).int4(0).null();
         }),
         "33 bytes in column name"},
        {"a length past all bounds",
         with_row([](Stream& s) { s.i16(6).int8(2).int4(1).i32(0x7fffffff).raw("V2"); }),
         "2147483647 bytes"},
        {"a negative length", with_row([](Stream& s) { s.i16(6).int8(2).int4(1).i32(-7); }),
         "a length of -7"},
        {"a null name",
         with_row([](Stream& s) { s.i16(6).int8(2).int4(1).null().int4(1).int4(0).null(); }),
         "a null in column name"},
        {"a null position",
         with_row([](Stream& s) { s.i16(6).int8(2).null().value("V2").int4(1).int4(0).null(); }),
         "a null in column pos"},
        {"an integer of eight bytes",
         with_row([](Stream& s) { s.i16(6).int8(2).int4(1).value("V2").int8(1).int4(0).null(); }),
         "8 bytes in column delivery_time"},
        {"an integer of two bytes",
         with_row([](Stream& s) { s.i16(6).int8(2).int4(1).value("V2").int2(1).int4(0).null(); }),
         "not a value of type integer"},
        {"an id of four bytes",
         with_row([](Stream& s) { s.i16(6).int4(2).int4(1).value("V2").int4(1).int4(0).null(); }),
         "not a bigint"},
        {"a short raw", with_row([](Stream& s) {
             s.i16(6).int8(2).int4(1).value("V2").int4(1).int4(0).value("0123456789");
         }),
         "raw of 10 bytes"},
        {"a text not UTF-8", with_row([](Stream& s) {
             s.i16(6).int8(2).int4(1).value("\xff\xfe").int4(1).int4(0).null();
         }),
         "not UTF-8"},
        {"a position twice", with_row([](Stream& s) { mashine_row(s, 2, 0, "V2", 1); }),
         "as another row has"},
        {"a position past the rows", with_row([](Stream& s) { mashine_row(s, 2, 5, "V2", 1); }),
         "position 5 among 2"},
        {"a negative position", with_row([](Stream& s) { mashine_row(s, 2, -1, "V2", 1); }),
         "the position -1"},
    };
    for (const Case& c : cases) {
        // Each stream is refused with the same message whether it comes whole or byte by byte, so
        // a check must not depend on how much has arrived at once.
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
            try {
                read(mashine_def(), c.bytes, piece);
                // Reached only when read() did not throw. It records the failure without leaving
                // the loop, so the remaining cases still run.
                ADD_FAILURE() << c.what << ": taken";
            } catch (const server::Error& e) {
                EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                    << c.what << ": " << e.what();
                EXPECT_NE(std::string(e.what()).find("mashine"), std::string::npos) << e.what();
            }
        }
    }

    // The typed columns of the goods: the type's range, the array's form.
    const auto goods = [](const std::function<void(Stream&)>& tail) {
        // Writes the count of 10, the id and the position; the tail must supply the other eight
        // values, from type to raw.
        Stream s;
        s.header().i16(10).int8(1).int4(0);
        tail(s);
        return s.end().bytes;
    };
    // The five valid values between type and products: name, short_name, price, pizzeria and time.
    // With these sound, a refusal comes from the value the case spoils.
    const auto rest = [](Stream& s) { s.value("Marg").value("M").int4(1).int4(1).int4(1); };
    const std::vector<Case> typed = {
        {"a type out of range", goods([&](Stream& s) {
             // 300 fits the two bytes sent, so the width is right and the value itself is what
             // gets refused.
             s.int2(300);
             rest(s);
             s.ints({0, 0, 0, 0, 0}).null();
         }),
         "300 is out of range"},
        {"a type of four bytes", goods([&](Stream& s) {
             s.int4(1);
             rest(s);
             s.ints({0, 0, 0, 0, 0}).null();
         }),
         "4 bytes in column type"},
        {"a type of one byte", goods([&](Stream& s) {
             s.i32(1).raw("\x01");
             rest(s);
             s.ints({0, 0, 0, 0, 0}).null();
         }),
         "not a value of type smallint"},
        {"four products", goods([&](Stream& s) {
             s.int2(1);
             rest(s);
             s.ints({0, 0, 0, 0}).null();
         }),
         "not a value of type integer[5]"},
        {"an array of bigints", goods([&](Stream& s) {
             s.int2(1);
             rest(s);
             // The same layout and total length as ints() writes for five elements, with only the
             // element type changed to 20, PostgreSQL's bigint.
             s.i32(60).i32(1).i32(0).i32(20).i32(5).i32(1);
             for (int k = 0; k < 5; ++k) s.i32(4).i32(0);
             s.null();
         }),
         "not an array of 5 integers"},
        {"an array with a null", goods([&](Stream& s) {
             s.int2(1);
             rest(s);
             s.i32(60).i32(1).i32(1).i32(23).i32(5).i32(1);
             // The third element claims to be null, yet four bytes still follow it, so the total
             // stays at 60 and the value's length gives no ground for refusal.
             for (int k = 0; k < 5; ++k) s.i32(k == 2 ? -1 : 4).i32(0);
             s.null();
         }),
         "not an array of 5 integers"},
        {"an element of eight bytes", goods([&](Stream& s) {
             s.int2(1);
             rest(s);
             s.i32(60).i32(1).i32(0).i32(23).i32(5).i32(1);
             for (int k = 0; k < 4; ++k) s.i32(4).i32(0);
             // The last element claims eight bytes where only four are left in the array: 20 + 4 *
             // 8 + 4 + 4 = 60. The claimed length must be checked before any byte is taken by it.
             s.i32(8).i32(0);
             s.null();
         }),
         "an element of 8 bytes"},
    };
    for (const Case& c : typed) {
        try {
            read(tovar_def(), c.bytes);
            ADD_FAILURE() << c.what << ": taken";
        } catch (const server::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
}

// ---- a shop read in parts while another desk commits ----------------------

struct ShopOnServer {
    // Null when no PostgreSQL server can be had; conninfo is then empty, and the caller must test
    // this before connecting.
    pgtest::Server* server = nullptr;
    std::string conninfo;
};

using testing_support::write_records;

// A shop of `orders` orders of two lines each, five vehicles, pushed into a
// fresh schema.
ShopOnServer push_shop(const std::string& schema, int orders) {
    ShopOnServer s;
    s.server = pgtest::shared_server();
    if (!s.server) return s;
    const fs::path files = s.server->directory() + "/" + schema;
    fs::create_directories(files);
    std::vector<store::mashine> ms(5);
    for (std::size_t i = 0; i < ms.size(); ++i)
        ms[i] = vehicle(("V" + std::to_string(i)).c_str(), 30);
    std::vector<store::tovar> ts(3, store::zeroed<store::tovar>());
    for (auto& t : ts) {
        t.type = 1;
        std::strcpy(t.short_name, "Marg");
        // Empty slots hold -1. A zero left from the zeroed record would be a reference to position
        // 0, and this shop is given no product file.
        for (auto& p : t.products) p = -1;
    }
    std::vector<store::zakaz> zs;
    std::vector<store::zakaz_tovar> ls;
    for (int i = 0; i < orders; ++i) {
        store::zakaz z = store::zeroed<store::zakaz>();
        std::snprintf(z.customer, sizeof z.customer, "first %d", i);
        z.mashine = i % 5;
        // Five orders in a row, one on each vehicle, share a time, and the next five come 31
        // later. With 3000 orders the last gets 599 * 31 - 40000 = -21431, well below the times
        // submit() gives.
        z.delivery_at = i / 5 * 31 - 40000;
        z.prev_index = i - 1;
        zs.push_back(z);
        for (int k = 0; k < 2; ++k) {
            store::zakaz_tovar l = store::zeroed<store::zakaz_tovar>();
            l.item = ts[k];
            l.count = 1;
            l.zakaz = i;
            l.tovar = k;
            ls.push_back(l);
        }
    }
    write_records(files / "mashine.dat", ms);
    write_records(files / "tovar.dat", ts);
    write_records(files / "zakaz.dat", zs);
    write_records(files / "zakaz_tovar.dat", ls);
    {
        // The schema has to exist before the push can make its tables there, so it is created over
        // a connection without the search path.
        server::Connection admin(s.server->conninfo());
        admin.exec(("CREATE SCHEMA " + schema).c_str());
    }
    // Every connection made with this string, the writer's included, finds the unqualified table
    // names in this schema.
    s.conninfo = s.server->conninfo() + " options='-csearch_path=" + schema + "'";
    server::Connection c(s.conninfo);
    std::ostringstream out, err;
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_EQ(server::push_dir(files.string(), c, out, err), 0) << err.str();
    return s;
}

// One order through a desk, on the first vehicle, with one line.
bool submit(server::Desk& d, int n) {
    return d.commit("order", [&](server::Plan& plan) {
                // Taken inside the action, from the tables as they stand when it runs. The order
                // goes at the end, so its position is the present count, and the line must carry
                // that same number.
                const auto pos = static_cast<std::int32_t>(store::zakaz_count());
                store::zakaz z = store::zeroed<store::zakaz>();
                std::snprintf(z.customer, sizeof z.customer, "writer %d", n);
                z.mashine = 0;
                z.delivery_at = 100000 + 60 * n;
                z.prev_index = pos - 1;
                store::zakaz_tovar l = store::zeroed<store::zakaz_tovar>();
                // Copies a goods record out of the store, so the desk must have been started and
                // the shop must hold at least one.
                l.item = store::tovars[0];
                l.count = 1;
                l.zakaz = pos;
                plan.order(z, {l}, store::no_details(), {});
            }).outcome == server::Desk::Outcome::committed;
}

TEST(ShopInParts, IsTheShopOfTheEntryItReportsWhileAnotherDeskCommits) {
    constexpr int first_orders = 3000;
    const ShopOnServer shop = push_shop("parts_shop", first_orders);
    if (!shop.server) GTEST_SKIP() << "no PostgreSQL server: " << pgtest::unavailable_reason();
    // Every table of a few blocks is read in parts here, each over a
    // connection of its own.
    server::set_part_blocks(4);

    server::Connection c(shop.conninfo);
    {
        // Read in parts, the shop is the one read on one connection.
        const server::ShopSnapshot parts = server::read_shop(c);
        // With a transaction already open, the second read stays on this one connection and gives
        // the whole to compare the parts with.
        server::Transaction tx(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        const server::ShopSnapshot whole = server::read_shop(c);
        tx.commit();
        ASSERT_EQ(parts.tables.size(), whole.tables.size());
        for (std::size_t k = 0; k < whole.tables.size(); ++k) {
            EXPECT_EQ(parts.tables[k].bytes, whole.tables[k].bytes) << k;
            EXPECT_EQ(parts.tables[k].ids, whole.tables[k].ids) << k;
        }
        // Guards against two empty shops that would agree with each other.
        ASSERT_EQ(whole.tables[3].ids.size(), static_cast<std::size_t>(first_orders));
    }

    // The writer: another desk, in a process of its own, commits orders of
    // one line each as fast as it can.
    constexpr int written = 400;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child inherits this process's connection but must not use it, as both would then talk
    // over one socket. It opens its own desk and leaves through _exit, so neither the test's
    // destructors nor the rest of the test run run twice.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        // Exit status: 0 when all went well, 1 for an exception, 2 when an order was not
        // committed, 3 when the ready byte could not be written.
        int status = 0;
        try {
            server::Desk writer(shop.conninfo, "writer");
            writer.start();
            // Sent after start(), so the parent begins reading when the writer is about to commit
            // and not while it is still loading.
            if (::write(ready[1], "r", 1) != 1) status = 3;
            for (int i = 0; i < written; ++i)
                if (!submit(writer, i)) status = 2;
        } catch (...) {
            status = 1;
        }
        ::_exit(status);
    }
    ::close(ready[1]);
    char byte = 0;
    // Because the parent has closed its own writing end, a child that dies early makes this read
    // return 0, and the test fails instead of waiting for ever.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    // Shops read while the writer commits: each with the seq of its log.
    std::vector<server::ShopSnapshot> seen;
    int status = 0;
    for (;;) {
        // Loaded into the store's tables, and taken from them.
        server::ShopSnapshot loaded = server::load_shop(c);
        std::size_t k = 0;
        // Replaces the snapshot's bytes with those now in the store, so the checks below cover the
        // loading too; ids and seq stay the snapshot's. They must be copied at once, as the next
        // load fills the same tables. The counter relies on both lists having the same table
        // order.
        store::for_each_table([&](const auto& t) {
            using R = typename std::remove_reference_t<decltype(t)>::record_type;
            loaded.tables[k++].bytes.assign(reinterpret_cast<const char*>(t.data()),
                                            t.count() * sizeof(R));
        });
        seen.push_back(std::move(loaded));
        // Asked without waiting, and after the load, so at least one shop is always taken and the
        // last one may date from after the writer's end.
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The server's tables at each entry: the orders only ever grow, so the
    // tables at an entry are the first rows of the final ones, as many as
    // the orders committed by then say.
    server::Transaction tx(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    const server::ShopSnapshot last = server::read_shop(c);
    // For each log entry, the number of orders committed up to and including it. A log of a push
    // and then two orders would give 0, 1, 2.
    const server::Result orders = c.exec(
        "SELECT seq, (SELECT count(*) FROM log o WHERE o.operation = 'order' AND o.seq <= l.seq) "
        "FROM log l ORDER BY seq");
    tx.commit();
    ASSERT_EQ(last.tables[3].ids.size(), static_cast<std::size_t>(first_orders + written));
    // Indexed by seq, hence one more than the last. A seq without a log entry keeps -1, which the
    // check on taken below turns into a failure.
    std::vector<std::int64_t> orders_by(static_cast<std::size_t>(last.seq) + 1, -1);
    for (int i = 0; i < orders.rows(); ++i)
        orders_by[static_cast<std::size_t>(orders.number(i, 0))] = orders.number(i, 1);
    std::size_t during = 0;
    const std::size_t zakaz = 3, lines = 5, details = 7;
    for (const server::ShopSnapshot& s : seen) {
        ASSERT_GE(s.seq, 1);
        ASSERT_LE(s.seq, last.seq);
        const std::int64_t taken = orders_by[static_cast<std::size_t>(s.seq)];
        ASSERT_GE(taken, 0) << s.seq;
        // Counts only the shops caught strictly between the writer's first and last order.
        if (taken > 0 && taken < written) ++during;
        const auto n = static_cast<std::size_t>(first_orders + taken);
        // The first orders have two lines each and the writer's one: after 10 of them there are
        // 3010 orders and 6000 + 10 = 6010 lines.
        const std::size_t n_lines = std::size_t{2} * first_orders + static_cast<std::size_t>(taken);
        EXPECT_EQ(s.tables[zakaz].ids.size(), n) << "seq " << s.seq;
        EXPECT_EQ(s.tables[lines].ids.size(), n_lines) << "seq " << s.seq;
        for (const std::size_t k : {zakaz, lines, details}) {
            const std::size_t size = server::tables()[k].record_size;
            const std::size_t rows = s.tables[k].ids.size();
            ASSERT_LE(rows, last.tables[k].ids.size());
            // Writer's orders are appended and nothing earlier changes, so an older table must
            // equal the start of the final one, byte for byte. A torn read would show here even if
            // its row count were right.
            EXPECT_EQ(s.tables[k].bytes, last.tables[k].bytes.substr(0, rows * size))
                << "table " << k << " at seq " << s.seq;
        }
        // The details: none before the writer's first change, then one per
        // order.
        EXPECT_TRUE(s.tables[details].ids.empty() || s.tables[details].ids.size() == n)
            << "seq " << s.seq;
    }
    // Without this the test could pass having read only before or after the commits, and so prove
    // nothing about reading during them.
    EXPECT_GE(during, 2u) << "too few shops read while the writer committed";
    // The part size is not tied to a connection, so the small one would carry over to later tests
    // in this process.
    server::set_part_blocks(512);
}

}  // namespace
