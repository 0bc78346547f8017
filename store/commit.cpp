// Saving several tables as one commit, and making appended records durable:
// the journal-backed writes behind save_all, append_order and append_tovar.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "store/customers.h"
#include "store/file_io.h"
#include "store/journal.h"
#include "store/posix_p.h"
#include "store/rows_p.h"
#include "store/saving_p.h"
#include "store/tables.h"

namespace store {

using saving::report_save;
using saving::unread_refusal;
using saving::write_reason;

namespace {

using posix::base_of;

bool save_failed(const IoResult& r) { return !r && r.status != IoStatus::refused; }

// Calls f(0) to f(n - 1) at once, each but the first in a thread of its own,
// and waits for all: for waits on the disk that need not follow one
// another. A thread that cannot be made leaves its call to this one.
template <class F>
void at_once(std::size_t n, const F& f) {
    std::vector<std::thread> threads;
    try {
        threads.resize(n);
    } catch (const std::bad_alloc&) {
        for (std::size_t i = 0; i < n; ++i) f(i);
        return;
    }
    for (std::size_t i = 1; i < n; ++i) {
        try {
            threads[i] = std::thread([&f, i] { f(i); });
        } catch (const std::system_error&) {
            f(i);
        }
    }
    if (n > 0) f(0);
    for (std::thread& t : threads) {
        if (t.joinable()) t.join();
    }
}

// Puts the close's archive folder in place, never over an existing one.
int place_archive(const ArchivePlacement& archive) {
    const std::string from = std::string(archive_dir_name) + "/" + archive.temporary;
    const std::string to = std::string(archive_dir_name) + "/" + archive.name;
    int r = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without RENAME_NOREPLACE; the lock keeps other
        // closes out, so looking first is enough.
        struct stat st {};
        if (::lstat(to.c_str(), &st) == 0) {
            errno = EEXIST;
        } else {
            r = ::rename(from.c_str(), to.c_str());
        }
    }
    return r == 0 ? 0 : errno;
}

}  // namespace

IoResult commit_files(std::span<CommitFile> files, ArchivePlacement* archive) {
    std::vector<FileReplacement> replacements(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].held_back = false;
        files[i].result = replacements[i].start(files[i].file_name, files[i].data, files[i].bytes);
    }
    // The files' syncs wait for the disk together.
    at_once(files.size(), [&](std::size_t i) {
        if (files[i].result) files[i].result = replacements[i].prepare();
    });
    IoResult outcome;
    for (const CommitFile& f : files) {
        if (outcome && save_failed(f.result)) outcome = f.result;
    }
    const auto give_up = [&](const IoResult* why) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!files[i].result) continue;
            replacements[i].abandon();
            if (why) {
                files[i].result = *why;
            } else {
                files[i].held_back = true;
            }
        }
    };
    if (!outcome) {
        give_up(nullptr);
        return outcome;
    }

    // The journal names what is in the data directory itself, each with the
    // identity of its file; a file behind a link is replaced last, outside it.
    JournalRecord record;
    std::vector<std::size_t> journaled, outside;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].result) continue;
        const FileReplacement& r = replacements[i];
        struct stat temp {
        }, target{};
        if (r.directory() != "." || r.target() != files[i].file_name ||
            ::lstat(r.temporary().c_str(), &temp) != 0) {
            outside.push_back(i);
            continue;
        }
        JournalRecord::Rename rename;
        rename.temporary = base_of(r.temporary());
        rename.temporary_id = {static_cast<std::uint64_t>(temp.st_dev),
                               static_cast<std::uint64_t>(temp.st_ino),
                               static_cast<std::uint64_t>(temp.st_size)};
        rename.target = files[i].file_name;
        if (::lstat(r.target().c_str(), &target) == 0) {
            rename.target_id = FileIdentity{static_cast<std::uint64_t>(target.st_dev),
                                            static_cast<std::uint64_t>(target.st_ino),
                                            static_cast<std::uint64_t>(target.st_size)};
        }
        record.renames.push_back(std::move(rename));
        journaled.push_back(i);
    }
    if (archive) {
        struct stat st {};
        const std::string path = std::string(archive_dir_name) + "/" + archive->temporary;
        const int found = ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
        if (found != 0 || !S_ISDIR(st.st_mode)) {
            const IoResult why{IoStatus::open_failed, found != 0 ? found : ENOTDIR};
            give_up(nullptr);
            return why;
        }
        record.archive = JournalRecord::Archive{
            archive->temporary,
            {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0},
            archive->name};
    }
    if (!record.empty()) {
        if (const IoResult j = write_journal(record); !j) {
            // A journal that is no plain file of its own is the one fault:
            // the files are held back, not failed.
            give_up(j.status == IoStatus::refused ? nullptr : &j);
            return j;
        }
    }
    if (archive) {
        if (const int err = place_archive(*archive); err != 0) {
            const IoResult why{IoStatus::write_failed, err};
            give_up(nullptr);
            (void)clear_journal();
            return why;
        }
        sync_directory(archive_dir_name);
        archive->placed = true;
    }

    bool all_renamed = true;
    std::vector<std::string> dirs;
    for (const auto* group : {&journaled, &outside}) {
        for (const std::size_t i : *group) {
            FileReplacement& r = replacements[i];
            const std::string dir = r.directory();
            // A journaled rename that fails leaves its temporary file for the
            // next start to finish.
            files[i].result = r.commit(/*keep_on_failure=*/group == &journaled);
            if (group == &journaled) all_renamed = all_renamed && files[i].result;
            if (outcome && !files[i].result) outcome = files[i].result;
            if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
        }
    }
    for (const std::string& dir : dirs) sync_directory(dir);
    if (archive) {
        const std::string mark =
            std::string(archive_dir_name) + "/" + archive->name + "/" + archive_mark_name;
        if (::unlink(mark.c_str()) == 0) {
            sync_directory(std::string(archive_dir_name) + "/" + archive->name);
        }
    }
    if (all_renamed && !record.empty()) (void)clear_journal();
    return outcome;
}

