// Loading and saving the six tables, beside the plain system calls that move
// the same bytes: a read() of every data file into a fresh buffer
// (BM_plain_read), and a write() of all the bytes into one file followed by
// one fsync() (BM_plain_write_sync). Targets: load_all within 1.5 times the
// plain read, save_all within 1.5 times the plain write with its sync. Two
// more figures are there for comparison only: the reads into memory touched
// before, and the six files written in place followed by one syncfs().
//
// The tables hold N order lines, N / 10 orders and a few dozen records of each
// other kind; at N = 10^6 the files hold about 136 MB. The data lives in a
// fresh directory under the system's temporary directory (so on its disk) and
// is removed at exit. Run from the build tree: bench/bench_store. The medians
// of the repetitions are the figures to compare.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "store/tables.h"

namespace {

namespace fs = std::filesystem;

// The six data files' names, in the tables' order.
const std::vector<const char*> data_files = [] {
    std::vector<const char*> files;
    for (const store::TableNames& names : store::table_names) files.push_back(names.file);
    return files;
}();

using store::for_each_table;

template <class R>
void fill(store::Table<R>& table, std::size_t n, std::mt19937& rng) {
    store::remove_where(table, [](const R&) { return true; });
    R r = store::zeroed<R>();
    auto* bytes = reinterpret_cast<unsigned char*>(&r);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t b = 0; b < sizeof r; ++b)
            bytes[b] = static_cast<unsigned char>(rng() >> 24);
        store::append(table, r);
    }
}

// One data directory per order-line count, filled on first use; entering it
// makes it the current directory.
class DataDir {
public:
    ~DataDir() {
        if (!root_.empty()) {
            std::error_code ec;
            fs::current_path(fs::temp_directory_path(), ec);
            fs::remove_all(root_, ec);
        }
    }

    void enter(std::size_t lines) {
        if (root_.empty()) {
            std::string templ = (fs::temp_directory_path() / "molvaran-bench-XXXXXX").string();
            if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
            root_ = templ;
        }
        const fs::path dir = root_ / std::to_string(lines);
        const bool fresh = fs::create_directories(dir);
        fs::current_path(dir);
        if (fresh) {
            std::mt19937 rng(static_cast<unsigned>(lines));
            fill(store::tovars, 60, rng);
            fill(store::pizzerias, 12, rng);
            fill(store::mashines, 20, rng);
            fill(store::zakazs, lines / 10, rng);
            fill(store::products, 80, rng);
            fill(store::zakaz_tovars, lines, rng);
            store::save_all();
        }
    }

    // The desk's files are written only once they hold something.
    std::size_t total_bytes() const {
        std::size_t sum = 0;
        for (const char* f : data_files) {
            if (fs::exists(f)) sum += static_cast<std::size_t>(fs::file_size(f));
        }
        return sum;
    }

private:
    fs::path root_;
};

DataDir& data_dir() {
    static DataDir d;
    return d;
}

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

