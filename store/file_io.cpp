#include "store/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "store/posix_p.h"

namespace store {
namespace {

using posix::base_of;
using posix::dir_of;
using posix::Fd;

constexpr const char* temp_infix = ".tmp-";
constexpr std::size_t temp_suffix_length = 6;  // the XXXXXX of mkostemp

IoResult fail(IoStatus s, int err) { return IoResult{s, err}; }

// The content of a symbolic link, or false with errno set.
bool read_link(const std::string& path, std::string& target) {
    std::vector<char> buf(256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) < buf.size()) {
            target.assign(buf.data(), static_cast<std::size_t>(n));
            return true;
        }
        buf.resize(buf.size() * 2);  // the link may have been cut short
    }
}

// Follows a chain of symbolic links to the file that would be written,
// whether or not that file exists yet. False (errno set) for a loop of links
// or a link that cannot be read.
bool resolve_links(std::string path, std::string& resolved) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            resolved = std::move(path);
            return true;
        }
        std::string target;
        if (!read_link(path, target)) return false;
        path = (!target.empty() && target[0] == '/') ? target : dir_of(path) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

mode_t default_mode() {
    // The mask is read by setting it, which two threads must not do at the
    // same time.
    static std::mutex reading;
    const std::lock_guard<std::mutex> lock(reading);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A large file is written a piece at a time, and each piece is sent on to the
// disk as soon as it is written: the disk then works while the next pieces
// are written, and the sync that follows finds most of the work done.
constexpr std::size_t write_piece = std::size_t{16} << 20;

// Writes n bytes at p at the file's offset `offset`, which it moves on.
bool write_all(int fd, const char* p, std::size_t n, std::size_t& offset, int& err) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, std::min(n, write_piece));
        if (w < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (w == 0) {
            err = EIO;
            return false;
        }
#ifdef SYNC_FILE_RANGE_WRITE
        (void)::sync_file_range(fd, static_cast<off_t>(offset), w, SYNC_FILE_RANGE_WRITE);
#endif
        offset += static_cast<std::size_t>(w);
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Writes the repeated record, a buffer of whole copies at a time.
bool write_repeated(int fd, const Repeated& tail, std::size_t& offset, int& err) {
    if (tail.count == 0) return true;
    constexpr std::size_t buffer_bytes = std::size_t{1} << 20;
    const std::size_t per_buffer = std::max<std::size_t>(1, buffer_bytes / tail.size);
    std::vector<char> buffer;
    try {
        buffer.resize(std::min(per_buffer, tail.count) * tail.size);
    } catch (const std::bad_alloc&) {
        err = ENOMEM;
        return false;
    }
    for (std::size_t at = 0; at < buffer.size(); at += tail.size) {
        std::memcpy(buffer.data() + at, tail.record, tail.size);
    }
    for (std::size_t left = tail.count; left > 0;) {
        const std::size_t n = std::min(left, buffer.size() / tail.size);
        if (!write_all(fd, buffer.data(), n * tail.size, offset, err)) return false;
        left -= n;
    }
    return true;
}

// The replaced files that are still open (see FileReplacement::take_replaced),
// closed by a thread of their own, and whether that thread is still at work.
struct Releases {
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;    // threads still closing
    pid_t process = 0;  // a child made by fork has none of them
};

// Never destroyed: a closing thread may still be at work when the program
// ends.
Releases& releases() {
    static Releases* const r = new Releases;
    return *r;
}

}  // namespace

namespace {

// Reads bytes [offset, offset + bytes) of the file into `out`.
IoResult read_range(int fd, char* out, std::size_t offset, std::size_t bytes) {
    std::size_t left = bytes;
    while (left > 0) {
        const ssize_t r = ::pread(fd, out, left, static_cast<off_t>(offset));
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(IoStatus::read_failed, errno);
        }
        if (r == 0) return fail(IoStatus::read_failed, 0);  // the file shrank
        out += r;
        offset += static_cast<std::size_t>(r);
        left -= static_cast<std::size_t>(r);
    }
    return {};
}

