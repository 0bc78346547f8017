// Shared by the store and crash tests: each test runs in a fresh empty
// directory made the current one (the store finds its files by bare names),
// with the six tables empty and the store's messages captured.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/text.h"
#include "store/file_io.h"
#include "store/tables.h"

namespace store_test {

using store::for_each_table;

// The six data files, in the fixed order of the tables.
inline const std::vector<std::string> data_files = [] {
    std::vector<std::string> files;
    for_each_table([&](const auto& table) { files.emplace_back(table.file_name()); });
    return files;
}();

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Random bytes with a zero byte now and then, so that texts end early and
// bytes follow their terminators.
inline std::string random_bytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = (rng() % 8 == 0) ? '\0' : static_cast<char>(rng() >> 24);
    return s;
}

template <class R>
std::string table_bytes(const store::Table<R>& t) {
    return {reinterpret_cast<const char*>(t.data()), t.count() * sizeof(R)};
}

// Makes the table hold exactly the whole records of `bytes`.
template <class R>
void set_table_bytes(store::Table<R>& t, std::string_view bytes) {
    store::remove_where(t, [](const R&) { return true; });
    for (std::size_t at = 0; at + sizeof(R) <= bytes.size(); at += sizeof(R)) {
        R r;
        std::memcpy(&r, bytes.data() + at, sizeof r);
        store::append(t, r);
    }
}

// Files in `dir` named like the temporary file of some data file.
inline std::vector<std::string> temporaries_in(const std::filesystem::path& dir) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        for (const std::string& f : data_files) {
            if (store::is_temporary_name(name, f)) found.push_back(name);
        }
    }
    return found;
}

// Runs `body` in a child process and returns what it wrote to its pipe.
inline std::string in_child(const std::function<std::string()>& body) {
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

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::string templ =
            (std::filesystem::temp_directory_path() / "molvaran-store-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        std::filesystem::current_path(dir_);
        store::release_all();
        store::set_message_hook([this](const std::string& t) { messages.push_back(t); });
    }

    void TearDown() override {
        store::set_message_hook({});
        store::release_all();
        std::filesystem::current_path(old_cwd_);
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir_, ec);
    }

    const std::filesystem::path& dir() const { return dir_; }

    std::vector<std::string> messages;

private:
    std::filesystem::path old_cwd_;
    std::filesystem::path dir_;
};

}  // namespace store_test
