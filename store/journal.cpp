#include "store/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "store/lock.h"
#include "store/posix_p.h"
#include "store/shift.h"
#include "store/tables.h"

namespace store {
namespace {

using posix::Fd;

constexpr const char* journal_header = "molvaran-journal 2\n";
// The first line of the journals of every version of the program.
constexpr const char* any_header = "molvaran-journal ";
constexpr std::size_t max_journal_bytes = std::size_t{1} << 20;

// FNV-1a, 64 bits: enough to tell a record written whole from one cut short.
// It has no key and is no protection: anyone can compute it.
constexpr std::uint64_t checksum_start = 1469598103934665603ull;

std::uint64_t checksum_bytes(std::uint64_t h, const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

std::uint64_t checksum(const std::string& s) {
    return checksum_bytes(checksum_start, reinterpret_cast<const unsigned char*>(s.data()),
                          s.size());
}

// Whether bytes [from, to) of the open file have the checksum `sum`.
bool tail_has_sum(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t sum) {
    std::uint64_t h = checksum_start;
    unsigned char buf[1 << 16];
    while (from < to) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(to - from, sizeof buf));
        const ssize_t r = ::pread(fd, buf, want, static_cast<off_t>(from));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        h = checksum_bytes(h, buf, static_cast<std::size_t>(r));
        from += static_cast<std::uint64_t>(r);
    }
    return h == sum;
}

std::string end_line(const std::string& body) {
    char end[40];
    std::snprintf(end, sizeof end, "end %016llx\n",
                  static_cast<unsigned long long>(checksum(body)));
    return end;
}

bool is_data_file_name(const std::string& name) {
    bool found = false;
    for_each_table([&](const auto& table) { found = found || name == table.file_name(); });
    return found;
}

bool letters_or_digits(const std::string& s, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i) {
        const char c = s[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

// A name as the operator may read it in a message: no control bytes, not
// endless.
std::string shown(const std::string& name) {
    std::string out;
    for (const char c : name.substr(0, 80)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7f) ? '?' : c;
    }
    if (name.size() > 80) out += "…";
    return out;
}

std::string refusal_text(const std::string& what) {
    return std::string("журнал ") + journal_file_name + " не применён: " + what +
           "; файлы оставлены как есть, журнал удалён";
}

std::string not_ours(const std::string& name) {
    return refusal_text("в нём назван файл «" + shown(name) + "», которого программа не пишет");
}

std::string changed(const std::string& name) {
    return refusal_text("файл " + shown(name) + " уже не тот, для которого он был записан");
}

// The words of one line, split at single blanks.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = line.find(' ', start);
        words.push_back(line.substr(start, blank - start));
        if (blank == std::string::npos) return words;
        start = blank + 1;
    }
}

bool number(const std::string& s, std::uint64_t& value) {
    if (s.empty() || s.size() > 20) return false;
    value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

bool identity(const std::vector<std::string>& w, std::size_t at, FileIdentity& id) {
    return at + 3 <= w.size() && number(w[at], id.device) && number(w[at + 1], id.inode) &&
           number(w[at + 2], id.size);
}

// Bytes as a word of the journal: two hexadecimal digits each.
std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool bytes_of_hex(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2 != 0) return false;
    const auto value = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    bytes.clear();
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = value(hex[i]), lo = value(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

void put_identity(std::string& out, const FileIdentity& id) {
    out += ' ' + std::to_string(id.device) + ' ' + std::to_string(id.inode) + ' ' +
           std::to_string(id.size);
}

FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size)};
}

bool same_file(const struct stat& st, const FileIdentity& id) {
    return static_cast<std::uint64_t>(st.st_dev) == id.device &&
           static_cast<std::uint64_t>(st.st_ino) == id.inode;
}

IoResult failed(IoStatus status, int err) { return IoResult{status, err}; }

bool restores_of(const JournalRecord& record, const std::string& file) {
    for (const auto& r : record.restores) {
        if (r.file == file) return true;
    }
    return false;
}

void sync_dir_fd(int dirfd) {
    if (dirfd == AT_FDCWD) {
        sync_directory(".");
    } else {
        (void)sync_fd(dirfd);
    }
}