namespace {

// Whether a desk table holds nothing its missing file would not give back:
// no customers, or only orders without details.
template <class R>
bool says_nothing(const Table<R>& table) {
    if constexpr (std::is_same_v<R, dostavka>) {
        const dostavka none = no_details();
        return std::all_of(table.begin(), table.end(), [&](const dostavka& d) {
            return std::memcmp(&d, &none, sizeof d) == 0;
        });
    } else {
        return table.empty();
    }
}

// Whether the table is one of the order desk's whose file is missing while
// it holds nothing: a shop from before the desk stays without the file.
template <class R>
bool left_unwritten(const Table<R>& table) {
    struct stat st {};
    return table.optional() && !table.file_unread() && ::lstat(table.file_name(), &st) != 0 &&
           errno == ENOENT && says_nothing(table);
}

// One table's part of a commit.
struct PendingSave {
    CommitFile file;
    bool unread = false;   // the table's file was never loaded: not written
    bool skipped = false;  // a desk table without a file that holds nothing: not written
    std::function<void()> on_commit;
    std::function<void()> on_failure;

    template <class R>
    void start(const Table<R>& table) {
        file.file_name = table.file_name();
        file.data = table.data();
        file.bytes = table.count() * sizeof(R);
        unread = table.file_unread();
        skipped = left_unwritten(table);
        on_commit = [&table] { table.set_file_matches(true); };
        // After a save that did not happen, new records are not appended to
        // the file alone: the next durable append writes the whole table.
        on_failure = [&table] { table.set_file_aligned(false); };
    }
    // Refused before writing, on purpose: never holds the others back.
    bool refused() const { return unread || file.result.status == IoStatus::refused; }

    bool written() const { return !unread && !skipped; }

    template <class R>
    void report(const Table<R>& table) const {
        if (skipped) return;
        if (unread) {
            show_message(unread_refusal(table));
        } else if (!file.held_back) {
            report_save(table, file.result);
        }
    }
};

// Why nothing was written when the journal is a link or no plain file.
std::string journal_refused_reason() {
    return std::string(" (журнал ") + journal_file_name + " не обычный файл с одной ссылкой)";
}

// Replaces the files of the saves as one commit (commit_files); a file that
// was never loaded stays out of it. Returns what commit_files returned.
IoResult commit(std::span<PendingSave> saves) {
    std::vector<CommitFile> files;
    for (const PendingSave& s : saves) {
        if (s.written()) files.push_back(s.file);
    }
    const IoResult outcome = commit_files(files);
    std::size_t next = 0;
    for (PendingSave& s : saves) {
        if (!s.written()) continue;
        s.file = files[next++];
        if (s.file.result && !s.file.held_back) {
            s.on_commit();
        } else if (!s.refused()) {
            s.on_failure();
        }
    }
    return outcome;
}

const char* const held_back_text =
    "сохранение не выполнено: ни один файл на диске не заменён, все изменения остались в памяти "
    "до следующего сохранения";

}  // namespace

