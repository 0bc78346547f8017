// Loading, saving, growing and shrinking the six tables.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "tests/store/store_fixture.h"
#include "tests/support/records.h"

namespace {

namespace fs = std::filesystem;
using namespace store_test;

using TablesTest = StoreTest;

// Reads delivery_time from each record in table order. fill_vehicles puts the id there, so
// comparing the result with a list checks both which records are left and their order.
std::vector<std::int32_t> vehicle_ids() {
    std::vector<std::int32_t> ids;
    for (const store::mashine& m : store::mashines) ids.push_back(m.delivery_time);
    return ids;
}

// Appends to whatever the table already holds and clears nothing, so a test that fills inside a
// loop has to call store::release_all first. Id 7 becomes a record named "car7" with delivery_time
// 7.
void fill_vehicles(std::initializer_list<std::int32_t> ids) {
    for (std::int32_t id : ids) {
        store::append(
            store::mashines,
            testing_support::make_vehicle(
                {.name = "car" + std::to_string(id), .delivery_time = id, .reserved = -1}));
    }
}

TEST_F(TablesTest, RecordCountIsFileSizeOverRecordSizeAndSaveWritesWholeRecords) {
    struct Case {
        std::size_t file_size;
        std::uint32_t count;
    };
    // A tovar record takes 108 bytes, and the division rounds down. 250 bytes give 2 records with
    // 34 bytes over, and 1187 bytes give 10 with 107 over. An empty file is a valid table of no
    // records, so its load must also return 1.
    const Case cases[] = {{0, 0}, {107, 0}, {108, 1}, {216, 2}, {250, 2}, {1080 + 107, 10}};
    // The fixed seed makes the generator deliver the same sequence on every run, so a failure can
    // be repeated.
    std::mt19937 rng(1);
    for (const Case& c : cases) {
        const std::string bytes = random_bytes(rng, c.file_size);
        write_bytes("tovar.dat", bytes);
        ASSERT_EQ(store::load_table(store::tovars), 1);
        EXPECT_EQ(store::tovar_count(), c.count) << c.file_size;
        ASSERT_EQ(store::save_table(store::tovars), 1);
        // The bytes after the last whole record are not carried into memory, so the save shortens
        // the file: 250 bytes on disk become 216. A file shorter than one record becomes empty.
        EXPECT_EQ(read_bytes("tovar.dat"), bytes.substr(0, c.count * sizeof(store::tovar)))
            << c.file_size;
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(temporaries_in(dir()).empty());
}

// Random bytes stand for every field, the bytes after text terminators and the
// fields that are never read included.
TEST_F(TablesTest, LoadAndSaveKeepEveryByteOfAllTables) {
    std::mt19937 rng(2);
    std::vector<std::string> whole;
    std::size_t orders = 0;
    for_each_table([&](auto& table) {
        const std::size_t size = sizeof(*table.data());
        // Gives 3 to 22 records, so no table in this round trip starts out empty except by way of
        // the override for dostavka.dat below.
        std::size_t n = 3 + rng() % 20;
        // The details are one per order.
        if (table.file_name() == std::string("zakaz.dat")) orders = n;
        // This relies on for_each_table visiting zakaz.dat before dostavka.dat. In the other
        // order, orders would still be 0 here and the details would not match the orders in
        // number.
        if (table.file_name() == std::string("dostavka.dat")) n = orders;
        // Adds 0 to size - 1 stray bytes after the whole records, too few to make another one. The
        // expected content kept in whole leaves them out.
        const std::string bytes = random_bytes(rng, n * size + rng() % size);
        write_bytes(table.file_name(), bytes);
        whole.push_back(bytes.substr(0, n * size));
    });
    store::load_all();
    std::size_t i = 0;
    // The expected contents are found by position alone, so this pass has to visit the tables in
    // the same order as the pass that filled whole.
    for_each_table(
        [&](auto& table) { EXPECT_EQ(table_bytes(table), whole[i++]) << table.file_name(); });
    store::save_all();
    // The same positions now index data_files, which must therefore list the files in the visiting
    // order of for_each_table.
    for (i = 0; i < data_files.size(); ++i)
        EXPECT_EQ(read_bytes(data_files[i]), whole[i]) << data_files[i];
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(temporaries_in(dir()).empty());
}

TEST_F(TablesTest, MissingFileLeavesItsTableWhileTheOthersLoad) {
    for (const std::string& f : data_files) {
        // Every file gets the same 37440 bytes. That is an exact multiple of the 156-byte zakaz
        // (240 records) and the 120-byte zakaz_tovar (312 records), while the other record sizes
        // checked below leave a remainder: 37440 / 108 gives 346 with 72 bytes over.
        if (f != "mashine.dat") write_bytes(f, std::string(std::size_t{2} * 156 * 120, 'x'));
    }
    // The vehicles are put in before the load, so that their survival shows that a file which
    // cannot be opened does not empty its table.
    fill_vehicles({7, 8});
    store::load_all();
    EXPECT_EQ(messages, std::vector<std::string>{"не могу открыть файл mashine.dat"});
    EXPECT_EQ(vehicle_ids(), (std::vector<std::int32_t>{7, 8}));
    EXPECT_EQ(store::tovar_count(), 2 * 156 * 120 / 108u);
    EXPECT_EQ(store::pizzeria_count(), 2 * 156 * 120 / 136u);
    EXPECT_EQ(store::zakaz_count(), 2 * 120u);
    EXPECT_EQ(store::product_count(), 2 * 156 * 120 / 76u);
    EXPECT_EQ(store::zakaz_tovar_count(), 2 * 156u);

    // The first save creates the missing file.
    store::save_all();
    EXPECT_EQ(read_bytes("mashine.dat"), table_bytes(store::mashines));
}

TEST_F(TablesTest, LoadAfterUnsavedChangesRestoresTablesThatHaveFiles) {
    std::mt19937 rng(3);
    for_each_table([&](auto& table) {
        const std::size_t size = sizeof(*table.data());
        // Four whole records without stray bytes, so that a freshly loaded table can be compared
        // with its complete file further down.
        write_bytes(table.file_name(), random_bytes(rng, 4 * size));
    });
    ::unlink("zakaz.dat");
    ::unlink("product.dat");
    store::load_all();
    // The first load already reports the two files just unlinked. Those messages are dropped so
    // that the later check sees the second load alone.
    messages.clear();
    // Nothing is saved in this test, so these bytes are what the second load must bring back.
    const std::string tovar_file = read_bytes("tovar.dat");
    const std::string pizzeria_file = read_bytes("pizzeria.dat");
    const std::string mashine_file = read_bytes("mashine.dat");
    const std::string line_file = read_bytes("zakaz_tovar.dat");

    // Unsaved changes of every kind.
    store::tovars.edit_record(1).price = 12345;
    store::append(store::pizzerias, store::zeroed<store::pizzeria>());
    store::remove_at(store::mashines, 0);
    store::remove_where(store::zakaz_tovars, [](const store::zakaz_tovar&) { return true; });
    store::zakaz order = store::zeroed<store::zakaz>();
    codec::set_text(order.customer, "Ivanov");
    store::append(store::zakazs, order);
    store::append(store::products, store::zeroed<store::product>());
    // These two tables have no file to return to, so their state just before the second load is
    // the expected one. The snapshots have to be taken after the last change.
    const std::string unsaved_orders = table_bytes(store::zakazs);
    const std::string unsaved_products = table_bytes(store::products);

    // One call does both things: it throws away the changes of tables whose files can be read and
    // leaves the changes of the other two in place.
    store::load_all();
    EXPECT_EQ(messages, (std::vector<std::string>{"не могу открыть файл zakaz.dat",
                                                  "не могу открыть файл product.dat"}));
    EXPECT_EQ(table_bytes(store::tovars), tovar_file);
    EXPECT_EQ(table_bytes(store::pizzerias), pizzeria_file);
    EXPECT_EQ(table_bytes(store::mashines), mashine_file);
    EXPECT_EQ(table_bytes(store::zakaz_tovars), line_file);
    EXPECT_EQ(table_bytes(store::zakazs), unsaved_orders);
    EXPECT_EQ(table_bytes(store::products), unsaved_products);
}

TEST_F(TablesTest, MessagesComeInTheFixedOrder) {
    // No data file has been written, yet six messages are expected while a refused save_all below
    // gives eight: the absence of klient.dat and dostavka.dat is not reported on loading.
    store::load_all();
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "не могу открыть файл tovar.dat", "не могу открыть файл pizzeria.dat",
                  "не могу открыть файл mashine.dat", "не могу открыть файл zakaz.dat",
                  "не могу открыть файл product.dat", "не могу открыть файл zakaz_tovar.dat"}));
}