// Opens the journal of the directory for writing, creating it (and syncing
// the directory, so that the new entry survives) when it is not there yet.
// Anything but a regular file with one link is left alone.
IoResult open_journal(int dirfd, Fd& fd, std::uint64_t* size = nullptr) {
    bool created = false;
    // The journal is there but for the first write in a directory: opened
    // as it is first, made only where it is missing.
    const auto open_existing = [&] {
        fd.reset(::openat(dirfd, journal_file_name,
                          O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    };
    open_existing();
    if (fd.get() < 0 && errno == ENOENT) {
        fd.reset(::openat(dirfd, journal_file_name,
                          O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644));
        if (fd.get() >= 0) {
            created = true;
        } else if (errno == EEXIST) {
            open_existing();
        }
    }
    if (fd.get() < 0) {
        return failed(errno == ELOOP || errno == EISDIR || errno == ENXIO ? IoStatus::refused
                                                                          : IoStatus::open_failed,
                      errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failed(IoStatus::open_failed, errno);
    if (!posix::not_plain_file(st).empty()) {
        fd.reset();
        return failed(IoStatus::refused, S_ISREG(st.st_mode) ? EMLINK : EINVAL);
    }
    if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
    if (created) sync_dir_fd(dirfd);
    return {};
}

// Writes the journal's new content; emptying it (text "") cuts it to
// nothing. Without the sync (durable = false) the old content may still be
// on disk after a power failure.
IoResult put_journal(int dirfd, const std::string& text, bool durable = true) {
    Fd fd;
    std::uint64_t old_size = 0;
    if (const IoResult r = open_journal(dirfd, fd, &old_size); !r) return r;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t w =
            ::pwrite(fd.get(), text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return failed(IoStatus::write_failed, errno);
        }
        if (w == 0) return failed(IoStatus::write_failed, EIO);
        done += static_cast<std::size_t>(w);
    }
    // A journal no longer than the text ends where the text does already.
    if (old_size > text.size() && ::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0) {
        return failed(IoStatus::write_failed, errno);
    }
    if (durable && sync_fd(fd.get()) != 0) return failed(IoStatus::write_failed, errno);
    return {};
}

// The journal's text. False, with the operator's message in `problem`, when
// the journal is there but not a file the program may read as its own.
bool read_journal_text(int dirfd, std::string& text, std::string& problem) {
    text.clear();
    Fd fd(::openat(dirfd, journal_file_name,
                   O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT) return true;
        problem = std::string("не могу прочитать журнал ") + journal_file_name + " (" +
                  std::strerror(errno) + ")";
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        problem = std::string("не могу прочитать журнал ") + journal_file_name + " (" +
                  std::strerror(errno) + ")";
        return false;
    }
    if (const std::string kind = posix::not_plain_file(st); !kind.empty()) {
        problem = std::string("журнал ") + journal_file_name + " не применён: это " + kind +
                  ", а не обычный файл с одной ссылкой";
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_journal_bytes) {
        problem = refusal_text("он больше, чем бывает журнал программы");
        text = "?";  // read as a refused journal
        return true;
    }
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t r = ::read(fd.get(), text.data() + got, text.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    text.resize(got);
    return true;
}

// Removes the temporary files of the data files from the directory: regular
// files of exactly their name form, owned by this user. Nothing is followed:
// files in other folders, or named otherwise, are not the program's.
// `dirfd` is an open directory (not AT_FDCWD).
int remove_temporaries(int dirfd) {
    const int copy = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return 0;
    DIR* d = ::fdopendir(copy);
    if (d == nullptr) {
        ::close(copy);
        return 0;
    }
    ::rewinddir(d);
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        bool ours = false;
        for_each_table(
            [&](const auto& table) { ours = ours || is_temporary_name(name, table.file_name()); });
        ours = ours || is_temporary_name(name, shift_file_name);
        if (ours) names.push_back(name);
    }
    ::closedir(d);
    int removed = 0;
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && ::unlinkat(dirfd, name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

std::string reason(int err) { return std::strerror(err); }

// Removes the mark of a close's folder, once the folder is an archive.
void remove_mark(int archive_dirfd, const std::string& name) {
    Fd dir(::openat(archive_dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return;
    struct stat st {};
    if (::fstatat(dir.get(), archive_mark_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && ::unlinkat(dir.get(), archive_mark_name, 0) == 0) {
        (void)sync_fd(dir.get());
    }
}

}  // namespace

bool is_archive_temp_name(const std::string& name) {
    const std::size_t n = std::strlen(archive_temp_prefix);
    return name.size() == n + 6 && name.compare(0, n, archive_temp_prefix) == 0 &&
           letters_or_digits(name, n);
}

bool is_archive_name(const std::string& name) {
    if (name.size() < 10 || name.size() > 20) return false;
    for (std::size_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
    }
    if (name.size() == 10) return true;
    if (name[10] != '-' || name.size() == 11 || name[11] == '0') return false;
    for (std::size_t i = 11; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return name.size() > 12 || name[11] >= '2';
}

std::string format_journal(const JournalRecord& record) {
    std::string body = journal_header;
    for (const auto& t : record.truncations) {
        body += "truncate " + t.file;
        put_identity(body, t.before);
        body += ' ' + std::to_string(t.size_after);
        if (t.appended_sum) body += ' ' + std::to_string(*t.appended_sum);
        body += '\n';
    }
    for (const auto& r : record.restores) {
        body += "restore " + r.file;
        put_identity(body, r.before);
        body += ' ' + std::to_string(r.offset) + ' ' + hex_of(r.bytes) + ' ' +
                std::to_string(r.new_sum) + '\n';
    }
    if (record.archive) {
        body += "archive " + record.archive->temporary + ' ' +
                std::to_string(record.archive->id.device) + ' ' +
                std::to_string(record.archive->id.inode) + ' ' + record.archive->name + '\n';
    }
    for (const auto& r : record.renames) {
        body += "rename " + r.temporary;
        put_identity(body, r.temporary_id);
        body += ' ' + r.target;
        if (r.target_id) {
            put_identity(body, *r.target_id);
        } else {
            body += " -";
        }
        body += '\n';
    }
    return body + end_line(body);
}

JournalRecord parse_journal(const std::string& text, std::string* refusal) {
    const auto refuse = [&](const std::string& why) {
        if (refusal) *refusal = why;
        return JournalRecord{};
    };
    if (refusal) refusal->clear();
    if (text.empty()) return {};
    // A journal of the earlier version names its files by any path and not
    // the files they were: nothing of it can be trusted.
    if (text.compare(0, std::strlen(journal_header), journal_header) != 0 &&
        text.rfind(any_header, 0) == 0 && text.find('\n') != std::string::npos) {
        return refuse(refusal_text("он записан другой версией программы"));
    }
    const std::size_t end = text.rfind("end ");
    if (end == std::string::npos ||
        text.compare(0, std::strlen(journal_header), journal_header) != 0) {
        // A record cut short, or never begun: nothing had been changed.
        if (std::string(journal_header).rfind(text.substr(0, std::strlen(journal_header)), 0) ==
            0) {
            return {};
        }
        return refuse(refusal_text("это не журнал программы"));
    }
    const std::string body = text.substr(0, end);
    if (text.compare(end, std::string::npos, end_line(body)) != 0) return {};

    JournalRecord record;
    std::set<std::string> named;
    const auto once = [&](const std::string& name) { return named.insert(name).second; };
    std::set<std::string> restored;  // the files of the restores so far
    std::size_t i = std::strlen(journal_header);
    while (i < body.size()) {
        const std::size_t eol = body.find('\n', i);
        if (eol == std::string::npos) return refuse(refusal_text("его запись не разобрать"));
        const std::vector<std::string> w = words_of(body.substr(i, eol - i));
        i = eol + 1;
        if (w[0] == "truncate" && (w.size() == 6 || w.size() == 7)) {
            JournalRecord::Truncation t;
            t.file = w[1];
            if (!is_data_file_name(t.file) || !once(t.file)) return refuse(not_ours(t.file));
            std::uint64_t sum = 0;
            if (!identity(w, 2, t.before) || !number(w[5], t.size_after) ||
                (w.size() == 7 && !number(w[6], sum))) {
                return refuse(refusal_text("его запись не разобрать"));
            }
            if (w.size() == 7) t.appended_sum = sum;
            record.truncations.push_back(std::move(t));
        } else if (w[0] == "restore" && w.size() == 8) {
            // Old bytes inside the file's old size, after the bytes restored
            // before them in that file, and of the same file as those.
            JournalRecord::Restore r;
            r.file = w[1];
            if (!is_data_file_name(r.file)) return refuse(not_ours(r.file));
            if (!identity(w, 2, r.before) || !number(w[5], r.offset) ||
                !bytes_of_hex(w[6], r.bytes) || !number(w[7], r.new_sum) || r.bytes.empty() ||
                r.offset > r.before.size || r.bytes.size() > r.before.size - r.offset) {
                return refuse(refusal_text("его запись не разобрать"));
            }
            if (!record.restores.empty() && record.restores.back().file == r.file) {
                const JournalRecord::Restore& last = record.restores.back();
                if (!(last.before == r.before) || r.offset < last.offset + last.bytes.size()) {
                    return refuse(refusal_text("его запись не разобрать"));
                }
            } else if (!restored.insert(r.file).second) {
                return refuse(refusal_text("его запись не разобрать"));
            }
            record.restores.push_back(std::move(r));
        } else if (w[0] == "archive" && w.size() == 5 && !record.archive) {
            JournalRecord::Archive a;
            a.temporary = w[1];
            a.name = w[4];
            if (!is_archive_temp_name(a.temporary)) {
                return refuse(not_ours(std::string(archive_dir_name) + "/" + a.temporary));
            }
            if (!is_archive_name(a.name)) {
                return refuse(not_ours(std::string(archive_dir_name) + "/" + a.name));
            }
            if (!number(w[2], a.id.device) || !number(w[3], a.id.inode)) {
                return refuse(refusal_text("его запись не разобрать"));
            }
            record.archive = std::move(a);
        } else if (w[0] == "rename" && (w.size() == 9 || (w.size() == 7 && w[6] == "-"))) {
            JournalRecord::Rename r;
            r.temporary = w[1];
            r.target = w[5];
            if (!is_data_file_name(r.target) || !once(r.target)) return refuse(not_ours(r.target));
            if (!is_temporary_name(r.temporary, r.target) || !once(r.temporary)) {
                return refuse(not_ours(r.temporary));
            }
            bool ok = identity(w, 2, r.temporary_id);
            if (w.size() == 9) {
                FileIdentity target;
                ok = ok && identity(w, 6, target);
                r.target_id = target;
            }
            if (!ok) return refuse(refusal_text("его запись не разобрать"));
            record.renames.push_back(std::move(r));
        } else {
            return refuse(refusal_text("его запись не разобрать"));
        }
    }
    // The restores of a file with a truncation are of the file it names; a
    // file that a rename replaces has none. A truncation that makes a file
    // shorter has the old bytes of all it cuts off.
    for (const auto& t : record.truncations) {
        std::uint64_t covered = std::min(t.size_after, t.before.size);
        for (const auto& r : record.restores) {
            if (r.file != t.file) continue;
            if (!(r.before == t.before)) return refuse(refusal_text("его запись не разобрать"));
            if (r.offset <= covered) covered = std::max(covered, r.offset + r.bytes.size());
        }
        if (covered < t.before.size) return refuse(refusal_text("его запись не разобрать"));
    }
    for (const auto& r : record.renames) {
        if (restored.count(r.target) != 0) return refuse(not_ours(r.target));
    }
    return record;
}

IoResult write_journal(const JournalRecord& record) {
    return put_journal(AT_FDCWD, format_journal(record));
}

IoResult clear_journal(bool durable) { return put_journal(AT_FDCWD, "", durable); }

std::uint64_t appended_checksum(const void* data, std::size_t bytes) {
    return checksum_bytes(checksum_start, static_cast<const unsigned char*>(data), bytes);
}

JournalRecord read_journal() {
    std::string text, problem;
    if (!read_journal_text(AT_FDCWD, text, problem)) return {};
    return parse_journal(text);
}

std::string journal_file_problem(const std::string& dir) {
    Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (dfd.get() < 0 || ::fstatat(dfd.get(), journal_file_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return {};
    }
    const std::string kind = posix::not_plain_file(st);
    if (kind.empty()) return {};
    return "журнал " + absolute_directory(dir) + "/" + journal_file_name + " — " + kind +
           ", а не обычный файл с одной ссылкой";
}

Recovery recover_data_directory(const std::string& dir) {
    Recovery done;
    Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() < 0) {
        done.failures.push_back("не могу открыть каталог данных " + dir + " (" + reason(errno) +
                                ")");
        return done;
    }
    const int d = dfd.get();

    std::string text, problem;
    if (!read_journal_text(d, text, problem)) {
        done.failures.push_back(problem);
        return done;
    }
    std::string refusal = problem;
    const JournalRecord record = refusal.empty() ? parse_journal(text, &refusal) : JournalRecord{};

    // Every file the record names must still be the file it was written
    // for; the first that is not is named, and nothing is done.
    std::string mismatch;
    const auto differs = [&](const std::string& name) {
        if (mismatch.empty()) mismatch = name;
    };
    // The files to put back: those of the truncations, then those only
    // written over in place, which keep their sizes.
    std::vector<JournalRecord::Truncation> files = record.truncations;
    for (const auto& r : record.restores) {
        const bool known = std::any_of(files.begin(), files.end(),
                                       [&](const auto& t) { return t.file == r.file; });
        if (!known) files.push_back({r.file, r.before, r.before.size, std::nullopt});
    }
    std::vector<Fd> cut(files.size());
    // Whether every write reached its new size, with its new bytes whole:
    // then it was finished, and it stays.
    bool appends_finished = !files.empty() && record.renames.empty() && !record.archive;
    for (std::size_t k = 0; k < files.size() && refusal.empty(); ++k) {
        const auto& t = files[k];
        const bool sized = k < record.truncations.size();
        constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
        bool readable = true;
        cut[k].reset(::openat(d, t.file.c_str(), O_RDWR | flags));
        if (cut[k].get() < 0 && errno == EACCES) {
            readable = false;  // a file we may write but not read: it can only be put back
            cut[k].reset(::openat(d, t.file.c_str(), O_WRONLY | flags));
        }
        struct stat st {};
        if (cut[k].get() < 0) {
            if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY) {
                done.failures.push_back("не могу вернуть " + t.file +
                                        " к последней целой записи (" + reason(errno) + ")");
            } else {
                differs(t.file);
            }
            continue;
        }
        // Between the two sizes: the write may have stopped anywhere.
        if (::fstat(cut[k].get(), &st) != 0 || !posix::not_plain_file(st).empty() ||
            !same_file(st, t.before) ||
            static_cast<std::uint64_t>(st.st_size) < std::min(t.before.size, t.size_after) ||
            static_cast<std::uint64_t>(st.st_size) > std::max(t.before.size, t.size_after)) {
            differs(t.file);
            continue;
        }
        const auto size = static_cast<std::uint64_t>(st.st_size);
        appends_finished = appends_finished && readable && size == t.size_after &&
                           (!sized || (t.appended_sum && tail_has_sum(cut[k].get(), t.before.size,
                                                                      size, *t.appended_sum)));
        // A change in place is whole only where every new byte is.
        for (const auto& r : record.restores) {
            if (r.file != t.file || !appends_finished) continue;
            const std::uint64_t end = std::min<std::uint64_t>(r.offset + r.bytes.size(), size);
            appends_finished = tail_has_sum(cut[k].get(), std::min(r.offset, end), end, r.new_sum);
        }
        if (size == t.before.size && !restores_of(record, t.file)) {
            cut[k].reset();  // nothing was appended yet
        }
    }

    if (appends_finished && refusal.empty() && mismatch.empty() && done.failures.empty()) {
        for (Fd& fd : cut) fd.reset();
        done.appends_kept = 1;
    }

    Fd archive_dir;
    bool place_archive = false;
    if (record.archive && refusal.empty()) {
        const auto& a = *record.archive;
        archive_dir.reset(
            ::openat(d, archive_dir_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat temp {
        }, placed{};
        const bool have_temp =
            archive_dir.get() >= 0 &&
            ::fstatat(archive_dir.get(), a.temporary.c_str(), &temp, AT_SYMLINK_NOFOLLOW) == 0;
        const bool have_placed =
            archive_dir.get() >= 0 &&
            ::fstatat(archive_dir.get(), a.name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) == 0;
        if (have_temp) {
            if (!S_ISDIR(temp.st_mode) || !same_file(temp, a.id) || have_placed) {
                differs(std::string(archive_dir_name) + "/" + a.temporary);
            }
            place_archive = true;
        } else if (!have_placed || !S_ISDIR(placed.st_mode) || !same_file(placed, a.id)) {
            differs(std::string(archive_dir_name) + "/" + a.name);
        }
    }

    std::vector<bool> pending(record.renames.size(), false);
    for (std::size_t k = 0; k < record.renames.size() && refusal.empty(); ++k) {
        const auto& r = record.renames[k];
        struct stat temp {
        }, target{};
        const bool have_temp = ::fstatat(d, r.temporary.c_str(), &temp, AT_SYMLINK_NOFOLLOW) == 0;
        const bool have_target = ::fstatat(d, r.target.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
        if (have_temp) {
            if (!posix::not_plain_file(temp).empty() || !(identity_of(temp) == r.temporary_id)) {
                differs(r.temporary);
            } else if (r.target_id ? !have_target || !S_ISREG(target.st_mode) ||
                                         !(identity_of(target) == *r.target_id)
                                   : have_target) {
                differs(r.target);
            }
            pending[k] = true;
        } else if (!have_target || !S_ISREG(target.st_mode) || !same_file(target, r.temporary_id)) {
            differs(r.target);  // neither the old file nor the new one
        }
    }

    if (refusal.empty() && !mismatch.empty()) refusal = changed(mismatch);
    if (!refusal.empty()) {
        // Nothing of it is applied, and it must not be tried again.
        if (::unlinkat(d, journal_file_name, 0) == 0) sync_dir_fd(d);
        done.refused = refusal;
        return done;
    }
    if (!done.failures.empty()) return done;  // the journal stays for the next start

    bool complete = true;
    // Appends that were under way are undone: the files go back to the size
    // they had before, so an order is never left without its lines.
    // Bytes written over get their old values first, then the sizes go back.
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (cut[k].get() < 0) continue;
        const auto& t = files[k];
        bool put_back = true;
        for (const auto& r : record.restores) {
            if (r.file != t.file) continue;
            std::size_t done_bytes = 0;
            while (put_back && done_bytes < r.bytes.size()) {
                const ssize_t w =
                    ::pwrite(cut[k].get(), r.bytes.data() + done_bytes, r.bytes.size() - done_bytes,
                             static_cast<off_t>(r.offset + done_bytes));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    if (w == 0) errno = EIO;
                    put_back = false;
                } else {
                    done_bytes += static_cast<std::size_t>(w);
                }
            }
        }
        if (!put_back || ::ftruncate(cut[k].get(), static_cast<off_t>(t.before.size)) != 0 ||
            sync_fd(cut[k].get()) != 0) {
            done.failures.push_back("не могу вернуть " + t.file + " к последней целой записи (" +
                                    reason(errno) + ")");
            complete = false;
            continue;
        }
        if (k < record.truncations.size()) ++done.truncated;
        if (restores_of(record, t.file)) ++done.restored;
    }

    // A close whose archive was whole is finished: the archive goes into
    // place first, and only then are the order files emptied.
    if (record.archive) {
        const auto& a = *record.archive;
        if (place_archive) {
            int r = ::renameat2(archive_dir.get(), a.temporary.c_str(), archive_dir.get(),
                                a.name.c_str(), RENAME_NOREPLACE);
            if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
                r = ::renameat(archive_dir.get(), a.temporary.c_str(), archive_dir.get(),
                               a.name.c_str());
            }
            if (r != 0) {
                done.failures.push_back(std::string("не могу закончить закрытие дня: ") +
                                        archive_dir_name + "/" + a.name + " (" + reason(errno) +
                                        ")");
                return done;  // the order files stay as they are
            }
            (void)sync_fd(archive_dir.get());
            done.archived = true;
        }
        remove_mark(archive_dir.get(), a.name);
    }

    // A save whose files were all on disk is finished: every temporary file
    // still there replaces its data file.
    bool renamed = false;
    for (std::size_t k = 0; k < record.renames.size(); ++k) {
        if (!pending[k]) continue;
        const auto& r = record.renames[k];
        if (::renameat(d, r.temporary.c_str(), d, r.target.c_str()) != 0) {
            done.failures.push_back("не могу закончить сохранение " + r.target + " (" +
                                    reason(errno) + ")");
            complete = false;
            continue;
        }
        renamed = true;
        ++done.renamed;
    }
    if (renamed) sync_dir_fd(d);

    // Only once every step is done is the record dropped; otherwise the next
    // start tries again.
    if (!complete) return done;
    if (!text.empty()) (void)put_journal(d, "");

    // Temporary files that no record names are those of saves killed before
    // they were complete: nothing will use them.
    done.temporaries = remove_temporaries(d);
    return done;
}

}  // namespace store
