// Saving when the process cannot finish: a save stopped part-way by a file-size
// limit (as when the disk fills), and save_all killed at random points. The
// data files must always hold either their old or their new content, whole.
//
// Both run the save in a child process (fork) and look at the files from the
// parent. A file-size limit is used rather than permissions, which root
// ignores.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "store/journal.h"
#include "tests/store/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace store_test;
using Clock = std::chrono::steady_clock;

using SaveTest = StoreTest;

template <class R>
std::string records(std::mt19937& rng, std::size_t n) {
    return random_bytes(rng, n * sizeof(R));
}

// A disk that fills in the middle of a save: the file-size limit stops the
// writes of two tables. No file is replaced, since the six must stay of one
// generation; once there is room again the next save writes all of them.
TEST_F(SaveTest, SaveStoppedByTheFileSizeLimitReplacesNoFileUntilThereIsRoom) {
    constexpr rlim_t limit = rlim_t{64} * 1024;
    std::mt19937 rng(7);
    std::vector<std::string> old_files, new_tables;
    for_each_table([&](auto& table) {
        using R = typename std::remove_cvref_t<decltype(table)>::record_type;
        old_files.push_back(records<R>(rng, 5));
        write_bytes(table.file_name(), old_files.back());
        // The pizzerias and the orders (with their details, one per order)
        // outgrow the limit, the others fit.
        const bool big = table.file_name() == std::string("pizzeria.dat") ||
                         table.file_name() == std::string("zakaz.dat") ||
                         table.file_name() == std::string("dostavka.dat");
        new_tables.push_back(records<R>(rng, big ? 1000 : 7));
        set_table_bytes(table, new_tables.back());
    });
    ASSERT_GT(new_tables[1].size(), limit);
    ASSERT_GT(new_tables[3].size(), limit);

    const std::string report = in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        const int result = store::save_table(store::pizzerias);
        const bool untouched =
            read_bytes("pizzeria.dat") == old_files[1] && temporaries_in(".").empty();
        const store::SaveReport full = store::save_all();
        bool all_old = temporaries_in(".").empty();
        for (std::size_t i = 0; i < store::table_count; ++i)
            all_old = all_old && read_bytes(data_files[i]) == old_files[i];
        std::string out = std::to_string(result) + (untouched ? " untouched" : " touched") +
                          (all_old ? " all old " : " changed ") + std::to_string(full.saved) + "/" +
                          std::to_string(full.failed);
        for (const std::string& m : messages) out += "\n" + m;
        messages.clear();

        // Room again: the whole generation goes to disk.
        rl.rlim_cur = RLIM_INFINITY;
        ::setrlimit(RLIMIT_FSIZE, &rl);
        const store::SaveReport again = store::save_all();
        out += "\nagain " + std::to_string(again.saved) + "/" + std::to_string(again.failed) +
               " messages " + std::to_string(messages.size());
        return out;
    });

    const std::string pizzeria_failed =
        "ошибка записи pizzeria.dat (превышен допустимый размер файла), файл на диске не изменён";
    EXPECT_EQ(report, "-1 untouched all old 0/8\n" + pizzeria_failed + "\n" + pizzeria_failed +
                          "\nошибка записи zakaz.dat (превышен допустимый размер файла), файл на "
                          "диске не изменён\nошибка записи dostavka.dat (превышен допустимый "
                          "размер файла), файл на диске не изменён\nсохранение не выполнено: ни "
                          "один файл на диске не заменён, все изменения остались в памяти до "
                          "следующего сохранения\nagain 8/0 messages 0");
    for (std::size_t i = 0; i < store::table_count; ++i)
        EXPECT_EQ(read_bytes(data_files[i]), new_tables[i]) << data_files[i];
    EXPECT_TRUE(temporaries_in(dir()).empty());
}

