// Saving several tables as one commit, and making appended records durable:
// the journal-backed writes behind save_all, append_order and append_tovar.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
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

// Threads kept for at_once, each waiting for the call it is given: making a
// thread for every durable append costs more than handing it a call. A
// process made by fork has none of its parent's.
class Helpers {
public:
    static constexpr std::size_t most = 8;

    // Runs f(1) to f(n - 1) on the helpers and f(0) here, and waits for all;
    // false, having run nothing, when the helpers are busy or cannot be had.
    bool run(std::size_t n, const std::function<void(std::size_t)>& f) {
        if (n - 1 > most) return false;
        const std::unique_lock<std::mutex> using_them(in_use_, std::try_to_lock);
        if (!using_them.owns_lock()) return false;
        if (process_ != ::getpid()) {
            // The threads stayed with the parent; their slots are set aside
            // without being destroyed, as their locks may be held there.
            for (Slot*& slot : slots_) {
                if (slot == nullptr) continue;
                slot->set_aside = set_aside_;
                set_aside_ = std::exchange(slot, nullptr);
            }
            process_ = ::getpid();
        }
        for (std::size_t i = 1; i < n; ++i) {
            if (slots_[i - 1] == nullptr && !start(i - 1)) return false;
        }
        for (std::size_t i = 1; i < n; ++i) slots_[i - 1]->give(&f, i);
        f(0);
        for (std::size_t i = 1; i < n; ++i) slots_[i - 1]->wait();
        return true;
    }

private:
    struct Slot {
        std::mutex mutex;
        std::condition_variable changed;
        const std::function<void(std::size_t)>* call = nullptr;
        std::size_t arg = 0;
        Slot* set_aside = nullptr;  // the slots set aside before this one

        void give(const std::function<void(std::size_t)>* f, std::size_t i) {
            const std::lock_guard<std::mutex> lock(mutex);
            call = f;
            arg = i;
            changed.notify_all();
        }
        void wait() {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return call == nullptr; });
        }
        void serve() {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                changed.wait(lock, [this] { return call != nullptr; });
                const auto* f = call;
                const std::size_t i = arg;
                lock.unlock();
                (*f)(i);
                lock.lock();
                call = nullptr;
                changed.notify_all();
            }
        }
    };

    bool start(std::size_t k) {
        // Never destroyed: the thread serves it until the process ends.
        Slot* slot = new (std::nothrow) Slot;
        if (slot == nullptr) return false;
        try {
            std::thread([slot] { slot->serve(); }).detach();
        } catch (const std::system_error&) {
            delete slot;
            return false;
        }
        slots_[k] = slot;
        return true;
    }

    std::mutex in_use_;
    pid_t process_ = 0;
    Slot* slots_[most] = {};
    Slot* set_aside_ = nullptr;  // those of the parent, in a process made by fork
};

Helpers& helpers() {
    static Helpers* const h = new Helpers;  // never destroyed, as its threads are not
    return *h;
}

// Calls f(0) to f(n - 1) at once, each but the first in a thread of its own,
// and waits for all: for waits on the disk that need not follow one
// another. A thread that cannot be made leaves its call to this one.
template <class F>
void at_once(std::size_t n, const F& f) {
    if (n <= 1) {
        if (n == 1) f(0);
        return;
    }
    try {
        if (helpers().run(n, std::function<void(std::size_t)>(std::cref(f)))) return;
    } catch (const std::bad_alloc&) {
    }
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
    f(0);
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

// Whether a file system the files go to has less room free than twice the
// files' bytes, or cannot tell.
bool short_of_room(std::span<const CommitFile> files) {
    std::uint64_t bytes = 0;
    for (const CommitFile& f : files) bytes += f.size();
    std::vector<std::string> dirs;
    for (const CommitFile& f : files) {
        std::string dir = posix::dir_of(f.file_name);
        if (std::find(dirs.begin(), dirs.end(), dir) != dirs.end()) continue;
        struct statvfs vfs {};
        if (::statvfs(dir.c_str(), &vfs) != 0 ||
            std::uint64_t{vfs.f_bavail} * vfs.f_frsize < 2 * bytes) {
            return true;
        }
        dirs.push_back(std::move(dir));
    }
    return false;
}

}  // namespace

