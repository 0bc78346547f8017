#include "store/tables.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "store/file_io.h"
#include "store/journal.h"

namespace store {

// The six tables: each one's name, data file and record type, once. They
// are ready before any other code runs (constinit), so that anything may ask
// them for their files.
constinit Table<tovar> tovars("tovars", "tovar.dat");
constinit Table<pizzeria> pizzerias("pizzerias", "pizzeria.dat");
constinit Table<mashine> mashines("mashines", "mashine.dat");
constinit Table<zakaz> zakazs("zakazs", "zakaz.dat");
constinit Table<product> products("products", "product.dat");
constinit Table<zakaz_tovar> zakaz_tovars("zakaz_tovars", "zakaz_tovar.dat");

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
    if (r.status == IoStatus::open_failed || r.status == IoStatus::refused) {
        return table.save_message();
    }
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

namespace {

// Asks for large pages for the memory a big file is read into: the read then
// stops once every 2 MiB to have the kernel provide memory, not at every
// 4 KiB page. Where the kernel offers no large pages this changes nothing.
void prefault(void* data, std::size_t bytes) {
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

}  // namespace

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
            prefault(fresh.data(), n * sizeof(R));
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
        // Bytes of a partial record at the end are not the table's: records
        // appended behind them would be read out of step.
        table.set_file_matches(r.file_bytes == table.count() * std::uint64_t{sizeof(R)});
        return 1;
    }
    // A file that is not there holds nothing to lose; any other failure
    // leaves records on disk that the table does not have.
    table.set_file_unread(!(r.status == IoStatus::open_failed && r.error == ENOENT));
    table.set_file_matches(false);
    switch (r.status) {
        case IoStatus::open_failed:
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
    const IoResult r =
        write_file_atomically(table.file_name(), table.data(), table.count() * sizeof(R));
    if (r) table.set_file_matches(true);
    return report_save(table, r);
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

// One table's part of a commit.
struct PendingSave {
    const char* file_name = nullptr;
    FileReplacement file;
    IoResult result;
    bool unread = false;     // the table's file was never loaded: not written
    bool held_back = false;  // written, but not committed because another failed
    std::function<void()> on_commit;

    template <class R>
    void start(const Table<R>& table) {
        file_name = table.file_name();
        unread = table.file_unread();
        if (!unread) {
            result = file.start(table.file_name(), table.data(), table.count() * sizeof(R));
        }
        on_commit = [&table] { table.set_file_matches(true); };
    }
    // Refused before writing, on purpose: never holds the others back.
    bool refused() const { return unread || result.status == IoStatus::refused; }
    bool written() const { return !unread && result; }
    bool failed() const { return !refused() && !result; }

    template <class R>
    void report(const Table<R>& table) const {
        if (unread) {
            show_message(unread_refusal(table));
        } else if (!held_back) {
            report_save(table, result);
        }
    }
};

// Replaces the files of every written save as one commit: all of them, or,
// when any save could not be written, none. Returns false when nothing was
// committed because of a failure.
bool commit(std::span<PendingSave> saves) {
    for (PendingSave& s : saves) {
        if (s.written()) s.result = s.file.prepare();
    }
    bool any_failed = false;
    for (const PendingSave& s : saves) any_failed = any_failed || s.failed();

    JournalRecord record;
    for (const PendingSave& s : saves) {
        if (s.written()) record.renames.emplace_back(s.file.temporary(), s.file.target());
    }
    IoResult journal;
    if (!any_failed && !record.empty()) {
        journal = write_journal(record);
        any_failed = !journal;
    }
    if (any_failed) {
        for (PendingSave& s : saves) {
            if (!s.written()) continue;
            s.file.abandon();
            if (journal) {
                s.held_back = true;
            } else {
                s.result = journal;  // the journal could not be written
            }
        }
        return false;
    }
    if (record.empty()) return true;

    bool all_renamed = true;
    std::vector<std::string> dirs;
    for (PendingSave& s : saves) {
        if (!s.written()) continue;
        const std::string dir = s.file.directory();
        s.result = s.file.commit(/*keep_on_failure=*/true);
        all_renamed = all_renamed && s.result;
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    }
    for (const std::string& dir : dirs) sync_directory(dir);
    // A rename that failed leaves the record for the next start to finish.
    if (all_renamed) (void)clear_journal();
    for (PendingSave& s : saves) {
        if (s.result && !s.unread) s.on_commit();
    }
    return true;
}

const char* const held_back_text =
    "сохранение не выполнено: ни один файл на диске не заменён, все изменения остались в памяти "
    "до следующего сохранения";

}  // namespace

SaveReport save_all() {
    PendingSave saves[6];
    int next = 0;
    for_each_table([&](const auto& table) { saves[next++].start(table); });
    commit(saves);

    next = 0;
    SaveReport report;
    bool held_back = false;
    for_each_table([&](const auto& table) {
        const PendingSave& s = saves[next++];
        s.report(table);
        held_back = held_back || s.held_back;
        if (s.refused()) {
            ++report.refused;
        } else if (s.result && !s.held_back) {
            ++report.saved;
        } else {
            ++report.failed;
        }
    });
    if (held_back) show_message(held_back_text);
    return report;
}

namespace {

// New records for the end of one data file.
struct AppendPart {
    const char* file_name;
    std::uint64_t old_bytes;  // what the file holds before: the table's old records
    const void* data;
    std::size_t bytes;
};

enum class AppendOutcome { done, not_possible, failed };

std::string appended_reason(int error) {
    std::string r = write_reason(error);
    return r.empty() ? " (" + std::string(std::strerror(error)) + ")" : r;
}

// Appends records to the ends of files that hold exactly their tables, under
// a journal record of their old sizes: all of them become durable, or none.
// not_possible when a file is not in that state (missing, of another size,
// write-protected, not a plain file); nothing is written then.
AppendOutcome append_durably(std::span<const AppendPart> parts, int& error) {
    struct Open {
        int fd = -1;
        ~Open() {
            if (fd >= 0) ::close(fd);
        }
    };
    std::vector<Open> fds(parts.size());
    JournalRecord record;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const AppendPart& p = parts[i];
        fds[i].fd = ::open(p.file_name, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        struct stat st {};
        if (fds[i].fd < 0 || ::fstat(fds[i].fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<std::uint64_t>(st.st_size) != p.old_bytes || (st.st_mode & 0222) == 0) {
            return AppendOutcome::not_possible;
        }
        record.truncations.emplace_back(p.file_name, p.old_bytes);
    }
    if (const IoResult j = write_journal(record); !j) {
        error = j.error;
        return AppendOutcome::failed;
    }

    std::size_t touched = 0;
    bool ok = true;
    for (; ok && touched < parts.size(); ++touched) {
        const AppendPart& p = parts[touched];
        const char* data = static_cast<const char*>(p.data);
        std::size_t done = 0;
        while (ok && done < p.bytes) {
            const ssize_t w = ::pwrite(fds[touched].fd, data + done, p.bytes - done,
                                       static_cast<off_t>(p.old_bytes + done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = w < 0 ? errno : EIO;
                ok = false;
            } else {
                done += static_cast<std::size_t>(w);
            }
        }
        if (ok && sync_fd(fds[touched].fd) != 0) {
            error = errno;
            ok = false;
        }
    }
    if (ok) {
        if (const IoResult j = clear_journal(); j) return AppendOutcome::done;
        // The records are on disk, but a start would still cut them off:
        // undo them now, so that what the operator is told holds.
        error = EIO;
        touched = parts.size();
    }
    // Back to the old sizes; where that fails too, the journal stays and the
    // next start cuts the files back.
    bool undone = true;
    for (std::size_t i = 0; i < touched; ++i) {
        undone = undone && ::ftruncate(fds[i].fd, static_cast<off_t>(parts[i].old_bytes)) == 0 &&
                 sync_fd(fds[i].fd) == 0;
    }
    if (undone) (void)clear_journal();
    return AppendOutcome::failed;
}

// Why a table is not written at all until the operator acts.
template <class R>
std::string refusal_reason(const Table<R>& table) {
    return std::string(" (файл ") + table.file_name() + " не был загружен)";
}

// Makes the records appended last to the tables durable: appended to the ends
// of their files where those hold exactly the tables, else the tables written
// whole as one commit. Returns "" when they are on disk, else the reason.
template <class... R>
std::string make_durable(std::span<const AppendPart> parts, Table<R>&... tables) {
    std::string reason;
    ((reason.empty() && tables.file_unread() ? void(reason = refusal_reason(tables)) : void()), ...);
    if (!reason.empty()) return reason;

    if ((tables.file_matches() && ...)) {
        int error = 0;
        switch (append_durably(parts, error)) {
            case AppendOutcome::done:
                (tables.set_file_matches(true), ...);
                return {};
            case AppendOutcome::failed:
                return appended_reason(error);
            case AppendOutcome::not_possible:
                break;
        }
    }
    PendingSave saves[sizeof...(R)];
    int next = 0;
    (saves[next++].start(tables), ...);
    commit(saves);
    for (const PendingSave& s : saves) {
        if (s.result && !s.held_back) continue;
        if (s.result.status == IoStatus::refused || s.result.status == IoStatus::open_failed) {
            return std::string(" (не могу открыть ") + s.file_name + " для записи)";
        }
        if (!s.result) return appended_reason(s.result.error);
    }
    for (const PendingSave& s : saves) {
        if (s.held_back) return " (не удалось записать другой файл)";
    }
    return {};
}

}  // namespace

bool append_order(const zakaz& order, std::span<const zakaz_tovar> lines) {
    const std::uint64_t lines_before = zakaz_tovars.count();
    const std::uint64_t orders_before = zakazs.count();
    const bool lines_matched = zakaz_tovars.file_matches();
    const bool orders_matched = zakazs.file_matches();
    auto& rows = zakaz_tovars.rows();
    try {
        for (const zakaz_tovar& line : lines) append(zakaz_tovars, line);
        append(zakazs, order);
    } catch (...) {
        // Lines without their order would be taken for the next order's.
        rows.resize(lines_before);
        zakaz_tovars.set_file_matches(lines_matched);
        throw;
    }
    zakaz_tovars.set_file_matches(lines_matched);
    zakazs.set_file_matches(orders_matched);

    // The lines first: an order on disk never lacks them, even if the
    // journal itself were lost.
    const AppendPart parts[] = {
        {zakaz_tovars.file_name(), lines_before * sizeof(zakaz_tovar),
         zakaz_tovars.data() + lines_before, lines.size() * sizeof(zakaz_tovar)},
        {zakazs.file_name(), orders_before * sizeof(zakaz), zakazs.data() + orders_before,
         sizeof(zakaz)},
    };
    const std::string reason = make_durable(parts, zakaz_tovars, zakazs);
    if (reason.empty()) return true;
    zakaz_tovars.mark_changed();
    zakazs.mark_changed();
    show_message("заказ принят, но ещё не записан на диск" + reason +
                 ": он будет записан при следующем сохранении");
    return false;
}

bool append_tovar(const tovar& record) {
    const std::uint64_t before = tovars.count();
    const bool matched = tovars.file_matches();
    append(tovars, record);
    tovars.set_file_matches(matched);

    const AppendPart parts[] = {
        {tovars.file_name(), before * sizeof(tovar), tovars.data() + before, sizeof(tovar)}};
    const std::string reason = make_durable(parts, tovars);
    if (reason.empty()) return true;
    tovars.mark_changed();
    show_message("товар добавлен, но ещё не записан на диск" + reason +
                 ": он будет записан при следующем сохранении");
    return false;
}

namespace {

template <class R>
void release(Table<R>& table) {
    typename Table<R>::storage_type().swap(table.rows());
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
}

}  // namespace store
