#include "store/tables.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "store/customers.h"
#include "store/file_io.h"
#include "store/posix_p.h"
#include "store/rows_p.h"
#include "store/saving_p.h"

namespace store {

using saving::report_save;
using saving::unread_refusal;

// The tables, each of its record type; their names are in table_names.
// They are ready before any other code runs (constinit), so that anything
// may ask them for their files.
constinit Table<tovar> tovars(TableId::tovar);
constinit Table<pizzeria> pizzerias(TableId::pizzeria);
constinit Table<mashine> mashines(TableId::mashine);
constinit Table<zakaz> zakazs(TableId::zakaz);
constinit Table<product> products(TableId::product);
constinit Table<zakaz_tovar> zakaz_tovars(TableId::zakaz_tovar);
constinit Table<klient> klients(TableId::klient);
constinit Table<dostavka> dostavkas(TableId::dostavka);

namespace {
bool memory_only_mode = false;
}  // namespace

void set_memory_only(bool on) { memory_only_mode = on; }
bool memory_only() { return memory_only_mode; }

void sync_details() {
    auto& rows = TableRows::of(dostavkas);
    auto& implied = TableRows::implied_of(dostavkas);
    const std::size_t orders = zakazs.count();
    const std::size_t length = dostavkas.length();
    if (rows.size() > orders) {
        records_will_change();
        rows.resize(orders);
        implied = 0;
    } else if (memory_only()) {
        // A server's shop has a row for every order's details.
        try {
            rows.resize(orders, details_none);
        } catch (const std::bad_alloc&) {
            throw_no_memory(dostavkas.file_name());
        } catch (const std::length_error&) {
            throw_no_memory(dostavkas.file_name());
        }
        implied = 0;
    } else {
        implied = static_cast<std::uint32_t>(orders - rows.size());
    }
    if (length != orders) dostavkas.mark_changed();
}

namespace {

MessageHook& message_hook() {
    static MessageHook hook;
    return hook;
}

}  // namespace

void set_message_hook(MessageHook hook) { message_hook() = std::move(hook); }

void show_message(const std::string& text) {
    if (message_hook()) {
        message_hook()(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

void* map_storage(std::size_t bytes) {
    void* p = ::mmap(nullptr, posix::whole_pages(bytes), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}

void unmap_storage(void* p, std::size_t bytes) noexcept {
    (void)::munmap(p, posix::whole_pages(bytes));
}

void throw_no_memory(const char* file_name) {
    throw StoreError(std::string("недостаточно памяти для таблицы ") + file_name +
                     ", таблица не изменена");
}

void throw_table_full(const char* file_name) {
    throw StoreError(std::string("таблица ") + file_name +
                     " достигла предельного размера, запись не добавлена");
}

void advise_large_pages(void* data, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
    constexpr std::size_t large = std::size_t{2} << 20;
    if (bytes < 2 * large) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + large - 1) & ~(large - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(large - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

std::size_t parts_for(std::size_t bytes) {
    constexpr std::size_t least_part = std::size_t{8} << 20, most_parts = 4;
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(std::min(bytes / least_part, processors), 1, most_parts);
}

void in_parts(std::size_t parts, const std::function<void(std::size_t)>& work) {
    constexpr std::size_t most_threads = 16;
    std::thread threads[most_threads];
    for (std::size_t p = 1; p < parts; ++p) {
        if (p < most_threads) {
            try {
                threads[p] = std::thread(work, p);
                continue;
            } catch (const std::system_error&) {
            }
        }
        work(p);
    }
    if (parts > 0) work(0);
    for (std::thread& t : threads) {
        if (t.joinable()) t.join();
    }
}

void move_down_one(void* data, std::size_t size, std::size_t k, std::size_t n) {
    if (k + 1 >= n) return;
    char* const base = static_cast<char*>(data);
    const std::size_t moved = n - k - 1;
    constexpr std::size_t most_parts = 8, largest_record = 512;
    const std::size_t parts = std::min(parts_for(moved * size), most_parts);
    if (parts == 1 || size > largest_record) {
        std::memmove(base + k * size, base + (k + 1) * size, moved * size);
        return;
    }
    // Part p writes positions [begin(p), begin(p + 1)); the record its last
    // position takes is the first the next part writes over, read first.
    const auto begin = [=](std::size_t p) { return k + moved * p / parts; };
    char edges[most_parts * largest_record];
    for (std::size_t p = 0; p + 1 < parts; ++p) {
        std::memcpy(edges + p * size, base + begin(p + 1) * size, size);
    }
    in_parts(parts, [&](std::size_t p) {
        const std::size_t from = begin(p), to = begin(p + 1);
        if (p + 1 == parts) {
            std::memmove(base + from * size, base + (from + 1) * size, (to - from) * size);
        } else if (to > from) {
            std::memmove(base + from * size, base + (from + 1) * size, (to - from - 1) * size);
            std::memcpy(base + (to - 1) * size, edges + p * size, size);
        }
    });
}

namespace {

// Whether the regular file at `path` holds exactly the `bytes` bytes at
// `data`. It is read a piece at a time, so that comparing costs no memory
// beside the table; false where it cannot be read.
bool file_holds(const char* path, const char* data, std::size_t bytes, const Repeated& fill) {
    posix::Fd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return false;
    const std::size_t total = bytes + fill.bytes();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) != total) {
        return false;
    }
    constexpr std::size_t piece = std::size_t{256} << 10;
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[piece]);
    if (!buffer) return false;
    std::size_t done = 0;
    while (done < total) {
        const std::size_t want = done < bytes ? bytes - done : total - done;
        const ssize_t r = ::read(fd.get(), buffer.get(), std::min(piece, want));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;  // an error, or the file shrank
        const auto n = static_cast<std::size_t>(r);
        if (done < bytes) {
            if (std::memcmp(buffer.get(), data + done, n) != 0) return false;
        } else {
            // Past the held records: each the fill record.
            const auto* record = static_cast<const char*>(fill.record);
            std::size_t at = (done - bytes) % fill.size;
            for (std::size_t i = 0; i < n;) {
                const std::size_t k = std::min(n - i, fill.size - at);
                if (std::memcmp(buffer.get() + i, record + at, k) != 0) return false;
                i += k;
                at = 0;
            }
        }
        done += n;
    }
    return true;
}

// Asks for large pages for the memory a big file is read into: the read then
// stops once every 2 MiB to have the kernel provide memory, not at every
// 4 KiB page.
void prefault(void* data, std::size_t bytes) { advise_large_pages(data, bytes); }

}  // namespace

template <class R>
int load_table(Table<R>& table) {
    // A file that holds exactly the table's records is not loaded again: the
    // load would change no record, so what reads the records (a view) keeps
    // reading them, and no second copy of a large table is made beside the
    // first.
    if (!table.file_unread() &&
        file_holds(table.file_name(), reinterpret_cast<const char*>(table.data()),
                   table.count() * sizeof(R), fill_of(table))) {
        table.set_file_matches(true);
        return 1;
    }
    typename Table<R>::storage_type fresh;
    const IoResult r = read_records(table.file_name(), sizeof(R), [&](std::size_t n) {
        try {
            // Room to grow beyond the loaded records, so that the first
            // appends after a load do not move the whole table; pages of the
            // spare room are not touched until records are put there.
            fresh.reserve(n + n / 2 + 16);
            fresh.resize(n);  // left uninitialised: the file fills it
        } catch (const std::bad_alloc&) {
            throw_no_memory(table.file_name());
        } catch (const std::length_error&) {
            throw_no_memory(table.file_name());
        }
        prefault(fresh.data(), n * sizeof(R));
        return reinterpret_cast<char*>(fresh.data());
    });
    if (r) {
        records_will_change();
        TableRows::of(table).swap(fresh);
        TableRows::implied_of(table) = 0;
        table.set_file_unread(false);
        // Bytes of a partial record at the end are not the table's: records
        // appended behind them would be read out of step.
        table.set_file_matches(r.file_bytes == table.count() * std::uint64_t{sizeof(R)});
        if constexpr (std::is_same_v<R, klient>) klient_book_changed(-1);
        return 1;
    }
    // A file that is not there holds nothing to lose; any other failure
    // leaves records on disk that the table does not have.
    table.set_file_unread(!(r.status == IoStatus::open_failed && r.error == ENOENT));
    table.set_file_matches(false);
    switch (r.status) {
        case IoStatus::open_failed:
            // A shop from before the desk has no files of its tables.
            if (table.optional() && r.error == ENOENT) break;
            show_message(table.load_message());
            break;
        case IoStatus::too_large:
            show_message(std::string("файл ") + table.file_name() + " слишком велик (больше " +
                         std::to_string(max_table_bytes >> 20) + " МБ), таблица осталась прежней");
            break;
        case IoStatus::ok:
        case IoStatus::refused:
        case IoStatus::read_failed:
        case IoStatus::write_failed:
            show_message(std::string("ошибка чтения файла ") + table.file_name() +
                         ", таблица осталась прежней");
            break;
    }
    return -1;
}

template <class R>
int save_table(const Table<R>& table) {
    if (table.file_unread()) {
        show_message(unread_refusal(table));
        return -1;
    }
    const IoResult r = write_file_atomically(table.file_name(), table.data(),
                                             table.count() * sizeof(R), fill_of(table));
    if (r) table.set_file_matches(true);
    return report_save(table, r);
}

template <class R>
void replace_records(Table<R>& table, std::span<const R> records, std::size_t room) {
    if (records.size() > max_table_bytes / sizeof(R)) throw_table_full(table.file_name());
    auto& rows = TableRows::of(table);
    const std::less<const R*> before;
    const bool from_own = !rows.empty() && !before(records.data(), rows.data()) &&
                          before(records.data(), rows.data() + rows.size());
    if (!from_own && rows.capacity() >= std::max(room, records.size())) {
        // The storage the table has is large enough: the records are copied
        // into it, which allocates nothing and cannot fail.
        records_will_change();
        rows.assign(records.begin(), records.end());
        TableRows::implied_of(table) = 0;
        table.mark_changed();
        return;
    }
    typename Table<R>::storage_type fresh;
    try {
        fresh.reserve(std::max(room, records.size()));
        fresh.assign(records.begin(), records.end());
    } catch (const std::bad_alloc&) {
        throw_no_memory(table.file_name());
    } catch (const std::length_error&) {
        throw_no_memory(table.file_name());
    }
    records_will_change();
    TableRows::of(table).swap(fresh);
    TableRows::implied_of(table) = 0;
    table.mark_changed();
    if constexpr (std::is_same_v<R, klient>) klient_book_changed(-1);
}

template <class R>
void replace_records(Table<R>& table, typename Table<R>::storage_type&& records) {
    if (records.size() > max_table_bytes / sizeof(R)) throw_table_full(table.file_name());
    records_will_change();
    TableRows::of(table).swap(records);
    TableRows::implied_of(table) = 0;
    table.mark_changed();
    typename Table<R>::storage_type().swap(records);
    if constexpr (std::is_same_v<R, klient>) klient_book_changed(-1);
}

#define STORE_INSTANTIATE(R)                                                      \
    template int load_table<R>(Table<R>&);                                        \
    template int save_table<R>(const Table<R>&);                                  \
    template void replace_records<R>(Table<R>&, std::span<const R>, std::size_t); \
    template void replace_records<R>(Table<R>&, Table<R>::storage_type &&)
STORE_INSTANTIATE(tovar);
STORE_INSTANTIATE(pizzeria);
STORE_INSTANTIATE(mashine);
STORE_INSTANTIATE(zakaz);
STORE_INSTANTIATE(product);
STORE_INSTANTIATE(zakaz_tovar);
STORE_INSTANTIATE(klient);
STORE_INSTANTIATE(dostavka);
#undef STORE_INSTANTIATE

void load_all() {
    for_each_table([](auto& table) { load_table(table); });
    sync_details();
}

namespace {

template <class R>
void release(Table<R>& table) {
    records_will_change();
    typename Table<R>::storage_type().swap(TableRows::of(table));
    TableRows::implied_of(table) = 0;
    table.set_file_unread(false);
    table.set_file_matches(false);
}

}  // namespace

void release_all() {
    release(tovars);
    release(pizzerias);
    release(mashines);
    release(zakazs);
    release(zakaz_tovars);
    release(products);
    release(klients);
    release(dostavkas);
    klient_book_changed(-1);
}

}  // namespace store