IoResult commit_files(std::span<CommitFile> files, ArchivePlacement* archive) {
    // Where the disk is short of room for the new files, what the files
    // replaced by the last commit held is free again first, so that a commit
    // never needs more room than the old files and the new.
    if (releases_pending() && short_of_room(files)) wait_for_releases();
    std::vector<FileReplacement> replacements(files.size());
    // The files are written one after another, in their order, so that a
    // disk short of room refuses the same files whatever the timing; each
    // is sent to the disk while it is written, and their syncs wait for the
    // disk together.
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].held_back = false;
        files[i].result =
            replacements[i].start(files[i].file_name, files[i].data, files[i].bytes, files[i].fill);
    }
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
    // The replaced files' pages and blocks are given back by another thread.
    std::vector<Fd> replaced;
    for (FileReplacement& r : replacements) {
        if (Fd old = r.take_replaced(); old.get() >= 0) replaced.push_back(std::move(old));
    }
    release_later(replaced);
    return outcome;
}

namespace {

// The details found to hold nothing, from the first on: they stay known as
// such until a record changes in place (the store's change hooks) or the
// table's storage moves, so that each accepted order and each save look at
// the details appended since, not at all of them again.
struct EmptyDetails {
    std::uint64_t changes = 0;  // records changed in place so far
    RemovalSubscription counting = add_records_change_hook([this] { ++changes; });
    const dostavka* data = nullptr;
    std::uint64_t changes_then = 0;
    std::size_t known = 0;