// A write-protected file is not replaced, even by root, who could write it.
TEST_F(TablesTest, ReadOnlyFilesAreRefusedWithTheSaveMessageAndKept) {
    for (const std::string& f : data_files) {
        // Each file holds its own text, unlike anything in the tables, so a file that was
        // rewritten or swapped with another would show in the last check.
        write_bytes(f, std::string("old content of ") + f);
        ASSERT_EQ(::chmod(f.c_str(), 0444), 0);
    }
    fill_vehicles({1, 2, 3});
    store::append(store::tovars, store::zeroed<store::tovar>());
    EXPECT_EQ(store::save_table(store::mashines), -1);
    EXPECT_EQ(messages, std::vector<std::string>{"не могу открыть mashine.dat для записи"});
    messages.clear();
    // A refusal does not stop the run: save_all goes on to the next table, which is why one
    // message per file is expected, in table order.
    store::save_all();
    EXPECT_EQ(
        messages,
        (std::vector<std::string>{
            "не могу открыть tovar.dat для записи", "не могу открыть pizzeria.dat для записи",
            "не могу открыть mashine.dat для записи", "не могу открыть zakaz.dat для записи",
            "не могу открыть product.dat для записи", "не могу открыть zakaz_tovar.dat для записи",
            "не могу открыть klient.dat для записи", "не могу открыть dostavka.dat для записи"}));
    for (const std::string& f : data_files)
        EXPECT_EQ(read_bytes(f), std::string("old content of ") + f);
    EXPECT_TRUE(temporaries_in(dir()).empty());
}

