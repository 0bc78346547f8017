// close-day killed with SIGKILL at random instants: no order is ever lost,
// and the next close finishes the job with exactly one archive.
//
// Each round starts from a fresh copy of the sample shop, starts close-day,
// kills it after a random delay (fixed seed) spread over the time a whole
// close takes, and then checks what is on disk before and after a rerun.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const data_files[] = {"tovar.dat", "pizzeria.dat", "mashine.dat",
                                  "zakaz.dat", "product.dat",  "zakaz_tovar.dat"};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts molvaran-data close-day DIR with its output thrown away.
pid_t start_close(const fs::path& dir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string tool = MOLVARAN_DATA, command = "close-day", where = dir.string();
    char* argv[] = {tool.data(), command.data(), where.data(), nullptr};
    pid_t pid = -1;
    const int r = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? pid : -1;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// The archives in DIR/archive: complete ones by name, and the number of
// temporary folders of closes cut short.
struct Archives {
    std::vector<fs::path> complete;
    int temporary = 0;
};
Archives archives_of(const fs::path& dir) {
    Archives a;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "archive", ec)) {
        if (e.path().filename().string().rfind(".close-", 0) == 0) {
            ++a.temporary;
        } else {
            a.complete.push_back(e.path());
        }
    }
    std::sort(a.complete.begin(), a.complete.end());
    return a;
}

class CloseDayCrash : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base_ = fs::temp_directory_path() / ("close-day-crash-" + std::to_string(::getpid()));
        fs::remove_all(base_);
        const std::string cmd = "bash '" EXAMPLES_DIR "/make-shop.sh' '" MOLVARAN_DATA "' '" +
                                (base_ / "shop").string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        for (const char* f : data_files) original_[f] = read_all(base_ / "shop" / f);
        ASSERT_FALSE(original_["zakaz.dat"].empty());
        ASSERT_FALSE(original_["zakaz_tovar.dat"].empty());
    }
    static void TearDownTestSuite() { fs::remove_all(base_); }

    fs::path fresh_shop(int round) {
        fs::path dir = base_ / ("round-" + std::to_string(round));
        fs::remove_all(dir);
        fs::copy(base_ / "shop", dir);
        return dir;
    }

    // An archive holds the six files as they stood, and the report.
    void expect_whole_archive(const fs::path& archive, const std::string& when) {
        for (const char* f : data_files) {
            EXPECT_EQ(read_all(archive / f), original_[f]) << when << ": " << archive / f;
        }
        EXPECT_TRUE(fs::is_regular_file(archive / "report.csv")) << when;
        EXPECT_TRUE(fs::is_regular_file(archive / "report.html")) << when;
    }

    static fs::path base_;
    static std::map<std::string, std::string> original_;
};

fs::path CloseDayCrash::base_;
std::map<std::string, std::string> CloseDayCrash::original_;

TEST_F(CloseDayCrash, KilledAtRandomInstantsLosesNoOrder) {
    // How long a whole close takes here (the quickest of a few, the first
    // ones being slowed by cold caches): the kills are spread over it.
    std::chrono::microseconds whole = std::chrono::hours(1);
    for (int i = 0; i < 5; ++i) {
        const fs::path dir = fresh_shop(-1 - i);
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = start_close(dir);
        ASSERT_GT(pid, 0);
        const int status = wait_for(pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        whole = std::min(whole, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - t0));
        fs::remove_all(dir);
    }

    std::mt19937 random(20240501);
    std::uniform_int_distribution<long> delay(0, whole.count());
    constexpr int rounds = 200;
    int killed = 0, shop_only = 0, archive_only = 0, both = 0;
    for (int round = 0; round < rounds; ++round) {
        const fs::path dir = fresh_shop(round);
        const std::string when = "round " + std::to_string(round);
        const pid_t pid = start_close(dir);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(pid, SIGKILL);
        const int status = wait_for(pid);
        killed += WIFSIGNALED(status) ? 1 : 0;

        // Right after the kill: the other four tables untouched, each order
        // file either as it was or (once the archive is whole) emptied, and
        // every order in the shop or in an archive.
        for (const char* f : {"tovar.dat", "pizzeria.dat", "mashine.dat", "product.dat"}) {
            EXPECT_EQ(read_all(dir / f), original_[f]) << when << ": " << f;
        }
        const Archives after_kill = archives_of(dir);
        ASSERT_LE(after_kill.complete.size(), 1u) << when;
        const bool archived = after_kill.complete.size() == 1;
        if (archived) expect_whole_archive(after_kill.complete[0], when + ", killed");
        bool shop_whole = true;
        for (const char* f : {"zakaz.dat", "zakaz_tovar.dat"}) {
            const std::string now = read_all(dir / f);
            shop_whole = shop_whole && now == original_[f];
            EXPECT_TRUE(now == original_[f] || (archived && now.empty()))
                << when << ": " << f << " holds " << now.size() << " bytes"
                << (archived ? "" : " and there is no archive");
        }
        shop_only += shop_whole && !archived;
        archive_only += !shop_whole && archived;
        both += shop_whole && archived;

        // The rerun finishes the close: one archive, empty order files,
        // nothing half-done left behind.
        const pid_t again = start_close(dir);
        ASSERT_GT(again, 0);
        const int rerun = wait_for(again);
        ASSERT_TRUE(WIFEXITED(rerun) && WEXITSTATUS(rerun) == 0) << when << ": rerun " << rerun;
        const Archives done = archives_of(dir);
        ASSERT_EQ(done.complete.size(), 1u) << when;
        EXPECT_EQ(done.temporary, 0) << when;
        expect_whole_archive(done.complete[0], when + ", rerun");
        if (archived) {
            EXPECT_EQ(done.complete[0], after_kill.complete[0]) << when;
        }
        EXPECT_EQ(fs::file_size(dir / "zakaz.dat"), 0u) << when;
        EXPECT_EQ(fs::file_size(dir / "zakaz_tovar.dat"), 0u) << when;
        for (const char* f : {"tovar.dat", "pizzeria.dat", "mashine.dat", "product.dat"}) {
            EXPECT_EQ(read_all(dir / f), original_[f]) << when << ", rerun: " << f;
        }
        for (const auto& e : fs::directory_iterator(dir)) {
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos)
                << when << ": " << e.path();
        }
        EXPECT_TRUE(!fs::exists(dir / ".molvaran.journal") ||
                    fs::file_size(dir / ".molvaran.journal") == 0)
            << when;
        if (::testing::Test::HasFailure()) break;
        fs::remove_all(dir);
    }
    std::ostringstream summary;
    summary << rounds << " rounds over " << whole.count() << " us: " << killed
            << " killed; after the kill the orders were in the shop only " << shop_only
            << " times, in the archive only " << archive_only << ", in both " << both;
    RecordProperty("summary", summary.str());
    std::cout << summary.str() << "\n";
}

}  // namespace
