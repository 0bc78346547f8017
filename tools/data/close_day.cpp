#include "tools/data/close_day.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "store/file_io.h"
#include "store/journal.h"
#include "store/lock.h"
#include "store/records.h"
#include "store/shift.h"
#include "tools/data/layout.h"
#include "tools/data/shift_report.h"

namespace data {
namespace {

constexpr const char* orders_file = store::names_of(store::TableId::zakaz).file;
constexpr const char* lines_file = store::names_of(store::TableId::zakaz_tovar).file;
constexpr const char* details_file = store::names_of(store::TableId::dostavka).file;

using store::Fd;

std::string reason(int err) { return std::strerror(err); }

// A whole data file, mapped read-only. A missing file reads as empty.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() {
        if (data_ != nullptr) ::munmap(data_, size_);
    }

    // "" on success, else why the file cannot be read.
    std::string open(const std::string& path) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (fd.get() < 0) {
            if (errno == ENOENT) return {};
            return reason(errno);
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return reason(errno);
        if (!S_ISREG(st.st_mode)) return "not a plain file";
        size_ = static_cast<std::size_t>(st.st_size);
        if (size_ == 0) return {};
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (p == MAP_FAILED) {
            size_ = 0;
            return reason(errno);
        }
        data_ = static_cast<char*>(p);
        (void)::madvise(data_, size_, MADV_SEQUENTIAL);
        return {};
    }

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool same_bytes(const MappedFile& other) const {
        return size_ == other.size_ && (size_ == 0 || std::memcmp(data_, other.data_, size_) == 0);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// The whole records of a small reference table; a missing file is empty.
template <class R>
std::string load_table(const std::string& path, std::vector<R>& rows) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
    const store::IoResult r = store::read_records(path, sizeof(R), [&](std::size_t n) {
        rows.resize(n);
        return reinterpret_cast<char*>(rows.data());
    });
    if (r) return {};
    if (r.status == store::IoStatus::too_large) return "the file is too large";
    return r.error ? reason(r.error) : "the file changed while it was read";
}

// The day the shift began, as the program recorded it: today when there is
// no record (or a record of a day after today).
std::string shift_day() {
    const store::CivilDate now = store::today();
    const std::optional<store::CivilDate> recorded = store::read_shift_file();
    return store::date_text(recorded && *recorded < now ? *recorded : now);
}

// When the data files the report reads were last written, as the report
// says it: HH:MM, with the date before it when that is not `today`.
std::string last_saved_at(const std::string& today) {
    std::time_t newest = 0;
    for (const char* file : {"tovar.dat", "pizzeria.dat", "mashine.dat", orders_file, lines_file}) {
        struct stat st {};
        if (::stat(file, &st) == 0) newest = std::max(newest, st.st_mtim.tv_sec);
    }
    std::tm local{};
    ::localtime_r(&newest, &local);
    char day[16], minute[8];
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    std::strftime(minute, sizeof minute, "%H:%M", &local);
    return day == today ? std::string(minute) : std::string(day) + " " + minute;
}

// An archive folder's name, YYYY-MM-DD or YYYY-MM-DD-N with N from 2, as
// (date, N) with N = 1 for the first close of the day; nullopt for any other
// name.
std::optional<std::pair<std::string, unsigned long>> archive_key(const std::string& name) {
    if (name.size() < 10) return std::nullopt;
    for (std::size_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return std::nullopt;
    }
    if (name.size() == 10) return std::pair{name, 1ul};
    if (name[10] != '-' || name.size() == 11 || name.size() > 20) return std::nullopt;
    unsigned long n = 0;
    for (std::size_t i = 11; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    if (n < 2) return std::nullopt;
    return std::pair{name.substr(0, 10), n};
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The archive folder of the latest close, by its name, or "".
std::string newest_archive() {
    DIR* d = ::opendir(archive_dir_name);
    if (d == nullptr) return {};
    std::string best;
    std::pair<std::string, unsigned long> best_key;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        const auto key = archive_key(name);
        if (!key || !is_directory(std::string(archive_dir_name) + "/" + name)) continue;
        if (best.empty() || *key > best_key) {
            best = name;
            best_key = *key;
        }
    }
    ::closedir(d);
    return best;
}

// The files a close puts in its folder, by name: nothing else is ever
// removed from one.
std::vector<std::string> archive_file_names() {
    std::vector<std::string> names;
    for (const Layout& l : layouts()) names.push_back(l.file);
    names.emplace_back("report.csv");
    names.emplace_back("report.html");
    names.emplace_back(store::archive_mark_name);  // last: the folder stays marked until empty
    return names;
}

// Removes a close's temporary folder archive/NAME: only one that the close
// marked as its own (a real folder of this user with the mark in it), and
// in it only the files a close makes; or an empty one. False when it stays.
bool remove_close_folder(const std::string& name) {
    Fd archive(::open(archive_dir_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (archive.get() < 0) return false;
    Fd folder(
        ::openat(archive.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {
    }, mark{};
    if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid()) {
        return false;
    }
    if (::fstatat(folder.get(), store::archive_mark_name, &mark, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(mark.st_mode)) {
        // A close killed before it marked its folder left it empty; an empty
        // folder is all that goes.
        return ::unlinkat(archive.get(), name.c_str(), AT_REMOVEDIR) == 0;
    }
    for (const std::string& file : archive_file_names()) {
        struct stat f {};
        if (::fstatat(folder.get(), file.c_str(), &f, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(f.st_mode)) {
            (void)::unlinkat(folder.get(), file.c_str(), 0);
        }
    }
    return ::unlinkat(archive.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

// Removes the temporary folders that closes cut short left inside archive/.
int remove_temporary_archives(std::ostream& err) {
    DIR* d = ::opendir(archive_dir_name);
    if (d == nullptr) return 0;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (store::is_archive_temp_name(name)) names.push_back(name);
    }
    ::closedir(d);
    int removed = 0;
    for (const std::string& name : names) {
        const std::string path = std::string(archive_dir_name) + "/" + name;
        if (!is_directory(path)) continue;
        if (remove_close_folder(name)) {
            ++removed;
        } else {
            err << "molvaran-data: warning: " << path
                << " is left as it is: it is not a folder of a close cut short, or holds files "
                   "a close does not make\n";
        }
    }
    if (removed > 0) store::sync_directory(archive_dir_name);
    return removed;
}

// Copies `from` (a missing file as an empty one) into the new file `to` and
// starts sending it to the disk; the caller syncs it.
std::string copy_into(const std::string& from, const std::string& to, Fd& out) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    mode_t mode = 0644;
    if (in.get() < 0) {
        if (errno != ENOENT) return "cannot read " + from + ": " + reason(errno);
    } else {
        struct stat st {};
        if (::fstat(in.get(), &st) != 0) return "cannot read " + from + ": " + reason(errno);
        if (!S_ISREG(st.st_mode)) return "cannot read " + from + ": not a plain file";
        mode = st.st_mode & 0666;
    }
    out.reset(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (out.get() < 0) return "cannot create " + to + ": " + reason(errno);
    if (in.get() < 0) return {};

    bool plain_copy = false;
    for (;;) {
        const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
        if (n == 0) break;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
            plain_copy = true;
            break;
        }
        return "cannot copy " + from + " to " + to + ": " + reason(errno);
    }
    if (plain_copy) {
        // Where the kernel cannot copy between the two files, from where the
        // copy stopped, through a buffer.
        std::vector<char> buf(1 << 20);
        for (;;) {
            const ssize_t n = ::read(in.get(), buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return "cannot read " + from + ": " + reason(errno);
            if (n == 0) break;
            for (ssize_t done = 0; done < n;) {
                const ssize_t w =
                    ::write(out.get(), buf.data() + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return "cannot write " + to + ": " + reason(w < 0 ? errno : EIO);
                done += w;
            }
        }
    }
#ifdef SYNC_FILE_RANGE_WRITE
    (void)::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    return {};
}

std::string write_new_file(const std::string& path, const std::string& bytes, Fd& out) {
    out.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (out.get() < 0) return "cannot create " + path + ": " + reason(errno);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t w = ::write(out.get(), bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return "cannot write " + path + ": " + reason(w < 0 ? errno : EIO);
        done += static_cast<std::size_t>(w);
    }
    return {};
}

// A close's temporary folder, removed (only what the close put there) unless
// kept.
struct CloseFolder {
    std::string name;  // ".close-XXXXXX" inside archive/
    bool keep = false;
    CloseFolder() = default;
    CloseFolder(const CloseFolder&) = delete;
    CloseFolder& operator=(const CloseFolder&) = delete;
    ~CloseFolder() {
        if (!name.empty() && !keep) remove_close_folder(name);
    }
};

// Builds the archive in a temporary folder of archive/, marked as the close's
// own before anything else goes in. Everything in it is on disk before this
// returns.
std::string build_archive(const std::string& csv, const std::string& html, CloseFolder& folder) {
    if (::mkdir(archive_dir_name, 0755) == 0) {
        store::sync_directory(".");
    } else if (errno != EEXIST) {
        return std::string("cannot create ") + archive_dir_name + ": " + reason(errno);
    }
    if (!is_directory(archive_dir_name)) {
        return std::string(archive_dir_name) + " is not a directory";
    }

    std::string temp = std::string(archive_dir_name) + "/" + archive_temp_prefix + "XXXXXX";
    if (::mkdtemp(temp.data()) == nullptr)
        return "cannot create a folder in archive: " + reason(errno);
    folder.name = temp.substr(std::strlen(archive_dir_name) + 1);
    std::vector<Fd> files(layouts().size() + 3);
    std::vector<std::string> names;
    std::size_t i = 0;
    names.push_back(temp + "/" + store::archive_mark_name);
    if (std::string why = write_new_file(names.back(), "molvaran close-day\n", files[i++]);
        !why.empty()) {
        return why;
    }
    // mkdtemp makes the folder private; an archive is as open as any new
    // folder would be.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(temp.c_str(), 0777 & ~mask) != 0)
        return "cannot set the mode of " + temp + ": " + reason(errno);

    // Copies first, each one sent on its way to the disk; then the syncs,
    // which by then find most of the writing done.
    for (const Layout& l : layouts()) {
        // A shop from before the order desk has no files of its tables.
        struct stat st {};
        if (l.optional() && ::lstat(l.file.c_str(), &st) != 0 && errno == ENOENT) continue;
        names.push_back(temp + "/" + l.file);
        if (std::string why = copy_into(l.file, names.back(), files[i++]); !why.empty()) return why;
    }
    names.push_back(temp + "/report.csv");
    if (std::string why = write_new_file(names.back(), csv, files[i++]); !why.empty()) return why;
    names.push_back(temp + "/report.html");
    if (std::string why = write_new_file(names.back(), html, files[i++]); !why.empty()) return why;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (store::sync_fd(files[k].get()) != 0 || !files[k].close()) {
            return "cannot write " + names[k] + ": " + reason(errno);
        }
    }
    Fd dir(::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || store::sync_fd(dir.get()) != 0) {
        return "cannot sync " + temp + ": " + reason(errno);
    }
    return {};
}

std::string commit_failure(const store::CommitFile* files, std::size_t n,
                           const store::IoResult& outcome) {
    for (std::size_t i = 0; i < n; ++i) {
        if (!files[i].result) {
            return std::string("cannot write ") + files[i].file_name + ": " +
                   reason(files[i].result.error);
        }
    }
    if (outcome.error == 0) return "the order files could not be emptied";
    return std::string("cannot write the journal ") + store::journal_file_name +
           " or put the "
           "archive in place: " +
           reason(outcome.error);
}

// The files a close empties: the orders, their lines and, where the shop
// has it, their delivery details. The customer book stays.
std::vector<const char*> order_files() {
    std::vector<const char*> files = {orders_file, lines_file};
    struct stat st {};
    if (::lstat(details_file, &st) == 0) files.push_back(details_file);
    return files;
}

// "zakaz.dat, zakaz_tovar.dat and dostavka.dat"
std::string named_files(const std::vector<const char*>& files) {
    std::string s;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) s += i + 1 == files.size() ? " and " : ", ";
        s += files[i];
    }
    return s;
}

// Empties the order files (order_files) as one commit of the store. With a
// folder, the same journal record first puts it in place as archive/DATE,
// archive/DATE-2, ... (never over an existing folder), and sets `name`: the
// orders are then in the shop or in the archive, and after a crash the next
// start finishes the close.
std::string empty_order_files(CloseFolder* folder = nullptr, const std::string& date = {},
                              std::string* name = nullptr) {
    static const char nothing = 0;
    const std::vector<const char*> names = order_files();
    for (unsigned long n = 1;; ++n) {
        std::vector<store::CommitFile> files(names.size());
        for (std::size_t k = 0; k < names.size(); ++k) {
            files[k].file_name = names[k];
            files[k].data = &nothing;
        }
        if (folder == nullptr) {
            const store::IoResult r = store::commit_files(files);
            return r ? std::string() : commit_failure(files.data(), files.size(), r);
        }
        store::ArchivePlacement archive;
        archive.temporary = folder->name;
        archive.name = n == 1 ? date : date + "-" + std::to_string(n);
        struct stat st {};
        if (::lstat((std::string(archive_dir_name) + "/" + archive.name).c_str(), &st) == 0) {
            continue;  // a close of the same day before this one
        }
        const store::IoResult r = store::commit_files(files, &archive);
        if (archive.placed) {
            folder->keep = true;
            *name = archive.name;
        }
        if (r) return {};
        if (!archive.placed && r.error == EEXIST && n < 1000) continue;
        return commit_failure(files.data(), files.size(), r);
    }
}

}  // namespace

int close_day(const std::string& dir, bool dry_run, std::ostream& out, std::ostream& err) {
    if (!std::filesystem::is_directory(dir)) {
        err << "molvaran-data: " << dir << " is not a directory\n";
        return 2;
    }
    const std::string where = store::absolute_directory(dir);
    const char* nothing_done = dry_run ? "" : "; nothing closed";

    // While the program runs there, its next save would bring the orders
    // back. A dry run only reads: the files always hold one whole generation,
    // that of the program's last save, and its report says so.
    store::DirectoryLock lock;
    bool running = false;
    switch (lock.acquire(dir)) {
        case store::DirectoryLock::State::busy:
            if (dry_run) {
                running = true;
                break;
            }
            err << "molvaran-data: " << where << " is open in a running copy of the program";
            if (lock.holder() > 0) err << " (process " << lock.holder() << ")";
            err << nothing_done << "\n";
            return 1;
        case store::DirectoryLock::State::unavailable:
            if (!dry_run) {
                err << "molvaran-data: no lock file can be made in " << where
                    << ", so a running copy of the program there would not be noticed"
                    << nothing_done << "\n";
                return 1;
            }
            err << "molvaran-data: warning: no lock file can be made in " << where
                << "; a running copy of the program there would not be noticed\n";
            break;
        case store::DirectoryLock::State::refused:
            err << "molvaran-data: " << lock.message() << "\n";
            return 1;
        case store::DirectoryLock::State::none:
        case store::DirectoryLock::State::held:
            break;
    }
    if (::chdir(dir.c_str()) != 0) {
        err << "molvaran-data: cannot enter " << where << ": " << reason(errno) << "\n";
        return 1;
    }

    if (dry_run) {
        if (running && !store::read_journal().empty()) {
            err << "molvaran-data: warning: the running program is writing in " << where
                << "; the report reads the files as they are\n";
        } else if (!store::read_journal().empty()) {
            err << "molvaran-data: warning: a write of a crashed program is unfinished in " << where
                << "; the report reads the files as they are, and the next start or "
                   "close finishes that write first\n";
        }
    } else {
        // What a crashed program left, finished as its start would.
        const store::Recovery rec = store::recover_data_directory();
        if (!rec.refused.empty()) err << "molvaran-data: " << rec.refused << "\n";
        if (!rec.failures.empty()) {
            for (const std::string& f : rec.failures) err << "molvaran-data: " << f << "\n";
            err << "molvaran-data: the journal of " << where
                << " cannot be finished; nothing closed\n";
            return 1;
        }
        remove_temporary_archives(err);
    }

    MappedFile orders, lines;
    for (auto [file, map] : {std::pair{orders_file, &orders}, std::pair{lines_file, &lines}}) {
        if (const std::string why = map->open(file); !why.empty()) {
            err << "molvaran-data: cannot read " << where << "/" << file << ": " << why
                << nothing_done << "\n";
            return 1;
        }
    }
    if (orders.size() == 0 && lines.size() == 0) {
        out << "no orders in " << where << ": nothing to archive\n";
        return 0;
    }

    // A close cut short after its archive was in place: the orders are
    // archived already, only the emptying is left.
    if (const std::string newest = newest_archive(); !newest.empty()) {
        const std::string base = std::string(archive_dir_name) + "/" + newest;
        MappedFile old_orders, old_lines;
        if (old_orders.open(base + "/" + orders_file).empty() &&
            old_lines.open(base + "/" + lines_file).empty() && orders.same_bytes(old_orders) &&
            lines.same_bytes(old_lines)) {
            if (dry_run) {
                out << "the orders of " << where << " are those of archive/" << newest
                    << ", whose close was cut short; close-day would only empty "
                    << named_files(order_files()) << "\ndry run: nothing changed\n";
                return 0;
            }
            const std::vector<const char*> emptied = order_files();
            if (const std::string why = empty_order_files(); !why.empty()) {
                err << "molvaran-data: " << why << "\nthe orders are archived in " << where << "/"
                    << base << "; run close-day again to empty the order files\n";
                return 1;
            }
            (void)store::remove_shift_file();
            out << "finished the close of " << where << "/archive/" << newest
                << ": its orders were archived already; " << named_files(emptied) << " emptied\n";
            return 0;
        }
    }

    std::vector<store::tovar> goods;
    std::vector<store::pizzeria> pizzerias;
    std::vector<store::mashine> vehicles;
    for (auto [file, why] : {std::pair{"tovar.dat", load_table("tovar.dat", goods)},
                             std::pair{"pizzeria.dat", load_table("pizzeria.dat", pizzerias)},
                             std::pair{"mashine.dat", load_table("mashine.dat", vehicles)}}) {
        if (!why.empty()) {
            err << "molvaran-data: cannot read " << where << "/" << file << ": " << why
                << nothing_done << "\n";
            return 1;
        }
    }

    const std::string date = shift_day();
    ShiftReport report = make_shift_report(date, goods, pizzerias, vehicles, orders.data(),
                                           orders.size() / sizeof(store::zakaz), lines.data(),
                                           lines.size() / sizeof(store::zakaz_tovar));

    if (dry_run) {
        if (running) {
            report.saved_at = last_saved_at(store::date_text(store::today()));
            report.running_process = lock.holder();
        }
        write_report_text(report, out);
        out << "\ndry run: nothing archived, nothing emptied\n";
        return 0;
    }

    std::string name;
    CloseFolder folder;
    const std::vector<const char*> emptied = order_files();
    std::string why = build_archive(report_csv(report), report_html(report), folder);
    if (why.empty()) why = empty_order_files(&folder, date, &name);
    if (!why.empty() && !folder.keep) {
        err << "molvaran-data: " << why << "\nnothing closed: the orders stay in " << where << "\n";
        return 1;
    }
    if (!why.empty()) {
        // The journal stays: the next start or close finishes the emptying.
        err << "molvaran-data: " << why << "\nthe orders are archived in " << where << "/"
            << archive_dir_name << "/" << name
            << "; the next start or close-day empties the order files\n";
        return 1;
    }
    // The next shift begins with the next order.
    (void)store::remove_shift_file();
    write_report_text(report, out);
    out << "\narchived in " << where << "/" << archive_dir_name << "/" << name << "; "
        << named_files(emptied) << " emptied\n";
    return 0;
}

}  // namespace data