TEST_F(TablesTest, SaveKeepsPermissionsAndGivesNewFilesTheUsualOnes) {
    // The file has to exist with an unusual mode before the save. A save puts a new file in place
    // of the old one, so the mode would be lost if it were not carried over.
    write_bytes("mashine.dat", "");
    ASSERT_EQ(::chmod("mashine.dat", 0640), 0);
    fill_vehicles({1});
    ASSERT_EQ(store::save_table(store::mashines), 1);
    ASSERT_EQ(store::save_table(store::tovars), 1);  // a new file
    struct stat kept {
    }, made{};
    ASSERT_EQ(::stat("mashine.dat", &kept), 0);
    ASSERT_EQ(::stat("tovar.dat", &made), 0);
    // The mask 07777 drops the file type bits of st_mode and leaves the permission bits with
    // set-user, set-group and sticky.
    EXPECT_EQ(kept.st_mode & 07777, 0640u);
    // umask can be read only by setting it, so it is set to 0 and put back at once. A file created
    // between the two calls would get wider permissions than usual.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022, for example, the new file must have mode 0644.
    EXPECT_EQ(made.st_mode & 07777, 0666u & ~mask);
    EXPECT_EQ(read_bytes("mashine.dat"), table_bytes(store::mashines));
}

TEST_F(TablesTest, SaveThroughASymbolicLinkReplacesTheTargetAndKeepsTheLink) {
    fs::create_directory("real");
    write_bytes("real/vehicles", "old");
    ASSERT_EQ(::chmod("real/vehicles", 0600), 0);
    // The target is a relative path, which the system resolves from the directory of the link,
    // here the working directory.
    ASSERT_EQ(::symlink("real/vehicles", "mashine.dat"), 0);
    fill_vehicles({4, 5});
    ASSERT_EQ(store::save_table(store::mashines), 1);

    // Renaming a new file over the path as given would turn the link into a plain file and leave
    // the old target stale. The checks that follow cover the link, its text, the target's content
    // and its mode.
    EXPECT_TRUE(fs::is_symlink("mashine.dat"));
    EXPECT_EQ(fs::read_symlink("mashine.dat"), "real/vehicles");
    EXPECT_EQ(read_bytes("real/vehicles"), table_bytes(store::mashines));
    EXPECT_EQ(fs::status("real/vehicles").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    // A temporary file could be left beside the link or beside the target, so both directories are
    // searched.
    EXPECT_TRUE(temporaries_in(dir()).empty());
    for (const auto& e : fs::directory_iterator("real")) {
        EXPECT_EQ(e.path().filename(), "vehicles");  // no temporary file left there
    }

    // A dangling link gets its target created, like any missing file.
    ASSERT_EQ(::symlink("real/orders", "zakaz.dat"), 0);
    ASSERT_EQ(store::save_table(store::zakazs), 1);
    EXPECT_TRUE(fs::is_symlink("zakaz.dat"));
    EXPECT_TRUE(fs::is_regular_file("real/orders"));
}

TEST_F(TablesTest, LoopOfLinksIsRefused) {
    // The two links point at each other, so following either one never reaches a file and the
    // system gives up with an error.
    ASSERT_EQ(::symlink("mashine.dat", "mashine.dat.b"), 0);
    ASSERT_EQ(::symlink("mashine.dat.b", "mashine.dat"), 0);
    fill_vehicles({1});
    EXPECT_EQ(store::save_table(store::mashines), -1);
    EXPECT_EQ(store::load_table(store::mashines), -1);
    EXPECT_EQ(messages, (std::vector<std::string>{"не могу открыть mashine.dat для записи",
                                                  "не могу открыть файл mashine.dat"}));
    // A refused save must leave the link itself alone, and a refused load must leave the vehicle
    // in memory.
    EXPECT_TRUE(fs::is_symlink("mashine.dat"));
    EXPECT_EQ(vehicle_ids(), std::vector<std::int32_t>{1});
}

// Something that is not a plain file is neither read (a pipe would block the
// program) nor replaced.
TEST_F(TablesTest, NonRegularFilesAreNeitherLoadedNorReplaced) {
    struct Case {
        const char* kind;
        // Creates mashine.dat as the kind under test and returns 0 on success, as the system calls
        // inside do.
        int (*make)();
    };
    // The device is reached through a link to /dev/null, since making a device node takes special
    // rights. It also shows that the kind of the link's target is what counts.
    const Case cases[] = {
        {"directory", [] { return ::mkdir("mashine.dat", 0755); }},
        {"pipe", [] { return ::mkfifo("mashine.dat", 0644); }},
        {"device", [] { return ::symlink("/dev/null", "mashine.dat"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Without this the second round would start with the vehicles of the first and end up with
        // {1, 2, 1, 2}.
        store::release_all();
        messages.clear();
        std::error_code ec;
        // Removes what the round before made: an empty directory, a pipe, or the link without
        // touching /dev/null. In the first round there is nothing to remove, which is no error.
        fs::remove("mashine.dat", ec);
        ASSERT_EQ(c.make(), 0);
        fill_vehicles({1, 2});
        EXPECT_EQ(store::save_table(store::mashines), -1);
        EXPECT_EQ(store::load_table(store::mashines), -1);
        EXPECT_EQ(vehicle_ids(), (std::vector<std::int32_t>{1, 2}));
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0], "не могу открыть mashine.dat для записи");
        EXPECT_EQ(messages[1], "не могу открыть файл mashine.dat");
        // is_regular_file follows links, so this would fail if the object, or the link to the
        // device, had been replaced by a saved table.
        EXPECT_FALSE(fs::is_regular_file("mashine.dat"));
        EXPECT_TRUE(temporaries_in(dir()).empty());
    }
}

// A file that reports more bytes than it delivers (a kernel attribute file
// says 4096 and holds a few): the short read is noticed and nothing is lost.
TEST_F(TablesTest, ShortReadKeepsTheTableAndTheFile) {
    std::string source;
    for (const char* p : {"/sys/devices/system/cpu/online",
                          "/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state"}) {
        // The reported size must be at least one tovar record of 108 bytes, otherwise the load
        // would expect no records and could not come up short. A report of 4096 bytes promises 37
        // records, which the few bytes delivered cannot fill.
        struct stat st {};
        if (::stat(p, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 108 &&
            read_bytes(p).size() < static_cast<std::size_t>(st.st_size)) {
            source = p;
            break;
        }
    }
    // Which of these files exist, and what size they report, depends on the kernel and the
    // surroundings, so finding none skips the test and does not fail it.
    if (source.empty()) GTEST_SKIP() << "no file that is shorter than it says";
    ASSERT_EQ(::symlink(source.c_str(), "tovar.dat"), 0);
    // The table gets a record first, so that an unchanged table can be told from one that the
    // failed load has emptied.
    store::append(store::tovars, store::zeroed<store::tovar>());
    const std::string before = table_bytes(store::tovars);

    EXPECT_EQ(store::load_table(store::tovars), -1);
    EXPECT_EQ(table_bytes(store::tovars), before);
    EXPECT_EQ(messages,
              std::vector<std::string>{"ошибка чтения файла tovar.dat, таблица осталась прежней"});
}

// A table whose file could not be read is not saved over that file: the
// records on disk never reached memory.
TEST_F(TablesTest, HugeSparseFilesAreRefusedAndNotOverwritten) {
    struct Case {
        const char* file;
        off_t size;
    };
    // The first size is 2^32 and the last 2^36 bytes; cut down to 32 bits both would become 0 and
    // look like empty files. The middle one exceeds the limit by a single 120-byte order line.
    const Case cases[] = {
        {"tovar.dat", off_t{4} << 30},
        {"zakaz_tovar.dat", static_cast<off_t>(store::max_table_bytes + 120)},
        {"mashine.dat", off_t{1} << 36},
    };
    for (const Case& c : cases) {
        const int fd = ::open(c.file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Extending a file this way writes no data, so on a file system with sparse files the
        // gigabytes take almost no space.
        ASSERT_EQ(::ftruncate(fd, c.size), 0) << c.file;
        ::close(fd);
    }
    // One good file among the refused ones shows that load_all carries on: its single 136-byte
    // record must arrive.
    write_bytes("pizzeria.dat", std::string(136, 'p'));
    store::append(store::tovars, store::zeroed<store::tovar>());
    fill_vehicles({9});
    const std::string tovars_before = table_bytes(store::tovars);

    store::load_all();
    // Too large and missing are told apart here. The difference matters for the save below, which
    // holds back the tables of the refused files but creates the missing zakaz.dat and
    // product.dat.
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "файл tovar.dat слишком велик (больше 1024 МБ), таблица осталась прежней",
                  "файл mashine.dat слишком велик (больше 1024 МБ), таблица осталась прежней",
                  "не могу открыть файл zakaz.dat", "не могу открыть файл product.dat",
                  // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one message in two
                  "файл zakaz_tovar.dat слишком велик (больше 1024 МБ), таблица осталась "
                  "прежней"}));
    EXPECT_EQ(table_bytes(store::tovars), tovars_before);
    EXPECT_EQ(vehicle_ids(), std::vector<std::int32_t>{9});
    EXPECT_EQ(store::zakaz_tovar_count(), 0u);
    EXPECT_EQ(store::pizzeria_count(), 1u);

    messages.clear();
    store::save_all();
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "tovar.dat не сохранён: файл не был загружен, на диске он остался прежним",
                  "mashine.dat не сохранён: файл не был загружен, на диске он остался прежним",
                  "zakaz_tovar.dat не сохранён: файл не был загружен, на диске он остался "
                  "прежним"}));
    // Comparing sizes is enough to notice an overwrite, since the tables in memory hold one record
    // or none, and it spares reading gigabytes.
    for (const Case& c : cases)
        EXPECT_EQ(fs::file_size(c.file), static_cast<std::uintmax_t>(c.size));
    EXPECT_EQ(read_bytes("pizzeria.dat"), std::string(136, 'p'));
    EXPECT_TRUE(fs::exists("zakaz.dat"));

    // Once the file is gone, or loads, the table saves again.
    ::unlink("tovar.dat");
    write_bytes("mashine.dat", "");
    messages.clear();
    // The load still fails, now because the file is missing. That lifts the block all the same,
    // since there are no longer any records on disk to lose, and the save two lines down succeeds.
    EXPECT_EQ(store::load_table(store::tovars), -1);
    // The empty file loads as a table of no records, so vehicle 9 is gone from memory after this.
    EXPECT_EQ(store::load_table(store::mashines), 1);
    EXPECT_EQ(store::save_table(store::tovars), 1);
    EXPECT_EQ(store::save_table(store::mashines), 1);
    EXPECT_EQ(messages, std::vector<std::string>{"не могу открыть файл tovar.dat"});
    EXPECT_EQ(read_bytes("tovar.dat"), tovars_before);
}

