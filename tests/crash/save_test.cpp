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

#include "tests/store/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace store_test;
using Clock = std::chrono::steady_clock;

using SaveTest = StoreTest;

// Runs `body` in a child process and returns what it wrote to its pipe.
std::string in_child(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string out = body();
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return got;
}

template <class R>
std::string records(std::mt19937& rng, std::size_t n) {
    return random_bytes(rng, n * sizeof(R));
}

TEST_F(SaveTest, SaveStoppedByTheFileSizeLimitKeepsTheOldFile) {
    constexpr rlim_t limit = 64 * 1024;
    std::mt19937 rng(7);
    std::vector<std::string> old_files, new_tables;
    for_each_table([&](auto& table) {
        using R = std::remove_reference_t<decltype(*table.data())>;
        old_files.push_back(records<R>(rng, 5));
        write_bytes(table.file_name(), old_files.back());
        // The pizzerias and the orders outgrow the limit, the others fit.
        const bool big = table.file_name() == std::string("pizzeria.dat") ||
                         table.file_name() == std::string("zakaz.dat");
        new_tables.push_back(records<R>(rng, big ? 1000 : 7));
        set_table_bytes(table, new_tables.back());
    });
    ASSERT_GT(new_tables[1].size(), limit);
    ASSERT_GT(new_tables[3].size(), limit);

    const std::string report = in_child([&] {
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        ::signal(SIGXFSZ, SIG_IGN);
        const int result = store::save_table(store::pizzerias);
        const bool untouched =
            read_bytes("pizzeria.dat") == old_files[1] && temporaries_in(".").empty();
        store::save_all();
        std::string out = std::to_string(result) + (untouched ? " untouched" : " touched");
        for (const std::string& m : messages) out += "\n" + m;
        return out;
    });

    const std::string pizzeria_failed =
        "ошибка записи pizzeria.dat (превышен допустимый размер файла), файл на диске не изменён";
    EXPECT_EQ(report, "-1 untouched\n" + pizzeria_failed + "\n" + pizzeria_failed +
                          "\nошибка записи zakaz.dat (превышен допустимый размер файла), файл на "
                          "диске не изменён");
    for (int i = 0; i < 6; ++i) {
        const bool kept = i == 1 || i == 3;
        EXPECT_EQ(read_bytes(data_files[i]), kept ? old_files[i] : new_tables[i]) << data_files[i];
    }
    EXPECT_TRUE(temporaries_in(dir()).empty());
}

TEST_F(SaveTest, KilledSaveAllLeavesEveryFileOldOrNewWhole) {
    constexpr int rounds = 200;
    std::mt19937 rng(20240611);
    const auto new_contents = [&] {
        std::vector<std::string> v;
        for_each_table([&](auto& table) {
            using R = std::remove_reference_t<decltype(*table.data())>;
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

    int mid_save = 0, finished = 0, mixed = 0, all_old = 0;
    std::size_t strays = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> old_files;
        for (const char* f : data_files) old_files.push_back(read_bytes(f));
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
        mixed += now_new > 0 && now_old > 0;
        all_old += now_new == 0 && now_old > 0;

        // A new start loads the data files only, whatever was left beside them.
        std::size_t temps = 0;
        for (const auto& e : fs::directory_iterator(dir())) {
            const std::string name = e.path().filename().string();
            bool known = false;
            for (const char* f : data_files) {
                known = known || name == f || store::is_temporary_name(name, f);
            }
            EXPECT_TRUE(known) << name;
            temps += name[0] == '.';
        }
        strays = temps;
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
        "%d rounds: %d saves killed part-way (%d left every changed file old, %d old "
        "and new files side by side), %d finished before the kill; %zu temporary files "
        "left by the kills\n",
        rounds, mid_save, all_old, mixed, finished, strays);
    RecordProperty("rounds", rounds);
    RecordProperty("killed_mid_save", mid_save);
    RecordProperty("mixed_rounds", mixed);
    // The kills must have hit saves in progress often enough to mean something.
    EXPECT_GE(mid_save, rounds / 5);
    EXPECT_GE(finished, 1);
}

}  // namespace
