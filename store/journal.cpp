#include "store/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "store/posix_p.h"
#include "store/shift.h"
#include "store/tables.h"

namespace store {
namespace {

using posix::base_of;
using posix::dir_of;
using posix::Fd;

constexpr const char* journal_header = "molvaran-journal 1\n";

// FNV-1a, 64 bits: enough to tell a record written whole from one cut short.
std::uint64_t checksum(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Paths are written with their length first, so that any byte may be in them.
void put_path(std::string& out, const std::string& path) {
    out += std::to_string(path.size());
    out += ':';
    out += path;
}

bool get_number(const std::string& s, std::size_t& i, std::uint64_t& value) {
    const std::size_t start = i;
    value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (value > (UINT64_MAX - 9) / 10) return false;
        value = value * 10 + static_cast<std::uint64_t>(s[i] - '0');
        ++i;
    }
    return i > start;
}

bool get_path(const std::string& s, std::size_t& i, std::string& path) {
    std::uint64_t n = 0;
    if (!get_number(s, i, n) || i >= s.size() || s[i] != ':') return false;
    ++i;
    if (n > s.size() - i) return false;
    path.assign(s, i, static_cast<std::size_t>(n));
    i += static_cast<std::size_t>(n);
    return !path.empty();
}

bool expect(const std::string& s, std::size_t& i, const char* word) {
    const std::size_t n = std::strlen(word);
    if (s.compare(i, n, word) != 0) return false;
    i += n;
    return true;
}

IoResult failed(int err) { return IoResult{IoStatus::write_failed, err}; }

// Opens the journal for writing, creating it (and syncing the directory, so
// that the new entry survives) when it is not there yet.
int open_journal(bool& created) {
    created = false;
    int fd = ::open(journal_file_name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
        created = true;
        return fd;
    }
    if (errno != EEXIST) return -1;
    return ::open(journal_file_name, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
}

IoResult put_journal(const std::string& text) {
    bool created = false;
    Fd fd(open_journal(created));
    if (fd.get() < 0) return IoResult{IoStatus::open_failed, errno};
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t w =
            ::pwrite(fd.get(), text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        if (w == 0) return failed(EIO);
        done += static_cast<std::size_t>(w);
    }
    if (::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0) return failed(errno);
    if (sync_fd(fd.get()) != 0) return failed(errno);
    if (created) sync_directory(".");
    return {};
}

// The directory and name of the file a data file's name finally leads to,
// through any symbolic links: where its temporary files are made.
std::pair<std::string, std::string> resolved_place(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char buf[4096];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) break;
        const std::string target(buf, static_cast<std::size_t>(n));
        path = target[0] == '/' ? target : dir_of(path) + "/" + target;
    }
    return {dir_of(path), base_of(path)};
}

// Removes the temporary files of the data file `data_name` in `dir`.
int remove_temporaries(const std::string& dir, const std::string& data_name) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (!is_temporary_name(name, data_name)) continue;
        const std::string path = dir == "." ? name : dir + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0) {
            ++removed;
        }
    }
    ::closedir(d);
    return removed;
}

std::string reason(int err) { return std::strerror(err); }

}  // namespace

std::string format_journal(const JournalRecord& record) {
    std::string body = journal_header;
    for (const auto& [path, size] : record.truncations) {
        body += "truncate ";
        put_path(body, path);
        body += ' ';
        body += std::to_string(size);
        body += '\n';
    }
    for (const JournalRecord::Restore& r : record.restores) {
        body += "restore ";
        put_path(body, r.path);
        body += ' ';
        body += std::to_string(r.offset);
        body += ' ';
        put_path(body, r.bytes);
        body += '\n';
    }
    for (const auto& [temp, target] : record.renames) {
        body += "rename ";
        put_path(body, temp);
        body += ' ';
        put_path(body, target);
        body += '\n';
    }
    char end[40];
    std::snprintf(end, sizeof end, "end %016llx\n",
                  static_cast<unsigned long long>(checksum(body)));
    return body + end;
}