// The steps of a replacement, for the failures that a test cannot bring
// about through save_table: a rename that fails, and a replacement given up
// half-way.
TEST_F(TablesTest, FailedOrAbandonedReplacementLeavesNoTemporaryFile) {
    write_bytes("mashine.dat", "old");
    {
        // The inner block ends the life of r without a call to finish, so it is the destructor
        // that has to remove the temporary file.
        store::FileReplacement r;
        ASSERT_TRUE(r.start("mashine.dat", "new", 3));
        // start writes the new bytes to a temporary file and leaves the real one as it was.
        // Without this check the test would also pass if no temporary file were ever made.
        EXPECT_EQ(temporaries_in(dir()).size(), 1u);
    }
    EXPECT_TRUE(temporaries_in(dir()).empty());
    EXPECT_EQ(read_bytes("mashine.dat"), "old");

    store::FileReplacement r;
    ASSERT_TRUE(r.start("mashine.dat", "new", 3));
    // The file turns into a directory that holds something: rename fails.
    ASSERT_EQ(::unlink("mashine.dat"), 0);
    ASSERT_EQ(::mkdir("mashine.dat", 0755), 0);
    write_bytes("mashine.dat/inside", "x");
    // r is still alive when the directory is searched below, so finish itself must clean up after
    // the failed rename, without waiting for the destructor.
    const store::IoResult result = r.finish();
    EXPECT_EQ(result.status, store::IoStatus::write_failed);
    EXPECT_NE(result.error, 0);
    EXPECT_TRUE(temporaries_in(dir()).empty());
    EXPECT_EQ(read_bytes("mashine.dat/inside"), "x");
}