// Reads `bytes` bytes from the start of the file into `out`. A large file is
// read in a few parts at once, one thread each, so that copying it and
// providing the memory it goes to take little longer than mapping it would.
// A thread that cannot be made leaves its part to this one.
IoResult read_all(int fd, char* out, std::size_t bytes) {
    constexpr std::size_t least_part = std::size_t{8} << 20;
    constexpr std::size_t most_parts = 4;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts =
        std::clamp<std::size_t>(std::min(bytes / least_part, cores), 1, most_parts);
    if (parts == 1) return read_range(fd, out, 0, bytes);

    const std::size_t part = posix::whole_pages(bytes / parts);
    IoResult results[most_parts];
    std::thread threads[most_parts];
    const auto read_part = [&](std::size_t k) {
        const std::size_t begin = k * part;
        const std::size_t end = k + 1 == parts ? bytes : std::min(bytes, begin + part);
        if (begin < end) results[k] = read_range(fd, out + begin, begin, end - begin);
    };
    for (std::size_t k = 1; k < parts; ++k) {
        try {
            threads[k] = std::thread(read_part, k);
        } catch (const std::system_error&) {
            read_part(k);
        }
    }
    read_part(0);
    for (std::size_t k = 0; k < parts; ++k) {
        if (threads[k].joinable()) threads[k].join();
    }
    for (std::size_t k = 0; k < parts; ++k) {
        if (!results[k]) return results[k];
    }
    return {};
}

}  // namespace

