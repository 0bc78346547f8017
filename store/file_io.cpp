#include "store/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace store {
namespace {

constexpr const char* temp_infix = ".tmp-";

IoResult fail(IoStatus s, int err) { return IoResult{s, err}; }

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string dir_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows a chain of symbolic links to the file that would be written,
// whether or not that file exists yet.
std::string resolve_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) return path;
        std::string target(buf.data(), static_cast<std::size_t>(n));
        path = (!target.empty() && target[0] == '/') ? target : dir_of(path) + "/" + target;
    }
    return path;
}

mode_t default_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool write_all(int fd, const char* p, std::size_t n, int& err) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (w == 0) {
            err = EIO;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

IoResult read_records(const std::string& path, std::size_t record_size,
                      const std::function<char*(std::size_t)>& storage) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(IoStatus::open_failed, errno);

    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    if (end < 0 || ::lseek(fd.get(), 0, SEEK_SET) != 0) return fail(IoStatus::read_failed, errno);

    const auto size = static_cast<unsigned long long>(end);
    const std::size_t n = static_cast<std::size_t>(size / record_size);
    if (n > max_table_bytes / record_size) return fail(IoStatus::too_large, EFBIG);

    char* out = storage(n);
    std::size_t left = n * record_size;
    while (left > 0) {
        const ssize_t r = ::read(fd.get(), out, left);
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(IoStatus::read_failed, errno);
        }
        if (r == 0) return fail(IoStatus::read_failed, 0);  // the file shrank
        out += r;
        left -= static_cast<std::size_t>(r);
    }
    return {};
}

IoResult write_file_atomically(const std::string& path, const void* data, std::size_t bytes) {
    const std::string target = resolve_links(path);
    const std::string dir = dir_of(target);

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && (!S_ISREG(old.st_mode) || ::access(target.c_str(), W_OK) != 0)) {
        // A write-protected file, or something that is not a plain file,
        // is not replaced behind the owner's back.
        return fail(IoStatus::open_failed, S_ISREG(old.st_mode) ? EACCES : EISDIR);
    }

    std::string temp = dir + "/." + base_of(target) + temp_infix + "XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return fail(IoStatus::open_failed, errno);

    int err = 0;
    bool ok = write_all(fd.get(), static_cast<const char*>(data), bytes, err);
    if (ok) {
        const mode_t mode = exists ? (old.st_mode & 07777) : default_mode();
        if (::fchmod(fd.get(), mode) != 0) {
            ok = false;
            err = errno;
        } else if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
            // Keeps the owner where we may (as root); otherwise the file
            // simply becomes ours, as any rewrite by us would.
            (void)!::fchown(fd.get(), old.st_uid, old.st_gid);
        }
    }
    if (ok && ::fsync(fd.get()) != 0) {
        ok = false;
        err = errno;
    }
    if (ok && ::close(fd.release()) != 0) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(IoStatus::write_failed, err);
    }

    // Makes the rename itself durable; the new content is in place either way.
    Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0) (void)::fsync(dfd.get());
    return {};
}

bool is_temporary_name(const std::string& name, const std::string& data_name) {
    const std::string prefix = "." + data_name + temp_infix;
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace store