TEST_F(TablesTest, RemoveAtOutsideTheTableChangesNothing) {
    // The positions lie just before the first record, just past the last of the four, and at both
    // ends of the 32-bit range, where careless arithmetic on the position would overflow.
    for (std::int32_t pos : {-1, 4, INT32_MIN, INT32_MAX}) {
        store::release_all();
        fill_vehicles({10, 11, 12, 13});
        store::remove_at(store::mashines, pos);
        EXPECT_EQ(vehicle_ids(), (std::vector<std::int32_t>{10, 11, 12, 13})) << pos;
    }
    store::remove_at(store::mashines, 1);
    EXPECT_EQ(vehicle_ids(), (std::vector<std::int32_t>{10, 12, 13}));
    // Three records are left by now, so position 2 is the last one and nothing has to move down.
    store::remove_at(store::mashines, 2);
    EXPECT_EQ(vehicle_ids(), (std::vector<std::int32_t>{10, 12}));
    store::remove_at(store::mashines, 0);
    EXPECT_EQ(vehicle_ids(), (std::vector<std::int32_t>{12}));
    store::remove_at(store::mashines, 0);
    EXPECT_EQ(store::mashine_count(), 0u);
    // On an empty table even position 0 lies outside, and the call must do nothing.
    store::remove_at(store::mashines, 0);
    EXPECT_EQ(store::mashine_count(), 0u);
}