SaveReport save_all() {
    sync_details();
    PendingSave saves[table_count];
    int next = 0;
    for_each_table([&](const auto& table) { saves[next++].start(table); });
    if (commit(saves).status == IoStatus::refused) {
        show_message(std::string("не могу записать журнал ") + journal_file_name +
                     ": это не обычный файл с одной ссылкой");
    }

    next = 0;
    SaveReport report;
    bool held_back = false;
    for_each_table([&](const auto& table) {
        const PendingSave& s = saves[next++];
        s.report(table);
        held_back = held_back || s.file.held_back;
        // A desk table left unwritten counts as saved: its missing file says
        // all it holds.
        if (!s.skipped && s.refused()) {
            ++report.refused;
        } else if (s.skipped || (s.file.result && !s.file.held_back)) {
            ++report.saved;
        } else {
            ++report.failed;
        }
    });
    if (held_back) show_message(held_back_text);
    return report;
}

namespace {

// New records for the end of one data file; or, with `in_place`, records
// changed in place at `offset`, whose old bytes (read from the file) the
// journal keeps.
struct AppendPart {
    const char* file_name;
    std::uint64_t old_bytes;  // what the file holds before: the table's old records
    const void* data;
    std::size_t bytes;
    bool changed_in_place = false;
    std::uint64_t offset = 0;