// The records are read, never mapped: a mapped file that someone else shrank
// or wrote over in place would end the program (SIGBUS) or change records it
// never changed.
IoResult read_records(const std::string& path, std::size_t record_size,
                      const std::function<char*(std::size_t)>& storage) {
    // O_NONBLOCK: opening a pipe must not wait for a writer. It changes
    // nothing for the regular files that are read.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return fail(IoStatus::open_failed, errno);

    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(IoStatus::read_failed, errno);
    if (!S_ISREG(st.st_mode)) {
        return fail(IoStatus::open_failed, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }

    const auto size = static_cast<unsigned long long>(st.st_size);
    IoResult done;
    done.file_bytes = size;
    if (size / record_size > max_table_bytes / record_size) {
        return fail(IoStatus::too_large, EFBIG);
    }
    const auto n = static_cast<std::size_t>(size / record_size);
    const std::size_t bytes = n * record_size;

    char* const room = storage(n);
    const IoResult read = read_all(fd.get(), room, bytes);
    if (!read) return read;
    return done;
}

IoResult FileReplacement::start(const std::string& path, const void* data, std::size_t bytes,
                                const Repeated& tail) {
    abandon();
    if (follow_links_) {
        if (!resolve_links(path, target_)) return fail(IoStatus::refused, errno);
    } else {
        target_ = path;
    }
    dir_ = dir_of(target_);

    struct stat old {};
    bool exists = true;
    if ((follow_links_ ? ::stat(target_.c_str(), &old) : ::lstat(target_.c_str(), &old)) != 0) {
        if (errno != ENOENT) return fail(IoStatus::open_failed, errno);
        exists = false;
    }
    // A link at the name of a file of our own is no file of ours: the rename
    // replaces the link itself.
    if (exists && S_ISLNK(old.st_mode)) exists = false;
    if (exists) {
        // Something that is not a plain file, or a write-protected file, is
        // not replaced behind the owner's back. A file without any write bit
        // counts as protected even for root, who may write anything.
        if (!S_ISREG(old.st_mode)) {
            return fail(IoStatus::refused, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
        }
        if ((old.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0) {
            return fail(IoStatus::refused, EACCES);
        }
    }

    std::string temp = dir_ + "/." + base_of(target_) + temp_infix + "XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail(IoStatus::open_failed, errno);
    fd_ = fd;
    temp_ = std::move(temp);

    int err = 0;
    std::size_t offset = 0;
    if (!write_all(fd_, static_cast<const char*>(data), bytes, offset, err) ||
        !write_repeated(fd_, tail, offset, err)) {
        abandon();
        return fail(IoStatus::write_failed, err);
    }
    const mode_t mode = exists ? (old.st_mode & 07777) : default_mode();
    if (::fchmod(fd_, mode) != 0) {
        err = errno;
        abandon();
        return fail(IoStatus::write_failed, err);
    }
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Keeps the owner where we may (as root); otherwise the file simply
        // becomes ours, as any rewrite by us would.
        (void)!::fchown(fd_, old.st_uid, old.st_gid);
    }
    return {};
}

IoResult FileReplacement::prepare() {
    if (fd_ < 0) return fail(IoStatus::write_failed, EBADF);
    int err = 0;
    if (sync_fd(fd_) != 0) {
        err = errno;
    } else {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) err = errno;
    }
    if (err != 0) {
        abandon();
        return fail(IoStatus::write_failed, err);
    }
    prepared_ = true;
    return {};
}

IoResult FileReplacement::commit(bool keep_on_failure) {
    if (!prepared_) return fail(IoStatus::write_failed, EBADF);
    // A large file replaced by the rename is held open, so that giving its
    // pages and blocks back waits for the close, not the rename.
    Fd old(::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    struct stat st {};
    if (old.get() >= 0 && (::fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
                           st.st_nlink != 1 || st.st_size < held_from)) {
        old.reset();
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        if (keep_on_failure) {
            prepared_ = false;
            temp_.clear();
        } else {
            abandon();
        }
        return fail(IoStatus::write_failed, err);
    }
    prepared_ = false;
    temp_.clear();
    replaced_ = std::move(old);
    return {};
}

IoResult FileReplacement::finish() {
    IoResult r = prepare();
    if (r) r = commit();
    return r;
}

void FileReplacement::abandon() {
    prepared_ = false;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

void release_later(std::vector<Fd>& files) {
    if (files.empty()) return;
    Releases& r = releases();
    {
        const std::lock_guard<std::mutex> lock(r.mutex);
        if (r.process != ::getpid()) {
            r.running = 0;
            r.process = ::getpid();
        }
        ++r.running;
    }
    try {
        std::thread([held = std::move(files)]() mutable {
            held.clear();
            Releases& rs = releases();
            const std::lock_guard<std::mutex> lock(rs.mutex);
            --rs.running;
            rs.done.notify_all();
        }).detach();
    } catch (const std::exception&) {
        // No thread to be had: the files were closed here, then.
        files.clear();
        const std::lock_guard<std::mutex> lock(r.mutex);
        --r.running;
    }
}

bool releases_pending() {
    Releases& r = releases();
    const std::lock_guard<std::mutex> lock(r.mutex);
    return r.process == ::getpid() && r.running > 0;
}

void wait_for_releases() {
    Releases& r = releases();
    std::unique_lock<std::mutex> lock(r.mutex);
    if (r.process != ::getpid()) r.running = 0;
    r.done.wait(lock, [&r] { return r.running == 0; });
}

int sync_fd(int fd) {
    for (;;) {
        if (::fsync(fd) == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

void sync_directory(const std::string& dir) {
    Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0) (void)::fsync(dfd.get());
}

namespace {

// Starts, finishes and syncs the replacement `r`, made ready by the caller.
IoResult replace_whole(FileReplacement& r, const std::string& path, const void* data,
                       std::size_t bytes, const Repeated& tail) {
    IoResult result = r.start(path, data, bytes, tail);
    if (result) result = r.finish();
    if (result) sync_directory(r.directory());
    return result;
}

}  // namespace

IoResult write_file_atomically(const std::string& path, const void* data, std::size_t bytes,
                               const Repeated& tail) {
    FileReplacement r;
    return replace_whole(r, path, data, bytes, tail);
}

IoResult write_own_file_atomically(const std::string& path, const void* data, std::size_t bytes) {
    FileReplacement r;
    r.replace_links();
    return replace_whole(r, path, data, bytes, {});
}

bool is_temporary_name(const std::string& name, const std::string& data_name) {
    const std::string prefix = "." + data_name + temp_infix;
    if (name.size() != prefix.size() + temp_suffix_length ||
        name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

int Fd::release() { return std::exchange(fd_, -1); }

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

bool Fd::close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
}

}  // namespace store