TEST_F(TablesTest, RemoveWhereKeepsTheOthersInOrder) {
    struct Case {
        const char* what;
        bool (*test)(const store::mashine&);
        // The ids expected to stay, in their original order.
        std::vector<std::int32_t> left;
    };
    const Case cases[] = {
        {"none", [](const store::mashine&) { return false; }, {1, 2, 3, 4, 5}},
        {"all", [](const store::mashine&) { return true; }, {}},
        {"even", [](const store::mashine& m) { return m.delivery_time % 2 == 0; }, {1, 3, 5}},
    };
    for (const Case& c : cases) {
        store::release_all();
        fill_vehicles({1, 2, 3, 4, 5});
        store::remove_where(store::mashines, c.test);
        EXPECT_EQ(vehicle_ids(), c.left) << c.what;

        // The same removal with a change of every record that stays: each
        // is changed once, at its new place.
        store::release_all();
        fill_vehicles({1, 2, 3, 4, 5});
        int changed = 0;
        // The amount added grows with each call, so the result shows how often and in which order
        // the records were visited. For "even" the kept 1, 3, 5 become 11, 23, 35; a second visit
        // or a swapped order would give other numbers.
        store::remove_where_keeping(store::mashines, c.test, [&](store::mashine& m) {
            m.delivery_time += 10 * (++changed);
        });
        std::vector<std::int32_t> expected;
        for (std::size_t i = 0; i < c.left.size(); ++i) {
            expected.push_back(c.left[i] + 10 * static_cast<std::int32_t>(i + 1));
        }
        EXPECT_EQ(vehicle_ids(), expected) << c.what;
        // The vehicles were appended and changed but not saved, so the table must not claim to
        // equal its file, even in the case where no record is removed.
        EXPECT_FALSE(store::mashines.file_matches()) << c.what;
    }
}

TEST_F(TablesTest, AppendAddsACopyAtTheEnd) {
    std::mt19937 rng(4);
    store::zakaz_tovar line;
    const std::string bytes = random_bytes(rng, sizeof line);
    // Copying raw bytes into the record fills its unused parts as well, so the comparison covers
    // the whole record and not just the fields with a meaning.
    std::memcpy(&line, bytes.data(), sizeof line);
    store::append(store::zakaz_tovars, line);
    EXPECT_EQ(store::zakaz_tovar_count(), 1u);
    EXPECT_EQ(table_bytes(store::zakaz_tovars), bytes);

    // A record of the table itself, while the table grows.
    for (int i = 0; i < 40; ++i) store::append(store::zakaz_tovars, store::zakaz_tovars[0]);
    EXPECT_EQ(store::zakaz_tovar_count(), 41u);
    for (const store::zakaz_tovar& l : store::zakaz_tovars) {
        EXPECT_EQ(std::memcmp(&l, bytes.data(), sizeof l), 0);
    }
}

}  // namespace