TEST_F(SaveTest, KilledSaveAllLeavesOneGenerationAfterTheNextStart) {
    constexpr int rounds = 200;
    std::mt19937 rng(20240611);
    const auto new_contents = [&] {
        std::vector<std::string> v;
        for_each_table([&](auto& table) {
            using R = typename std::remove_cvref_t<decltype(table)>::record_type;
            v.push_back(records<R>(rng, rng() % 400));
            set_table_bytes(table, v.back());
        });
        return v;
    };

    new_contents();
    const auto t0 = Clock::now();
    store::save_all();
    // The kill comes at a random moment within a window that starts at the
    // length of one save and then settles where about one save in five
    // finishes before the kill: it widens after a kill, narrows after a finish.
    double window_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    ASSERT_TRUE(messages.empty());

    int mid_save = 0, finished = 0, mixed = 0, all_old = 0, between_renames = 0, rolled_forward = 0;
    std::size_t strays = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> old_files;
        old_files.reserve(data_files.size());
        for (const std::string& f : data_files) old_files.push_back(read_bytes(f));
        const std::vector<std::string> fresh = new_contents();

        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            (void)!::write(fds[1], "s", 1);
            store::save_all();
            (void)!::write(fds[1], "d", 1);
            ::_exit(0);
        }
        ::close(fds[1]);
        char started = 0;
        ASSERT_EQ(::read(fds[0], &started, 1), 1);
        const auto delay = static_cast<useconds_t>(rng() % static_cast<unsigned>(window_us + 1));
        ::usleep(delay);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        char done = 0;
        const bool completed = ::read(fds[0], &done, 1) == 1;
        ::close(fds[0]);
        if (completed) {
            ++finished;
            window_us *= 0.9;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            ++mid_save;
            window_us *= 1.03;
        }

        // What the kill left, before the next start looks at it.
        const store::JournalRecord left = store::read_journal();
        between_renames += !left.renames.empty();

        // The next start finishes the save or leaves it undone: all six files
        // old, or all new, and nothing else beside them.
        const store::Recovery recovery = store::recover_data_directory();
        EXPECT_TRUE(recovery.failures.empty());
        rolled_forward += recovery.renamed > 0;
        strays += static_cast<std::size_t>(recovery.temporaries);
        int now_new = 0, now_old = 0;
        for (int i = 0; i < 6; ++i) {
            const std::string bytes = read_bytes(data_files[i]);
            const bool is_new = bytes == fresh[i];
            const bool is_old = bytes == old_files[i];
            EXPECT_TRUE(is_new || is_old) << data_files[i] << ": " << bytes.size() << " bytes, old "
                                          << old_files[i].size() << ", new " << fresh[i].size();
            now_new += is_new && !is_old;
            now_old += is_old && !is_new;
            if (completed) {
                EXPECT_TRUE(is_new) << data_files[i];
            }
        }
        EXPECT_FALSE(now_new > 0 && now_old > 0) << "old and new files side by side";
        mixed += now_new > 0 && now_old > 0;
        all_old += now_new == 0 && now_old > 0;
        EXPECT_TRUE(temporaries_in(dir()).empty());
        EXPECT_TRUE(store::read_journal().empty());

        store::release_all();
        store::load_all();
        EXPECT_TRUE(messages.empty());
        messages.clear();
        std::size_t i = 0;
        for_each_table([&](auto& table) {
            EXPECT_EQ(table_bytes(table), read_bytes(data_files[i++])) << table.file_name();
        });
        if (HasFailure()) break;
    }

    std::printf(
        "%d rounds: %d saves killed part-way (%d between two replacements, %d finished by the "
        "next start, %d left every file old, %d mixed generations), %d finished before the "
        "kill; %zu temporary files removed by the next starts\n",
        rounds, mid_save, between_renames, rolled_forward, all_old, mixed, finished, strays);
    RecordProperty("rounds", rounds);
    RecordProperty("killed_mid_save", mid_save);
    RecordProperty("mixed_rounds", mixed);
    // The kills must have hit saves in progress often enough to mean something.
    EXPECT_GE(mid_save, rounds / 5);
    EXPECT_GE(finished, 1);
}

}  // namespace
