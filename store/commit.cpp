// Saving several tables as one commit, and making appended records durable:
// the journal-backed writes behind save_all, append_order and append_tovar.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "store/file_io.h"
#include "store/journal.h"
#include "store/rows_p.h"
#include "store/saving_p.h"
#include "store/tables.h"

namespace store {

using saving::report_save;
using saving::unread_refusal;
using saving::write_reason;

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
// when any save could not be written, none (each save's result and
// held_back then say what happened).
void commit(std::span<PendingSave> saves) {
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
        return;
    }
    if (record.empty()) return;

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
    ((reason.empty() && tables.file_unread() ? void(reason = refusal_reason(tables)) : void()),
     ...);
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
    auto& rows = TableRows::of(zakaz_tovars);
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

}  // namespace store