// A large table's records are the table's own once loaded: a change in
// memory never reaches the file before a save; the file written over in
// place, shorter (the records it no longer holds are not lost, nor does
// reading them end the program) or as long with other records, or a new file
// put in its place (as a save does) never reaches the records; the first
// appends find room without moving the table, and a torn last record stays
// out of it.
TEST_F(TablesTest, ALargeTableIsTheTablesOwnWhateverHappensToItsFile) {
    std::mt19937 rng(17);
    const std::size_t size = sizeof(store::zakaz_tovar);
    // 20 MiB, which is read in parts at once.
    const std::size_t n = (std::size_t{20} << 20) / size;
    const std::string bytes = random_bytes(rng, n * size + 5);  // and a torn record
    write_bytes("zakaz_tovar.dat", bytes);
    ASSERT_EQ(store::load_table(store::zakaz_tovars), 1);
    ASSERT_EQ(store::zakaz_tovar_count(), n);
    EXPECT_EQ(table_bytes(store::zakaz_tovars), bytes.substr(0, n * size));
    // The file has 5 bytes that the table lacks, so the two differ although nothing has been
    // changed since the load.
    EXPECT_FALSE(store::zakaz_tovars.file_matches());

    // The first and the last record are changed, leaving all those between as loaded, which the
    // comparison after the rename makes use of.
    store::zakaz_tovars.edit_record(0).count = 12345;
    store::zakaz_tovars.edit_record(n - 1).zakaz = -7;
    EXPECT_EQ(read_bytes("zakaz_tovar.dat"), bytes);

    // Written over in place, as `cp small.dat zakaz_tovar.dat` does: first
    // shorter, then as long with other bytes.
    const std::string kept = table_bytes(store::zakaz_tovars);
    write_bytes("zakaz_tovar.dat", random_bytes(rng, size + 3));
    EXPECT_EQ(table_bytes(store::zakaz_tovars), kept);
    write_bytes("zakaz_tovar.dat", random_bytes(rng, bytes.size()));
    EXPECT_EQ(table_bytes(store::zakaz_tovars), kept);

    const store::zakaz_tovar* before = store::zakaz_tovars.data();
    // A copy, not a reference, so that this part tests the spare room alone and not an argument
    // inside the table.
    const store::zakaz_tovar line = store::zakaz_tovars[1];
    for (int k = 0; k < 1000; ++k) store::append(store::zakaz_tovars, line);
    // An unchanged address shows that 1000 more records, 120000 bytes, fitted into room set aside
    // by the load.
    EXPECT_EQ(store::zakaz_tovars.data(), before);
    EXPECT_EQ(store::zakaz_tovars[n].count, line.count);

    // Another file renamed over it: the records in memory stay, the ones
    // never changed too.
    write_bytes("other.dat", random_bytes(rng, size));
    ASSERT_EQ(std::rename("other.dat", "zakaz_tovar.dat"), 0);
    EXPECT_EQ(store::zakaz_tovars[0].count, 12345);
    EXPECT_EQ(store::zakaz_tovars[n - 1].zakaz, -7);
    // Starts one record in and takes n - 2 records, which skips the two edited ones and the 1000
    // appended. What is left must still equal the bytes first loaded.
    EXPECT_EQ(table_bytes(store::zakaz_tovars).substr(size, (n - 2) * size),
              bytes.substr(size, (n - 2) * size));

    // The file now on disk holds a single foreign record. The save must write the whole table from
    // memory regardless, the appended records included.
    ASSERT_EQ(store::save_table(store::zakaz_tovars), 1);
    const std::string saved = read_bytes("zakaz_tovar.dat");
    ASSERT_EQ(saved.size(), (n + 1000) * size);
    EXPECT_EQ(saved, table_bytes(store::zakaz_tovars));
    // Makes memory differ from the file, so that the load after it has something to restore.
    store::remove_at(store::zakaz_tovars, 0);
    ASSERT_EQ(store::load_table(store::zakaz_tovars), 1);
    EXPECT_EQ(table_bytes(store::zakaz_tovars), saved);
    EXPECT_TRUE(messages.empty());
}

namespace {

using store_test::StoreTest;

// Tables large enough to be worked on in parts at once (several MB), each
// record telling its place: removals from them give what removals from a
// plain array give, wherever the removed records lie against the parts'
// bounds, and however many there are.
class LargeRemovalTest : public StoreTest {
protected:
    static constexpr std::size_t lines = 300000;  // 36 MB of order lines