    // Whether what is known is of the table as it stands.
    bool current(const Table<dostavka>& table) const {
        return data == table.data() && changes_then == changes && known <= table.count();
    }
    // After a change in place of the details at k alone, made while what is
    // known was current: it stays so, up to k where those now say something.
    void changed_alone(std::size_t k, const dostavka& details) {
        changes_then = changes;
        if (k < known && details_say_something(details)) known = k;
    }
};

EmptyDetails& empty_details() {
    static EmptyDetails e;
    return e;
}

// Whether the index of lines by order (below) is of the tables as they
// stand, and, after a change of records that moves no line and no order
// made while it was, that it still is.
bool lines_index_current();
void lines_index_kept();

// Whether a desk table holds nothing its missing file would not give back:
// no customers, or only orders without details.
template <class R>
bool says_nothing(const Table<R>& table) {
    if constexpr (std::is_same_v<R, dostavka>) {
        EmptyDetails& e = empty_details();
        if (e.data != table.data() || e.changes_then != e.changes || e.known > table.count()) {
            e.data = table.data();
            e.changes_then = e.changes;
            e.known = 0;
        }
        for (; e.known < table.count(); ++e.known) {
            if (details_say_something(table[e.known])) return false;
        }
        return true;
    } else {
        return table.empty();
    }
}

// Whether the table is one of the order desk's whose file is missing while
// it holds nothing: a shop from before the desk stays without the file.
template <class R>
bool left_unwritten(const Table<R>& table) {
    struct stat st {};
    // (In memory-only mode no file is written anyway: nothing to look at.)
    return !memory_only() && table.optional() && !table.file_unread() &&
           ::lstat(table.file_name(), &st) != 0 && errno == ENOENT && says_nothing(table);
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
        file.fill = fill_of(table);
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

struct SavingAll::State {
    PendingSave saves[table_count];
    IoStatus outcome = IoStatus::ok;
    bool finished = false;

    State() {
        sync_details();
        (void)empty_details();  // its hook is subscribed before the tables are read
    }
    // Reads the tables, changes none of their records.
    void write() {
        int next = 0;
        for_each_table([&](const auto& table) { saves[next++].start(table); });
        outcome = commit(saves).status;
    }

    SaveReport report() const {
        if (outcome == IoStatus::refused) {
            show_message(std::string("не могу записать журнал ") + journal_file_name +
                         ": это не обычный файл с одной ссылкой");
        }
        int next = 0;
        SaveReport report;
        bool held_back = false;
        for_each_table([&](const auto& table) {
            const PendingSave& s = saves[next++];
            s.report(table);
            held_back = held_back || s.file.held_back;
            // A desk table left unwritten counts as saved: its missing file
            // says all it holds.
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
};

SaveReport save_all() {
    SavingAll::State state;
    state.write();
    return state.report();
}

SavingAll::SavingAll() : state_(std::make_unique<State>()) { state_->write(); }

SavingAll::~SavingAll() {
    if (!state_->finished) {
        try {
            (void)finish();
        } catch (...) {  // NOLINT(bugprone-empty-catch): the messages could not be shown
        }
    }
}

SaveReport SavingAll::finish() {
    state_->finished = true;
    return state_->report();
}

namespace {

// What one data file gets: byte ranges written at their offsets, the file
// going from old_bytes (what it holds before: the table's old records) to
// new_bytes long. An append writes one range at old_bytes; a change in place
// writes its records where they stand.
struct FilePart {
    struct Piece {
        std::uint64_t offset;
        const void* data;
        std::size_t bytes;
    };
    const char* file_name;
    std::uint64_t old_bytes;
    std::uint64_t new_bytes;
    std::vector<Piece> pieces;
};

FilePart append_part(const char* file_name, std::uint64_t old_bytes, const void* data,
                     std::size_t bytes) {
    return {file_name, old_bytes, old_bytes + bytes, {{old_bytes, data, bytes}}};
}

// One record of a table written over where it stands (held or not).
template <class R>
FilePart in_place_part(const Table<R>& table, std::int32_t at) {
    const std::uint64_t bytes = std::uint64_t{table.length()} * sizeof(R);
    return {table.file_name(),
            bytes,
            bytes,
            {{static_cast<std::uint64_t>(at) * sizeof(R), &table[static_cast<std::size_t>(at)],
              sizeof(R)}}};
}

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

bool write_all(int fd, const void* data, std::size_t bytes, std::uint64_t offset, int& error) {
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t w = ::pwrite(fd, p + done, bytes - done, static_cast<off_t>(offset + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            error = w < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    return true;
}

bool read_all(int fd, std::string& out, std::uint64_t offset, std::size_t bytes) {
    out.resize(bytes);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t r =
            ::pread(fd, out.data() + done, bytes - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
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

// Writes the pieces into files whose records line up with their tables,
// under a journal record of the files, their old and new sizes, the old bytes
// of every range written over, read from the files themselves, and the sums
// of the new bytes: all of it becomes durable, or none. Two waits for the
// disk: the journal record, then the files' syncs at once. The record is
// emptied without a sync: a start that still finds it sees every file whole
// at its new size and keeps the write. not_possible when a file is not in
// that state (missing, of another size, write-protected, a link or not a
// plain file), or the old bytes would not fit a journal record; nothing is
// written then.
AppendOutcome write_durably(std::span<const FilePart> parts, int& error) {
    std::vector<Fd> fds(parts.size());
    JournalRecord record;
    std::size_t restore_bytes = 0;
    bool keepable = true;  // every new byte has its sum: a start keeps the finished write
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const FilePart& p = parts[i];
        bool reads = false;  // the old bytes of a range written over are read first
        for (const FilePart::Piece& piece : p.pieces) reads = reads || piece.offset < p.old_bytes;
        reads = reads || p.new_bytes < p.old_bytes;
        fds[i].reset(::open(p.file_name, (reads ? O_RDWR : O_WRONLY) | O_CLOEXEC | O_NOCTTY |
                                             O_NONBLOCK | O_NOFOLLOW));
        struct stat st {};
        if (fds[i].get() < 0 || ::fstat(fds[i].get(), &st) != 0 ||
            !posix::not_plain_file(st).empty() ||
            static_cast<std::uint64_t>(st.st_size) != p.old_bytes || (st.st_mode & 0222) == 0) {
            return AppendOutcome::not_possible;
        }
        const FileIdentity before{static_cast<std::uint64_t>(st.st_dev),
                                  static_cast<std::uint64_t>(st.st_ino), p.old_bytes};
        // A file that keeps its size needs only its old bytes back.
        if (p.new_bytes != p.old_bytes) {
            // The sum of the bytes past the old size, which one piece holds.
            std::optional<std::uint64_t> sum;
            if (p.new_bytes < p.old_bytes) sum = appended_checksum(nullptr, 0);
            for (const FilePart::Piece& piece : p.pieces) {
                if (piece.offset == p.old_bytes && piece.offset + piece.bytes == p.new_bytes) {
                    sum = appended_checksum(piece.data, piece.bytes);
                }
            }
            keepable = keepable && sum.has_value();
            record.truncations.push_back({p.file_name, before, p.new_bytes, sum});
        }
        std::vector<JournalRecord::Restore> restores;
        // What a shorter file loses at its end is written over too.
        std::vector<FilePart::Piece> covered = p.pieces;
        if (p.new_bytes < p.old_bytes) {
            covered.push_back(
                {p.new_bytes, nullptr, static_cast<std::size_t>(p.old_bytes - p.new_bytes)});
        }
        std::sort(covered.begin(), covered.end(),
                  [](const auto& a, const auto& b) { return a.offset < b.offset; });
        for (const FilePart::Piece& piece : covered) {
            if (piece.offset >= p.old_bytes) continue;
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(piece.bytes, p.old_bytes - piece.offset));
            restore_bytes += n;
            if (restore_bytes > max_restore_bytes) return AppendOutcome::not_possible;
            JournalRecord::Restore r;
            r.file = p.file_name;
            r.before = before;
            r.offset = piece.offset;
            // The new bytes there are the piece's; a cut end has none.
            r.new_sum = appended_checksum(piece.data, piece.data != nullptr ? n : 0);
            if (!read_all(fds[i].get(), r.bytes, piece.offset, n)) {
                return AppendOutcome::not_possible;
            }
            restores.push_back(std::move(r));
        }
        std::sort(restores.begin(), restores.end(),
                  [](const auto& a, const auto& b) { return a.offset < b.offset; });
        for (auto& r : restores) record.restores.push_back(std::move(r));
    }
    if (const IoResult j = write_journal(record); !j) {
        error = j.error;
        return j.status == IoStatus::refused ? AppendOutcome::journal_refused
                                             : AppendOutcome::failed;
    }

    std::size_t touched = 0;
    bool ok = true;
    for (; ok && touched < parts.size(); ++touched) {
        const FilePart& p = parts[touched];
        const int fd = fds[touched].get();
        for (const FilePart::Piece& piece : p.pieces) {
            ok = ok && write_all(fd, piece.data, piece.bytes, piece.offset, error);
        }
        if (ok && p.new_bytes < p.old_bytes &&
            ::ftruncate(fd, static_cast<off_t>(p.new_bytes)) != 0) {
            error = errno;
            ok = false;
        }
    }
    if (ok) {
        if (const int e = sync_together(fds); e != 0) {
            error = e;
            ok = false;
        }
    }
    if (ok) {
        // Were the emptying lost, the record names a write that a start
        // finds finished and keeps.
        if (keepable) {
            (void)clear_journal(/*durable=*/false);
            return AppendOutcome::done;
        }
        if (const IoResult j = clear_journal(); j) return AppendOutcome::done;
        // The records are on disk, but a start would still undo them: undo
        // them now, so that what the operator is told holds.
        error = EIO;
        touched = parts.size();
    }
    // Back to the old bytes and sizes; where that fails too, the journal
    // stays for the next start, which undoes them unless every one is whole.
    bool undone = true;
    for (std::size_t i = 0; i < touched; ++i) {
        const int fd = fds[i].get();
        int ignored = 0;
        for (const auto& r : record.restores) {
            if (r.file != parts[i].file_name) continue;
            undone = undone && write_all(fd, r.bytes.data(), r.bytes.size(), r.offset, ignored);
        }
        undone = undone && ::ftruncate(fd, static_cast<off_t>(parts[i].old_bytes)) == 0 &&
                 sync_fd(fd) == 0;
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
std::string make_durable(std::span<const FilePart> parts, Table<R>&... tables) {
    if (memory_only()) {
        (tables.mark_changed(), ...);
        return {};
    }
    std::string reason;
    ((reason.empty() && tables.file_unread() ? void(reason = refusal_reason(tables)) : void()),
     ...);
    if (!reason.empty()) return reason;

    if ((tables.file_aligned() && ...)) {
        int error = 0;
        switch (write_durably(parts, error)) {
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

// Makes an order's parts durable (its lines, its details unless the shop
// keeps none, its customer when that changed, and the order) under one
// journal record, with the tables they belong to. When that fails, the
// tables wait for the next save and the operator is told that the order was
// `done` ("принят", "изменён") but is not on disk yet.
bool make_order_durable(std::span<const FilePart> parts, bool customer_changed,
                        bool details_skipped, const char* done) {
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
    show_message(std::string("заказ ") + done + ", но ещё не записан на диск" + reason +
                 ": он будет записан при следующем сохранении");
    return false;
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
    auto& details_implied = TableRows::implied_of(dostavkas);
    auto& customer_rows = TableRows::of(klients);
    const std::size_t details_held = detail_rows.size();
    const std::uint32_t details_implied_before = details_implied;
    // Details that say nothing are not held past the last ones held (nor
    // are they in the memory-only mode, where every order's are held).
    const bool details_held_now = memory_only() || details_say_something(details);
    try {
        for (const zakaz_tovar& line : lines) append(zakaz_tovars, line);
        if (details_held_now) {
            append(dostavkas, details);
        } else {
            if (dostavkas.length() >= max_table_bytes / sizeof(dostavka)) {
                throw_table_full(dostavkas.file_name());
            }
            ++details_implied;
            dostavkas.mark_changed();
        }
        if (new_customer) append(klients, customer.record);
        append(zakazs, order);
    } catch (...) {
        // Lines without their order would be taken for the next order's.
        line_rows.resize(lines_before);
        detail_rows.resize(details_held);
        details_implied = details_implied_before;
        customer_rows.resize(customers_before);
        lines_state.restore(zakaz_tovars);
        details_state.restore(dostavkas);
        customers_state.restore(klients);
        throw;
    }
    if (old_customer) {
        // A customer changed in place: no line and no detail changes.
        const bool lines_known = lines_index_current();
        const bool emptiness_known = empty_details().current(dostavkas);
        records_will_change();
        customer_rows[static_cast<std::size_t>(customer.position)] = customer.record;
        if (lines_known) lines_index_kept();
        if (emptiness_known) empty_details().changes_then = empty_details().changes;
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
    std::vector<FilePart> parts = {
        append_part(zakaz_tovars.file_name(), lines_before * sizeof(zakaz_tovar),
                    zakaz_tovars.data() + lines_before, lines.size() * sizeof(zakaz_tovar)),
    };
    if (!details_skipped) {
        parts.push_back(append_part(dostavkas.file_name(), orders_before * sizeof(dostavka),
                                    &dostavkas[orders_before], sizeof(dostavka)));
    }
    if (new_customer) {
        parts.push_back(append_part(klients.file_name(), customers_before * sizeof(klient),
                                    klients.data() + customers_before, sizeof(klient)));
    } else if (old_customer) {
        parts.push_back(in_place_part(klients, customer.position));
    }
    parts.push_back(append_part(zakazs.file_name(), orders_before * sizeof(zakaz),
                                zakazs.data() + orders_before, sizeof(zakaz)));
    return make_order_durable(parts, new_customer || old_customer, details_skipped, "принят");
}

bool change_order(std::int32_t k, const zakaz& order, std::span<const zakaz_tovar> lines) {
    if (!zakazs.has(k)) return false;
    sync_details();
    const dostavka details = details_of(k);
    return change_order(k, order, lines, details, CustomerChange{});
}

namespace {

// The places of each order's lines in zakaz_tovars, rising, by key: the
// order's position, or the count of orders for the lines naming no order
// (which count as one order of their own). Made in one pass when a change
// first needs it; change_order keeps it right itself, and the lines and
// orders appended since (which move no line) are taken in when it is next
// needed. Any other change of records drops it (the change hooks).
class LinesByOrder {
public:
    std::size_t key_of(std::int32_t z) const {
        return z >= 0 && static_cast<std::size_t>(z) < orders_known_ ? static_cast<std::size_t>(z)
                                                                     : orders_known_;
    }
    std::vector<std::uint32_t>& places(std::size_t key) { return by_key_[key]; }

    // Whether the places are of the lines as they stand, apart from lines
    // and orders appended since; and, after a change of records that moved
    // none, that they still are.
    bool current() const { return valid_ && changes_then_ == changes_; }
    void kept() { changes_then_ = changes_; }

    // Makes the places those of `rows` with `order_count` orders. Throws
    // std::bad_alloc, leaving them to be made afresh.
    void bring_up_to_date(const Table<zakaz_tovar>::storage_type& rows, std::size_t order_count) {
        const bool whole = valid_ && changes_then_ == changes_ && order_count >= orders_known_ &&
                           rows.size() >= lines_known_;
        valid_ = false;
        if (!whole) {
            make(rows, order_count);
        } else {
            take_in(rows, order_count);
        }
        changes_then_ = changes_;
        valid_ = true;
    }

    // After change_order's own change, which made the places `touched`
    // (rising) hold other lines or none, the lines being `line_count` from
    // now on: the keys' places are made right. `keys`: the keys of the lines
    // those places held before and hold now, rising and each once. Throws
    // std::bad_alloc, leaving them to be made afresh.
    void changed(const Table<zakaz_tovar>::storage_type& rows, std::size_t line_count,
                 std::span<const std::size_t> touched, std::span<const std::size_t> keys) {
        valid_ = false;
        const auto is_touched = [touched](std::size_t p) {
            return std::binary_search(touched.begin(), touched.end(), p);
        };
        for (const std::size_t key : keys) {
            std::vector<std::uint32_t>& q = by_key_[key];
            std::erase_if(q, is_touched);
            const std::size_t before = q.size();
            for (const std::size_t p : touched) {
                if (p < line_count && key_of(rows[p].zakaz) == key) {
                    q.push_back(static_cast<std::uint32_t>(p));
                }
            }
            std::inplace_merge(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(before), q.end());
        }
        lines_known_ = line_count;
        changes_then_ = changes_;
        valid_ = true;
    }

private:
    static_assert(max_table_bytes / sizeof(zakaz_tovar) <=
                  std::numeric_limits<std::uint32_t>::max());

    void make(const Table<zakaz_tovar>::storage_type& rows, std::size_t order_count) {
        orders_known_ = order_count;
        lines_known_ = 0;
        std::vector<std::uint32_t> counts(order_count + 1, 0);
        for (const zakaz_tovar& line : rows) ++counts[key_of(line.zakaz)];
        by_key_.clear();
        by_key_.resize(order_count + 1);
        for (std::size_t key = 0; key <= order_count; ++key) by_key_[key].reserve(counts[key]);
        take_in(rows, order_count);
    }

    // The orders and lines appended since: the lines naming no order that
    // name one of the new orders go to it.
    void take_in(const Table<zakaz_tovar>::storage_type& rows, std::size_t order_count) {
        if (order_count > orders_known_) {
            std::vector<std::uint32_t> none = std::move(by_key_[orders_known_]);
            by_key_[orders_known_].clear();
            by_key_.resize(order_count + 1);
            orders_known_ = order_count;
            for (const std::uint32_t p : none) by_key_[key_of(rows[p].zakaz)].push_back(p);
        }
        for (std::size_t i = lines_known_; i < rows.size(); ++i) {
            by_key_[key_of(rows[i].zakaz)].push_back(static_cast<std::uint32_t>(i));
        }
        lines_known_ = rows.size();
    }

    std::uint64_t changes_ = 0;  // records changed in place so far
    RemovalSubscription counting_ = add_records_change_hook([this] { ++changes_; });
    bool valid_ = false;
    std::uint64_t changes_then_ = 0;
    std::size_t orders_known_ = 0;
    std::size_t lines_known_ = 0;
    std::vector<std::vector<std::uint32_t>> by_key_;  // orders_known_ + 1 keys
};

LinesByOrder& lines_by_order() {
    static LinesByOrder index;
    return index;
}

bool lines_index_current() { return lines_by_order().current(); }
void lines_index_kept() { lines_by_order().kept(); }

// The places of the lines of the orders of the lines a change moves, rising,
// taken from the index, which close_up changes as it moves them.
class MovedOrders {
public:
    explicit MovedOrders(LinesByOrder& index) : index_(index) {}
    std::size_t key_of(std::int32_t z) const { return index_.key_of(z); }
    void watch(std::size_t key) {
        if (places_.contains(key)) return;
        const std::vector<std::uint32_t>& q = index_.places(key);
        places_.emplace(key, std::vector<std::size_t>(q.begin(), q.end()));
    }
    std::vector<std::size_t>& places(std::size_t key) { return places_.at(key); }

private:
    LinesByOrder& index_;
    std::map<std::size_t, std::vector<std::size_t>> places_;
};

// How the table closes up when `freed` (the changed order's places that
// go, rising) are taken out of the `count` lines: it ends freed.size() lines
// sooner. Each line past the new end that stays fills a freed place below
// it, the largest left, and the lines of its own order from the first past
// that place on each move to the place of the one before, so that its lines
// keep their order; every other line stays where it stands. The moves, in
// the order they are made.
std::vector<LineMove> close_up(const Table<zakaz_tovar>::storage_type& rows, std::size_t count,
                               std::span<const std::size_t> freed, MovedOrders& orders) {
    const std::size_t after = count - freed.size();
    const auto past = std::lower_bound(freed.begin(), freed.end(), after);
    std::vector<std::size_t> holes(freed.begin(), past);
    std::vector<LineMove> moves;
    auto next_freed = freed.end();  // the freed places past the new end, from the last
    for (std::size_t p = count; p-- > after;) {
        if (next_freed != past && *(next_freed - 1) == p) {
            --next_freed;
            continue;
        }
        // The line at p is the last of its order left: every place past it
        // was freed or left.
        std::vector<std::size_t>& q = orders.places(orders.key_of(rows[p].zakaz));
        const std::size_t hole = holes.back();
        holes.pop_back();
        const auto first =
            static_cast<std::size_t>(std::upper_bound(q.begin(), q.end(), hole) - q.begin());
        std::size_t to = hole;
        for (std::size_t j = first; j < q.size(); ++j) {
            moves.push_back({to, q[j]});
            to = q[j];
        }
        q.pop_back();
        q.insert(q.begin() + static_cast<std::ptrdiff_t>(first), hole);
    }
    return moves;
}

}  // namespace

bool change_order(std::int32_t k, const zakaz& order, std::span<const zakaz_tovar> lines,
                  const dostavka& new_details, const CustomerChange& customer) {
    return change_order(k, order, lines, new_details, customer, nullptr);
}

bool change_order(std::int32_t k, const zakaz& order, std::span<const zakaz_tovar> lines,
                  const dostavka& new_details, const CustomerChange& customer,
                  std::vector<LineMove>* moves_made) {
    if (!zakazs.has(k)) return false;
    // The details of every order, this one's among them.
    sync_details();
    const dostavka details = new_details;
    auto& rows = TableRows::of(zakaz_tovars);
    const std::size_t lines_before = rows.size();
    std::vector<std::size_t> slots;  // the places of the order's old lines
    std::size_t lines_after = lines_before;
    std::vector<LineMove> moves;  // fewer lines: how the table closes up
    LinesByOrder& index = lines_by_order();
    try {
        index.bring_up_to_date(rows, zakazs.count());
        const std::vector<std::uint32_t>& own = index.places(index.key_of(k));
        slots.assign(own.begin(), own.end());
        lines_after = lines_before - slots.size() + lines.size();
        if (lines.size() > slots.size()) {
            if (lines_after > max_table_bytes / sizeof(zakaz_tovar)) {
                throw_table_full(zakaz_tovars.file_name());
            }
            rows.reserve(lines_after);
        } else if (lines.size() < slots.size()) {
            // The orders of the lines past the new end, whose places they
            // move along.
            MovedOrders orders(index);
            for (std::size_t i = lines_after; i < lines_before; ++i) {
                if (rows[i].zakaz != k) orders.watch(orders.key_of(rows[i].zakaz));
            }
            moves = close_up(rows, lines_before, std::span(slots).subspan(lines.size()), orders);
        }
    } catch (const std::bad_alloc&) {
        throw_no_memory(zakaz_tovars.file_name());
    } catch (const std::length_error&) {
        throw_no_memory(zakaz_tovars.file_name());
    }
    const std::size_t kept = std::min(slots.size(), lines.size());
    std::vector<std::size_t> written;  // the places of lines written below the new end
    // For the index: the places whose lines change or go, and the keys of
    // the lines they hold before and after.
    std::vector<std::size_t> touched;
    std::vector<std::size_t> keys;
    try {
        for (std::size_t i = 0; i < kept; ++i) written.push_back(slots[i]);
        for (const LineMove& m : moves) {
            if (m.to < lines_after) written.push_back(m.to);
        }
        std::sort(written.begin(), written.end());
        written.erase(std::unique(written.begin(), written.end()), written.end());
        // Past the lower of the two ends: the lines added or gone.
        const std::size_t low = std::min(lines_before, lines_after);
        const std::size_t high = std::max(lines_before, lines_after);
        touched.reserve(written.size() + (high - low));
        touched = written;
        for (std::size_t i = low; i < high; ++i) touched.push_back(i);
        for (const std::size_t p : touched) {
            if (p < lines_before) keys.push_back(index.key_of(rows[p].zakaz));
        }
        keys.reserve(keys.size() + touched.size());
    } catch (const std::bad_alloc&) {
        throw_no_memory(zakaz_tovars.file_name());
    }
    // Details that say something are held, with those before them; an order
    // past the held ones whose details say nothing keeps standing for them.
    const bool details_held =
        static_cast<std::size_t>(k) < dostavkas.count() || details_say_something(details);
    if (details_held) dostavkas.hold_up_to(static_cast<std::size_t>(k) + 1);
    EmptyDetails& empty = empty_details();
    const bool emptiness_known = empty.current(dostavkas);
    const FileState lines_state(zakaz_tovars);
    const FileState orders_state(zakazs);
    const FileState details_state(dostavkas);
    const FileState customers_state(klients);
    const std::uint64_t customers_before = klients.count();
    const bool new_customer =
        customer.position >= 0 && static_cast<std::uint64_t>(customer.position) == customers_before;
    const bool old_customer = klients.has(customer.position);
    auto& customer_rows = TableRows::of(klients);
    if (new_customer) {
        try {
            append(klients, customer.record);
        } catch (...) {
            customer_rows.resize(customers_before);
            customers_state.restore(klients);
            throw;
        }
    }

    // Nothing below throws: the reserve above made room.
    records_will_change();
    for (std::size_t i = 0; i < kept; ++i) rows[slots[i]] = lines[i];
    for (std::size_t i = kept; i < lines.size(); ++i) rows.push_back(lines[i]);
    for (const LineMove& m : moves) rows[m.to] = rows[m.from];
    if (moves_made) moves_made->swap(moves);  // no allocation
    if (lines_after < lines_before) rows.resize(lines_after);
    TableRows::of(zakazs)[static_cast<std::size_t>(k)] = order;
    if (details_held) TableRows::of(dostavkas)[static_cast<std::size_t>(k)] = details;
    if (old_customer) customer_rows[static_cast<std::size_t>(customer.position)] = customer.record;
    if (new_customer || old_customer) klient_book_changed(customer.position);
    lines_state.restore(zakaz_tovars);
    orders_state.restore(zakazs);
    details_state.restore(dostavkas);
    customers_state.restore(klients);
    // The change knows what it changed: the index of lines and what is known
    // of empty details stay right without another pass.
    if (emptiness_known) empty.changed_alone(static_cast<std::size_t>(k), details);
    for (const std::size_t p : touched) {
        if (p < lines_after) keys.push_back(index.key_of(rows[p].zakaz));  // no allocation
    }
    try {
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        index.changed(rows, lines_after, touched, keys);
    } catch (const std::bad_alloc&) {
        // Made afresh at the next change.
    }

    // The lines first, then the order, as for an append.
    FilePart line_part{zakaz_tovars.file_name(),
                       lines_before * sizeof(zakaz_tovar),
                       lines_after * sizeof(zakaz_tovar),
                       {}};
    const auto piece = [&](std::size_t from, std::size_t to) {
        line_part.pieces.push_back({from * sizeof(zakaz_tovar), zakaz_tovars.data() + from,
                                    (to - from) * sizeof(zakaz_tovar)});
    };
    // Runs of neighbouring places as one piece each.
    for (std::size_t i = 0; i < written.size();) {
        std::size_t j = i + 1;
        while (j < written.size() && written[j] == written[j - 1] + 1) ++j;
        piece(written[i], written[j - 1] + 1);
        i = j;
    }
    if (lines.size() > slots.size()) piece(lines_before, lines_after);
    std::vector<FilePart> parts = {line_part};
    const bool details_skipped = left_unwritten(dostavkas);
    if (!details_skipped) parts.push_back(in_place_part(dostavkas, k));
    if (new_customer) {
        parts.push_back(append_part(klients.file_name(), customers_before * sizeof(klient),
                                    klients.data() + customers_before, sizeof(klient)));
    } else if (old_customer) {
        parts.push_back(in_place_part(klients, customer.position));
    }
    parts.push_back(in_place_part(zakazs, k));
    return make_order_durable(parts, new_customer || old_customer, details_skipped, "изменён");
}

bool append_tovar(const tovar& record) {
    const std::uint64_t before = tovars.count();
    const FileState state(tovars);
    append(tovars, record);
    state.restore(tovars);

    const FilePart parts[] = {append_part(tovars.file_name(), before * sizeof(tovar),
                                          tovars.data() + before, sizeof(tovar))};
    const std::string reason = make_durable(parts, tovars);
    if (reason.empty()) return true;
    tovars.mark_changed();
    show_message("товар добавлен, но ещё не записан на диск" + reason +
                 ": он будет записан при следующем сохранении");
    return false;
}

}  // namespace store