JournalRecord parse_journal(const std::string& text) {
    JournalRecord record;
    const std::size_t end = text.rfind("end ");
    if (end == std::string::npos ||
        text.compare(0, std::strlen(journal_header), journal_header) != 0) {
        return {};
    }
    const std::string body = text.substr(0, end);
    char expected[40];
    std::snprintf(expected, sizeof expected, "end %016llx\n",
                  static_cast<unsigned long long>(checksum(body)));
    if (text.compare(end, std::string::npos, expected) != 0) return {};

    std::size_t i = std::strlen(journal_header);
    while (i < body.size()) {
        if (expect(body, i, "truncate ")) {
            std::string path;
            std::uint64_t size = 0;
            if (!get_path(body, i, path) || !expect(body, i, " ") || !get_number(body, i, size)) {
                return {};
            }
            record.truncations.emplace_back(path, size);
        } else if (expect(body, i, "restore ")) {
            JournalRecord::Restore r;
            if (!get_path(body, i, r.path) || !expect(body, i, " ") ||
                !get_number(body, i, r.offset) || !expect(body, i, " ") ||
                !get_path(body, i, r.bytes)) {
                return {};
            }
            record.restores.push_back(std::move(r));
        } else if (expect(body, i, "rename ")) {
            std::string temp, target;
            if (!get_path(body, i, temp) || !expect(body, i, " ") || !get_path(body, i, target)) {
                return {};
            }
            record.renames.emplace_back(temp, target);
        } else {
            return {};
        }
        if (!expect(body, i, "\n")) return {};
    }
    return record;
}

IoResult write_journal(const JournalRecord& record) { return put_journal(format_journal(record)); }

IoResult clear_journal() { return put_journal(""); }

JournalRecord read_journal() {
    Fd fd(::open(journal_file_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) return {};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20)) return {};
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t r = ::read(fd.get(), text.data() + got, text.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    text.resize(got);
    return parse_journal(text);
}

Recovery recover_data_directory() {
    Recovery done;
    const JournalRecord record = read_journal();
    bool complete = true;

    // Appends that were under way are undone: the files go back to the size
    // they had before, so an order is never left without its lines.
    for (const auto& [path, size] : record.truncations) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (static_cast<std::uint64_t>(st.st_size) <= size) continue;
        Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0 || ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0 ||
            sync_fd(fd.get()) != 0) {
            done.failures.push_back("не могу вернуть " + path + " к последней целой записи (" +
                                    reason(errno) + ")");
            complete = false;
            continue;
        }
        ++done.truncated;
    }

    // Records changed in place beside those appends get their old bytes
    // back. A file too short for them lost its records another way; it is
    // left alone.
    for (const JournalRecord::Restore& r : record.restores) {
        struct stat st {};
        if (::stat(r.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (static_cast<std::uint64_t>(st.st_size) < r.offset + r.bytes.size()) continue;
        Fd fd(::open(r.path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
        bool ok = fd.get() >= 0;
        std::size_t written = 0;
        while (ok && written < r.bytes.size()) {
            const ssize_t w = ::pwrite(fd.get(), r.bytes.data() + written, r.bytes.size() - written,
                                       static_cast<off_t>(r.offset + written));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = EIO;
                ok = false;
            } else {
                written += static_cast<std::size_t>(w);
            }
        }
        if (!ok || sync_fd(fd.get()) != 0) {
            done.failures.push_back("не могу вернуть " + r.path + " к последней целой записи (" +
                                    reason(errno) + ")");
            complete = false;
            continue;
        }
        ++done.restored;
    }

    // A save whose files were all on disk is finished: every temporary file
    // still there replaces its data file.
    std::set<std::string> dirs;
    for (const auto& [temp, target] : record.renames) {
        struct stat st {};
        if (::lstat(temp.c_str(), &st) != 0) continue;  // already renamed
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            done.failures.push_back("не могу закончить сохранение " + target + " (" +
                                    reason(errno) + ")");
            complete = false;
            continue;
        }
        dirs.insert(dir_of(target));
        ++done.renamed;
    }
    for (const std::string& dir : dirs) sync_directory(dir);

    // Only once every step is done is the record dropped; otherwise the next
    // start tries again.
    if (!record.empty() && complete) (void)clear_journal();

    // Temporary files that no record names are those of saves killed before
    // they were complete: nothing will use them.
    if (complete) {
        for_each_table([&](const auto& table) {
            const auto [dir, name] = resolved_place(table.file_name());
            done.temporaries += remove_temporaries(dir, name);
        });
        const auto [dir, name] = resolved_place(shift_file_name);
        done.temporaries += remove_temporaries(dir, name);
    }
    return done;
}

}  // namespace store