    // tovar holds the original place and is unique, so a lost, doubled or misplaced record shows.
    // zakaz repeats every 1000 lines, which spreads the 300 lines of one order over the whole
    // table. The name keeps its last byte zero as a terminator.
    static store::zakaz_tovar line_at(std::size_t i) {
        auto l = store::zeroed<store::zakaz_tovar>();
        l.zakaz = static_cast<std::int32_t>(i % 1000);
        l.tovar = static_cast<std::int32_t>(i);
        std::memset(l.item.name, static_cast<int>('a' + i % 26), sizeof l.item.name - 1);
        return l;
    }
    static std::vector<store::zakaz_tovar> plain_lines() {
        std::vector<store::zakaz_tovar> v;
        v.reserve(lines);
        for (std::size_t i = 0; i < lines; ++i) v.push_back(line_at(i));
        return v;
    }
    static void fill_lines(const std::vector<store::zakaz_tovar>& v) {
        store::replace_records(store::zakaz_tovars, std::span<const store::zakaz_tovar>(v));
    }
    // Compares raw bytes after the counts. The test for an empty list keeps memcmp from being
    // called with pointers that may be null, as in the case where all records are removed.
    static bool lines_are(const std::vector<store::zakaz_tovar>& v) {
        return store::zakaz_tovar_count() == v.size() &&
               (v.empty() ||
                std::memcmp(store::zakaz_tovars.data(), v.data(), v.size() * sizeof v[0]) == 0);
    }
};

TEST_F(LargeRemovalTest, SplitRemovalsGiveWhatOnePassGives) {
    // With a single part the cases below would pass without trying the split at all, so the test
    // stops here instead.
    ASSERT_GT(store::parts_for(lines * sizeof(store::zakaz_tovar)), 1u)
        << "the table is too small to be worked on in parts here";
    struct Case {
        const char* what;
        std::function<bool(const store::zakaz_tovar&)> removed;
    };
    // With 75000 lines to a quarter, the case "around each bound" removes 74998 to 75002 at the
    // first bound and the like at the others, along with the first three and last two lines of the
    // table.
    const std::size_t quarter = lines / 4;
    const Case cases[] = {
        {"none", [](const store::zakaz_tovar&) { return false; }},
        {"the first", [](const store::zakaz_tovar& l) { return l.tovar == 0; }},
        {"the last",
         [](const store::zakaz_tovar& l) {
             return static_cast<std::size_t>(l.tovar) == lines - 1;
         }},
        {"around each bound",
         [=](const store::zakaz_tovar& l) {
             const auto i = static_cast<std::size_t>(l.tovar);
             return i % quarter <= 2 || i % quarter >= quarter - 2;
         }},
        {"a few in every part", [](const store::zakaz_tovar& l) { return l.tovar % 50000 == 7; }},
        {"one order's lines", [](const store::zakaz_tovar& l) { return l.zakaz == 3; }},
        {"too many to move ahead", [](const store::zakaz_tovar& l) { return l.tovar % 3 == 0; }},
        {"all", [](const store::zakaz_tovar&) { return true; }},
    };
    const std::vector<store::zakaz_tovar> original = plain_lines();
    for (const Case& c : cases) {
        fill_lines(original);
        std::vector<store::zakaz_tovar> expected;
        for (const store::zakaz_tovar& l : original) {
            if (c.removed(l)) continue;
            expected.push_back(l);
            // The size after the push is the new place plus one, the same number that the callback
            // below works out from the address.
            expected.back().count = static_cast<std::int32_t>(expected.size());
        }
        // Every record kept is changed once, at its new place.
        store::remove_where_keeping(store::zakaz_tovars, c.removed, [](store::zakaz_tovar& l) {
            l.count = static_cast<std::int32_t>(&l - store::zakaz_tovars.data()) + 1;
        });
        EXPECT_TRUE(lines_are(expected))
            << c.what << ": " << store::zakaz_tovar_count() << " of " << expected.size();
    }

    // One record out, the others one place down.
    for (const std::size_t k : {std::size_t{0}, quarter - 1, quarter, quarter + 1, 2 * quarter,
                                lines / 3, lines - 2, lines - 1}) {
        fill_lines(original);
        std::vector<store::zakaz_tovar> expected = original;
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(k));
        store::remove_at(store::zakaz_tovars, static_cast<std::int32_t>(k));
        EXPECT_TRUE(lines_are(expected)) << "remove_at " << k;
    }
}

// An order removed from a large shop takes its lines and its details with
// it, the later lines following their orders down.
TEST_F(LargeRemovalTest, AnOrderOfALargeShopGoesWithItsLinesAndDetails) {
    constexpr std::size_t orders = 100000;
    std::vector<store::zakaz> zs(orders, store::zeroed<store::zakaz>());
    std::vector<store::dostavka> ds(orders, store::no_details());
    for (std::size_t i = 0; i < orders; ++i) {
        zs[i].price = static_cast<std::uint32_t>(i);
        ds[i].klient = static_cast<std::int32_t>(i);
    }
    std::vector<store::zakaz_tovar> ls = plain_lines();
    for (std::size_t i = 0; i < ls.size(); ++i) ls[i].zakaz = static_cast<std::int32_t>(i / 3);
    // The last line moves from order 99999 to order 5, which now has four lines, one of them far
    // from the rest. A removal that assumed an order's lines lie together would miss it.
    ls[lines - 1].zakaz = 5;  // out of turn
    store::replace_records(store::zakazs, std::span<const store::zakaz>(zs));
    store::replace_records(store::dostavkas, std::span<const store::dostavka>(ds));
    fill_lines(ls);
    const std::int32_t k = 5;
    ASSERT_TRUE(store::remove_order(k));
    ASSERT_EQ(store::zakaz_count(), orders - 1);
    ASSERT_EQ(store::dostavka_count(), orders - 1);
    ASSERT_EQ(store::zakaz_tovar_count(), lines - 4);
    for (std::size_t i = 0; i < orders - 1; ++i) {
        // Price and klient hold the original place. Orders before the fifth position stay where
        // they were, and place 5 now holds what was order 6.
        const std::size_t was = i < static_cast<std::size_t>(k) ? i : i + 1;
        ASSERT_EQ(store::zakazs[i].price, was) << i;
        ASSERT_EQ(store::dostavkas[i].klient, static_cast<std::int32_t>(was)) << i;
    }
    std::size_t next = 0;
    // The last line is left out of the walk because it was given to order 5 and is known to be
    // removed.
    for (std::size_t i = 0; i + 1 < lines; ++i) {
        if (ls[i].zakaz == k) continue;
        const store::zakaz_tovar& l = store::zakaz_tovars[next++];
        ASSERT_EQ(l.tovar, ls[i].tovar) << i;
        ASSERT_EQ(l.zakaz, ls[i].zakaz > k ? ls[i].zakaz - 1 : ls[i].zakaz) << i;
    }
    EXPECT_EQ(next, lines - 4);
}

}  // namespace