    bool in_place() const { return changed_in_place; }
    std::uint64_t at() const { return in_place() ? offset : old_bytes; }
};

enum class AppendOutcome { done, not_possible, failed, journal_refused };

// What a table's file held before records were appended in memory: as it
// was, for the durable append that follows.
struct FileState {
    bool matches;
    bool aligned;
    template <class R>
    explicit FileState(const Table<R>& table)
        : matches(table.file_matches()), aligned(table.file_aligned()) {}
    template <class R>
    void restore(const Table<R>& table) const {
        table.set_file_matches(matches);
        table.set_file_aligned(aligned);
    }
};

std::string appended_reason(int error) {
    std::string r = write_reason(error);
    return r.empty() ? " (" + std::string(std::strerror(error)) + ")" : r;
}

// Syncs the files at once (at_once), so that their syncs wait for the disk
// together rather than one after the other. The errno of the first file
// whose sync failed, or 0.
int sync_together(std::span<const Fd> fds) {
#ifdef SYNC_FILE_RANGE_WRITE
    // Every file's new blocks are given their place and sent to the disk
    // first, so that one commit of the file system's own journal can take
    // the new sizes of all of them, instead of one commit each.
    for (const Fd& fd : fds) (void)::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    std::vector<int> errors(fds.size(), 0);
    at_once(fds.size(), [&](std::size_t i) {
        if (sync_fd(fds[i].get()) != 0) errors[i] = errno;
    });
    for (const int e : errors) {
        if (e != 0) return e;
    }
    return 0;
}

// Appends records to the ends of files whose records line up with their
// tables, under a journal record of the files, their old and new sizes and
// the sums of the new bytes: all of them become durable, or none. Two waits
// for the disk: the journal record, then the files' syncs at once. The
// record is emptied without a sync: a start that still finds it sees every
// file whole at its new size and keeps the records. not_possible when a file
// is not in that state (missing, of another size, write-protected, a link or
// not a plain file); nothing is written then.
AppendOutcome append_durably(std::span<const AppendPart> parts, int& error) {
    std::vector<Fd> fds(parts.size());
    std::vector<std::string> olds(parts.size());  // the bytes changed in place, as on disk
    JournalRecord record;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const AppendPart& p = parts[i];
        fds[i].reset(::open(p.file_name, (p.in_place() ? O_RDWR : O_WRONLY) | O_CLOEXEC | O_NOCTTY |
                                             O_NONBLOCK | O_NOFOLLOW));
        struct stat st {};
        if (fds[i].get() < 0 || ::fstat(fds[i].get(), &st) != 0 ||
            !posix::not_plain_file(st).empty() ||
            static_cast<std::uint64_t>(st.st_size) != p.old_bytes || (st.st_mode & 0222) == 0) {
            return AppendOutcome::not_possible;
        }
        const FileIdentity before{static_cast<std::uint64_t>(st.st_dev),
                                  static_cast<std::uint64_t>(st.st_ino), p.old_bytes};
        if (p.in_place()) {
            if (p.offset + p.bytes > p.old_bytes) return AppendOutcome::not_possible;
            olds[i].resize(p.bytes);
            std::size_t got = 0;
            while (got < p.bytes) {
                const ssize_t r = ::pread(fds[i].get(), olds[i].data() + got, p.bytes - got,
                                          static_cast<off_t>(p.offset + got));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) return AppendOutcome::not_possible;
                got += static_cast<std::size_t>(r);
            }
            record.restores.push_back(
                {p.file_name, before, p.offset, olds[i], appended_checksum(p.data, p.bytes)});
        } else {
            record.truncations.push_back(
                {p.file_name, before, p.old_bytes + p.bytes, appended_checksum(p.data, p.bytes)});
        }
    }
    if (const IoResult j = write_journal(record); !j) {
        error = j.error;
        return j.status == IoStatus::refused ? AppendOutcome::journal_refused
                                             : AppendOutcome::failed;
    }

    std::size_t touched = 0;
    bool ok = true;
    for (; ok && touched < parts.size(); ++touched) {
        const AppendPart& p = parts[touched];
        const char* data = static_cast<const char*>(p.data);
        std::size_t done = 0;
        while (ok && done < p.bytes) {
            const ssize_t w = ::pwrite(fds[touched].get(), data + done, p.bytes - done,
                                       static_cast<off_t>(p.at() + done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = w < 0 ? errno : EIO;
                ok = false;
            } else {
                done += static_cast<std::size_t>(w);
            }
        }
    }
    if (ok) {
        if (const int e = sync_together(fds); e != 0) {
            error = e;
            ok = false;
        }
    }
    if (ok) {
        // Were the emptying lost, the record names an append that a start
        // finds finished and keeps.
        (void)clear_journal(/*durable=*/false);
        return AppendOutcome::done;
    }
    // Back to the old sizes and bytes; where that fails too, the journal
    // stays for the next start, which undoes them unless every one is whole.
    bool undone = true;
    for (std::size_t i = 0; i < touched; ++i) {
        const AppendPart& p = parts[i];
        if (p.in_place()) {
            undone =
                undone && ::pwrite(fds[i].get(), olds[i].data(), p.bytes,
                                   static_cast<off_t>(p.offset)) == static_cast<ssize_t>(p.bytes);
        } else {
            undone = undone && ::ftruncate(fds[i].get(), static_cast<off_t>(p.old_bytes)) == 0;
        }
        undone = undone && sync_fd(fds[i].get()) == 0;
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
// of their files where those line up with the tables (changes in place then
// wait for the next save), else the tables written whole as one commit.
// Returns "" when they are on disk, else the reason.
template <class... R>
std::string make_durable(std::span<const AppendPart> parts, Table<R>&... tables) {
    std::string reason;
    ((reason.empty() && tables.file_unread() ? void(reason = refusal_reason(tables)) : void()),
     ...);
    if (!reason.empty()) return reason;

    if ((tables.file_aligned() && ...)) {
        int error = 0;
        switch (append_durably(parts, error)) {
            case AppendOutcome::done:
                (tables.set_file_aligned(true), ...);
                return {};
            case AppendOutcome::failed:
                return appended_reason(error);
            case AppendOutcome::journal_refused:
                return journal_refused_reason();
            case AppendOutcome::not_possible:
                break;
        }
    }
    PendingSave saves[sizeof...(R)];
    int next = 0;
    (saves[next++].start(tables), ...);
    if (commit(saves).status == IoStatus::refused) return journal_refused_reason();
    for (const PendingSave& s : saves) {
        const IoResult& r = s.file.result;
        if (r && !s.file.held_back) continue;
        if (r.status == IoStatus::refused || r.status == IoStatus::open_failed) {
            return std::string(" (не могу открыть ") + s.file.file_name + " для записи)";
        }
        if (!r) return appended_reason(r.error);
    }
    for (const PendingSave& s : saves) {
        if (s.file.held_back) return " (не удалось записать другой файл)";
    }
    return {};
}

}  // namespace

bool append_order(const zakaz& order, std::span<const zakaz_tovar> lines) {
    return append_order(order, lines, no_details(), CustomerChange{});
}

bool append_order(const zakaz& order, std::span<const zakaz_tovar> lines, const dostavka& details,
                  const CustomerChange& customer) {
    // The details of the orders there are, one each, before this one's.
    sync_details();
    const std::uint64_t lines_before = zakaz_tovars.count();
    const std::uint64_t orders_before = zakazs.count();
    const std::uint64_t customers_before = klients.count();
    const FileState lines_state(zakaz_tovars);
    const FileState orders_state(zakazs);
    const FileState details_state(dostavkas);
    const FileState customers_state(klients);
    const bool new_customer =
        customer.position >= 0 && static_cast<std::uint64_t>(customer.position) == customers_before;
    const bool old_customer = klients.has(customer.position);
    auto& line_rows = TableRows::of(zakaz_tovars);
    auto& detail_rows = TableRows::of(dostavkas);
    auto& customer_rows = TableRows::of(klients);
    try {
        for (const zakaz_tovar& line : lines) append(zakaz_tovars, line);
        append(dostavkas, details);
        if (new_customer) append(klients, customer.record);
        append(zakazs, order);
    } catch (...) {
        // Lines without their order would be taken for the next order's.
        line_rows.resize(lines_before);
        detail_rows.resize(orders_before);
        customer_rows.resize(customers_before);
        lines_state.restore(zakaz_tovars);
        details_state.restore(dostavkas);
        customers_state.restore(klients);
        throw;
    }
    if (old_customer) {
        records_will_change();
        customer_rows[static_cast<std::size_t>(customer.position)] = customer.record;
    }
    if (new_customer || old_customer) klient_book_changed(customer.position);
    lines_state.restore(zakaz_tovars);
    orders_state.restore(zakazs);
    details_state.restore(dostavkas);
    customers_state.restore(klients);

    // A shop from before the desk keeps going without dostavka.dat while its
    // orders have no details.
    const bool details_skipped = left_unwritten(dostavkas);
    // The lines first, the order last, as in memory.
    std::vector<AppendPart> parts = {
        {zakaz_tovars.file_name(), lines_before * sizeof(zakaz_tovar),
         zakaz_tovars.data() + lines_before, lines.size() * sizeof(zakaz_tovar)},
    };
    if (!details_skipped) {
        parts.push_back({dostavkas.file_name(), orders_before * sizeof(dostavka),
                         dostavkas.data() + orders_before, sizeof(dostavka)});
    }
    if (new_customer) {
        parts.push_back({klients.file_name(), customers_before * sizeof(klient),
                         klients.data() + customers_before, sizeof(klient)});
    } else if (old_customer) {
        const auto at = static_cast<std::size_t>(customer.position);
        parts.push_back({klients.file_name(), customers_before * sizeof(klient),
                         klients.data() + at, sizeof(klient), true, at * sizeof(klient)});
    }
    parts.push_back({zakazs.file_name(), orders_before * sizeof(zakaz),
                     zakazs.data() + orders_before, sizeof(zakaz)});
    const bool customer_changed = new_customer || old_customer;
    std::string reason;
    if (customer_changed && details_skipped) {
        reason = make_durable(parts, zakaz_tovars, klients, zakazs);
    } else if (customer_changed) {
        reason = make_durable(parts, zakaz_tovars, dostavkas, klients, zakazs);
    } else if (details_skipped) {
        reason = make_durable(parts, zakaz_tovars, zakazs);
    } else {
        reason = make_durable(parts, zakaz_tovars, dostavkas, zakazs);
    }
    if (reason.empty()) return true;
    zakaz_tovars.mark_changed();
    zakazs.mark_changed();
    dostavkas.mark_changed();
    if (customer_changed) klients.mark_changed();
    show_message("заказ принят, но ещё не записан на диск" + reason +
                 ": он будет записан при следующем сохранении");
    return false;
}

bool append_tovar(const tovar& record) {
    const std::uint64_t before = tovars.count();
    const FileState state(tovars);
    append(tovars, record);
    state.restore(tovars);

    const AppendPart parts[] = {
        {tovars.file_name(), before * sizeof(tovar), tovars.data() + before, sizeof(tovar)}};
    const std::string reason = make_durable(parts, tovars);
    if (reason.empty()) return true;
    tovars.mark_changed();
    show_message("товар добавлен, но ещё не записан на диск" + reason +
                 ": он будет записан при следующем сохранении");
    return false;
}

}  // namespace store
