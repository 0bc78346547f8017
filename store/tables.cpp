#include "store/tables.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "store/file_io.h"

namespace store {

Table<tovar> tovars("tovar.dat", "не могу открыть файл tovar.dat",
                    "не могу открыть tovar.dat для записи");
Table<pizzeria> pizzerias("pizzeria.dat", "не могу открыть файл pizzeria.dat",
                          "не могу открыть pizzeria.dat для записи");
Table<mashine> mashines("mashine.dat", "не могу открыть файл mashine.dat",
                        "не могу открыть mashine.dat для записи");
Table<zakaz> zakazs("zakaz.dat", "не могу открыть файл zakaz.dat",
                    "не могу открыть zakaz.dat для записи");
Table<product> products("product.dat", "не могу открыть файл product.dat",
                        "не могу открыть product.dat для записи");
Table<zakaz_tovar> zakaz_tovars("zakaz_tovar.dat", "не могу открыть файл zakaz_tovar.dat",
                                "не могу открыть zakaz_tovar.dat для записи");

namespace {

MessageHook& message_hook() {
    static MessageHook hook;
    return hook;
}

// A short reason for a failed write, where the error says something the
// operator can act on.
std::string write_reason(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return " (нет места на диске)";
        case EFBIG:
            return " (превышен допустимый размер файла)";
        case EIO:
            return " (сбой диска)";
        case EROFS:
            return " (диск только для чтения)";
        default:
            return "";
    }
}

// The message for a save that did not happen, or "" for a save that did.
template <class R>
std::string save_failure(const Table<R>& table, const IoResult& r) {
    if (r) return {};
    if (r.status == IoStatus::open_failed) return table.save_message();
    return std::string("ошибка записи ") + table.file_name() + write_reason(r.error) +
           ", файл на диске не изменён";
}

template <class R>
std::string unread_refusal(const Table<R>& table) {
    return std::string(table.file_name()) +
           " не сохранён: файл не был загружен, на диске он остался прежним";
}

template <class R>
int report_save(const Table<R>& table, const IoResult& r) {
    if (r) return 1;
    show_message(save_failure(table, r));
    return -1;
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

void throw_no_memory(const char* file_name) {
    throw StoreError(std::string("недостаточно памяти для таблицы ") + file_name +
                     ", таблица не изменена");
}

void throw_table_full(const char* file_name) {
    throw StoreError(std::string("таблица ") + file_name +
                     " достигла предельного размера, запись не добавлена");
}

template <class R>
int load_table(Table<R>& table) {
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
        return reinterpret_cast<char*>(fresh.data());
    });
    if (r) {
        table.rows().swap(fresh);
        table.set_file_unread(false);
        return 1;
    }
    // A file that is not there holds nothing to lose; any other failure
    // leaves records on disk that the table does not have.
    table.set_file_unread(!(r.status == IoStatus::open_failed && r.error == ENOENT));
    switch (r.status) {
        case IoStatus::open_failed:
            show_message(table.load_message());
            break;
        case IoStatus::too_large:
            show_message(std::string("файл ") + table.file_name() + " слишком велик (больше " +
                         std::to_string(max_table_bytes >> 20) + " МБ), таблица осталась прежней");
            break;
        case IoStatus::ok:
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
    return report_save(
        table, write_file_atomically(table.file_name(), table.data(), table.count() * sizeof(R)));
}

#define STORE_INSTANTIATE(R)               \
    template int load_table<R>(Table<R>&); \
    template int save_table<R>(const Table<R>&)
STORE_INSTANTIATE(tovar);
STORE_INSTANTIATE(pizzeria);
STORE_INSTANTIATE(mashine);
STORE_INSTANTIATE(zakaz);
STORE_INSTANTIATE(product);
STORE_INSTANTIATE(zakaz_tovar);
#undef STORE_INSTANTIATE

void load_all() {
    for_each_table([](auto& table) { load_table(table); });
}

namespace {

// One table's part of save_all.
struct PendingSave {
    FileReplacement file;
    IoResult result;
    bool refused = false;  // the table's file was not loaded

    template <class R>
    void start(const Table<R>& table) {
        refused = table.file_unread();
        if (!refused) {
            result = file.start(table.file_name(), table.data(), table.count() * sizeof(R));
        }
    }
    void finish() {
        if (!refused && result) result = file.finish();
    }
    bool done() const { return !refused && result; }

    template <class R>
    void report(const Table<R>& table) const {
        if (refused) {
            show_message(unread_refusal(table));
        } else {
            report_save(table, result);
        }
    }
};

}  // namespace

// The same as save_table for each table in turn, with the waits for the disk
// shared: all temporary files are written and sent to the disk first, then
// each is synced and renamed, then the directories are synced once.
void save_all() {
    PendingSave p[6];
    int next = 0;
    for_each_table([&](const auto& table) { p[next++].start(table); });
    for (PendingSave& s : p) s.finish();

    std::string synced[6];
    int n_synced = 0;
    for (const PendingSave& s : p) {
        if (!s.done()) continue;
        bool seen = false;
        for (int i = 0; i < n_synced; ++i) seen = seen || synced[i] == s.file.directory();
        if (!seen) {
            sync_directory(s.file.directory());
            synced[n_synced++] = s.file.directory();
        }
    }

    next = 0;
    for_each_table([&](const auto& table) { p[next++].report(table); });
}

void append_order(const zakaz& order, std::span<const zakaz_tovar> lines) {
    auto& rows = zakaz_tovars.rows();
    const std::size_t lines_before = rows.size();
    try {
        for (const zakaz_tovar& line : lines) append(zakaz_tovars, line);
        append(zakazs, order);
    } catch (...) {
        // Lines without their order would be taken for the next order's.
        rows.resize(lines_before);
        throw;
    }
}

void append_tovar(const tovar& record) { append(tovars, record); }

namespace {

template <class R>
void release(Table<R>& table) {
    typename Table<R>::storage_type().swap(table.rows());
    table.set_file_unread(false);
}

}  // namespace

void release_all() {
    release(tovars);
    release(pizzerias);
    release(mashines);
    release(zakazs);
    release(zakaz_tovars);
    release(products);
}

}  // namespace store
