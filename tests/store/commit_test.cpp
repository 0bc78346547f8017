// Durable acceptance of orders and goods, the journal that makes commits of
// several files whole, what a start finishes after a crash, and the lock of
// the data directory.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>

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