void BM_load_all(benchmark::State& state) {
    data_dir().enter(static_cast<std::size_t>(state.range(0)));
    const std::size_t bytes = data_dir().total_bytes();
    for (auto _ : state) {
        store::load_all();
        benchmark::DoNotOptimize(store::zakaz_tovars.data());
    }
    check(store::zakaz_tovars.count() == static_cast<std::uint32_t>(state.range(0)), "load_all");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// What any reader of the six files pays at least: open, read() into newly
// obtained memory, close.
void BM_plain_read(benchmark::State& state) {
    data_dir().enter(static_cast<std::size_t>(state.range(0)));
    const std::size_t bytes = data_dir().total_bytes();
    for (auto _ : state) {
        for (const char* f : data_files) {
            const int fd = ::open(f, O_RDONLY | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) continue;
            check(fd >= 0, "open");
            const auto size = static_cast<std::size_t>(::lseek(fd, 0, SEEK_END));
            ::lseek(fd, 0, SEEK_SET);
            std::unique_ptr<char[]> buf(new char[size]);
            std::size_t done = 0;
            while (done < size) {
                const ssize_t r = ::read(fd, buf.get() + done, size - done);
                check(r > 0, "read");
                done += static_cast<std::size_t>(r);
            }
            ::close(fd);
            benchmark::DoNotOptimize(buf.get());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// For comparison only: the same reads into memory touched before, which is
// what reading costs without the page faults of fresh memory.
void BM_plain_read_reused(benchmark::State& state) {
    data_dir().enter(static_cast<std::size_t>(state.range(0)));
    const std::size_t bytes = data_dir().total_bytes();
    std::vector<char> buf(bytes);
    for (auto _ : state) {
        std::size_t at = 0;
        for (const char* f : data_files) {
            const int fd = ::open(f, O_RDONLY | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) continue;
            check(fd >= 0, "open");
            for (ssize_t r; (r = ::read(fd, buf.data() + at, bytes - at)) > 0;) {
                at += static_cast<std::size_t>(r);
            }
            ::close(fd);
        }
        check(at == bytes, "read");
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_save_all(benchmark::State& state) {
    data_dir().enter(static_cast<std::size_t>(state.range(0)));
    store::load_all();
    const std::size_t bytes = data_dir().total_bytes();
    for (auto _ : state) {
        store::save_all();
    }
    check(data_dir().total_bytes() == bytes, "save_all");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The same bytes written with write() into one file, then one fsync().
void BM_plain_write_sync(benchmark::State& state) {
    data_dir().enter(static_cast<std::size_t>(state.range(0)));
    store::load_all();
    const std::size_t bytes = data_dir().total_bytes();
    std::vector<char> buf(bytes);
    std::size_t at = 0;
    for_each_table([&](const auto& table) {
        const std::size_t n = table.count() * sizeof(*table.data());
        if (n) std::memcpy(buf.data() + at, table.data(), n);
        at += n;
    });
    for (auto _ : state) {
        const int fd = ::open("plain.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        check(fd >= 0, "open");
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t w = ::write(fd, buf.data() + done, bytes - done);
            check(w > 0, "write");
            done += static_cast<std::size_t>(w);
        }
        check(::fsync(fd) == 0, "fsync");
        ::close(fd);
    }
    ::unlink("plain.out");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// For comparison only: the six files written in place with write(), then one
// syncfs() for all of them. This is what the split into six files costs
// before any care for crashes.
void BM_plain_write6_syncfs(benchmark::State& state) {
    data_dir().enter(static_cast<std::size_t>(state.range(0)));
    store::load_all();
    const std::size_t bytes = data_dir().total_bytes();
    std::vector<std::pair<const void*, std::size_t>> parts;
    for_each_table([&](const auto& table) {
        parts.emplace_back(table.data(), table.count() * sizeof(*table.data()));
    });
    for (auto _ : state) {
        int fd = -1;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (fd >= 0) ::close(fd);
            const std::string name = std::string("plain-") + data_files[i];
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            check(fd >= 0, "open");
            const char* p = static_cast<const char*>(parts[i].first);
            for (std::size_t done = 0; done < parts[i].second;) {
                const ssize_t w = ::write(fd, p + done, parts[i].second - done);
                check(w > 0, "write");
                done += static_cast<std::size_t>(w);
            }
        }
        check(::syncfs(fd) == 0, "syncfs");
        ::close(fd);
    }
    for (const char* f : data_files) ::unlink((std::string("plain-") + f).c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_load_all)->Apply(sizes);
BENCHMARK(BM_plain_read)->Apply(sizes);
BENCHMARK(BM_plain_read_reused)->Apply(sizes);
BENCHMARK(BM_save_all)->Apply(sizes);
BENCHMARK(BM_plain_write_sync)->Apply(sizes);
BENCHMARK(BM_plain_write6_syncfs)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
    store::set_message_hook([](const std::string& text) {
        throw std::runtime_error("store message during the benchmark: " + text);
    });
    // Nine repetitions, reported as mean, median and spread, unless the
    // command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    bool repetitions_given = false;
    for (char* a : args) repetitions_given |= std::strncmp(a, "--benchmark_repetitions", 23) == 0;
    std::string reps = "--benchmark_repetitions=9",
                aggregates = "--benchmark_report_aggregates_only=true";
    if (!repetitions_given) {
        args.push_back(reps.data());
        args.push_back(aggregates.data());
    }
    argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    store::release_all();
    return 0;
}
