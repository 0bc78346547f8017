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
#include <type_traits>
#include <vector>

#include "store/customers.h"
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

// One table's part of a commit.
struct PendingSave {
    const char* file_name = nullptr;
    FileReplacement file;
    IoResult result;
    bool unread = false;     // the table's file was never loaded: not written
    bool skipped = false;    // an empty desk table without a file: nothing to write
    bool held_back = false;  // written, but not committed because another failed
    std::function<void()> on_commit;

    template <class R>
    void start(const Table<R>& table) {
        file_name = table.file_name();
        unread = table.file_unread();
        struct stat st {};
        skipped = !unread && table.optional() && ::lstat(table.file_name(), &st) != 0 &&
                  errno == ENOENT && says_nothing(table);
        if (skipped) {
            result = IoResult{};
        } else if (!unread) {
            result = file.start(table.file_name(), table.data(), table.count() * sizeof(R));
        }
        on_commit = [&table] { table.set_file_matches(true); };
    }
    // Refused before writing, on purpose: never holds the others back.
    bool refused() const { return unread || result.status == IoStatus::refused; }
    bool written() const { return !unread && !skipped && result; }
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
        if (s.result && !s.unread && !s.skipped) s.on_commit();
    }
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

// New records for the end of one data file; or, with `old_data`, records
// changed in place at `offset`, whose old bytes the journal keeps.
struct AppendPart {
    const char* file_name;
    std::uint64_t old_bytes;  // what the file holds before: the table's old records
    const void* data;
    std::size_t bytes;
    const void* old_data = nullptr;
    std::uint64_t offset = 0;

    bool in_place() const { return old_data != nullptr; }
    std::uint64_t at() const { return in_place() ? offset : old_bytes; }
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
        if (p.in_place()) {
            record.restores.push_back({p.file_name, p.offset,
                                       std::string(static_cast<const char*>(p.old_data), p.bytes)});
        } else {
            record.truncations.emplace_back(p.file_name, p.old_bytes);
        }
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
                                       static_cast<off_t>(p.at() + done));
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
    // Back to the old sizes and bytes; where that fails too, the journal
    // stays and the next start undoes them.
    bool undone = true;
    for (std::size_t i = 0; i < touched; ++i) {
        const AppendPart& p = parts[i];
        if (p.in_place()) {
            undone =
                undone && ::pwrite(fds[i].fd, p.old_data, p.bytes, static_cast<off_t>(p.offset)) ==
                              static_cast<ssize_t>(p.bytes);
        } else {
            undone = undone && ::ftruncate(fds[i].fd, static_cast<off_t>(p.old_bytes)) == 0;
        }
        undone = undone && sync_fd(fds[i].fd) == 0;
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
    return append_order(order, lines, no_details(), CustomerChange{});
}

bool append_order(const zakaz& order, std::span<const zakaz_tovar> lines, const dostavka& details,
                  const CustomerChange& customer) {
    // The details of the orders there are, one each, before this one's.
    sync_details();
    const std::uint64_t lines_before = zakaz_tovars.count();
    const std::uint64_t orders_before = zakazs.count();
    const std::uint64_t customers_before = klients.count();
    const bool lines_matched = zakaz_tovars.file_matches();
    const bool orders_matched = zakazs.file_matches();
    const bool details_matched = dostavkas.file_matches();
    const bool customers_matched = klients.file_matches();
    const bool new_customer =
        customer.position >= 0 && static_cast<std::uint64_t>(customer.position) == customers_before;
    const bool old_customer = klients.has(customer.position);
    auto& line_rows = TableRows::of(zakaz_tovars);
    auto& detail_rows = TableRows::of(dostavkas);
    auto& customer_rows = TableRows::of(klients);
    // The customer as the file holds it, for the journal.
    const klient previous =
        old_customer ? klients[static_cast<std::size_t>(customer.position)] : zeroed<klient>();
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
        zakaz_tovars.set_file_matches(lines_matched);
        dostavkas.set_file_matches(details_matched);
        klients.set_file_matches(customers_matched);
        throw;
    }
    if (old_customer) {
        records_will_change();
        TableRows::of(klients)[static_cast<std::size_t>(customer.position)] = customer.record;
    }
    klient_book_changed(customer.position);
    zakaz_tovars.set_file_matches(lines_matched);
    zakazs.set_file_matches(orders_matched);
    dostavkas.set_file_matches(details_matched);
    klients.set_file_matches(customers_matched);

    // The lines first: an order on disk never lacks them, even if the
    // journal itself were lost.
    // A shop from before the desk keeps going without dostavka.dat while its
    // orders have no details.
    struct stat st {};
    const bool details_skipped =
        ::lstat(dostavkas.file_name(), &st) != 0 && errno == ENOENT && says_nothing(dostavkas);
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
                         klients.data() + at, sizeof(klient), &previous, at * sizeof(klient)});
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
