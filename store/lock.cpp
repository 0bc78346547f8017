#include "store/lock.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace store {
namespace {

// The process id written in the lock file, or 0 when there is none.
long holder_of(int fd) {
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(buf, &end, 10);
    return pid > 0 && end != buf ? pid : 0;
}

}  // namespace

std::string absolute_directory(const std::string& dir) {
    char buf[PATH_MAX];
    if (::realpath(dir.c_str(), buf) != nullptr) return buf;
    return dir;
}

DirectoryLock::State DirectoryLock::acquire(const std::string& dir) {
    release();
    holder_ = 0;
    const std::string path = dir == "." ? lock_file_name : dir + "/" + lock_file_name;
    const std::string where = absolute_directory(dir);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // Another copy may still hold a lock file we may only read.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    }
    if (fd_ < 0) {
        message_ = "не могу создать файл блокировки в каталоге " + where + " (" +
                   std::strerror(errno) +
                   "): другая копия программы, открытая в этом каталоге, не будет замечена";
        state_ = State::unavailable;
        return state_;
    }
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            const long pid = holder_of(fd_);
            holder_ = pid;
            message_ = "каталог данных " + where + " уже открыт другой копией программы" +
                       (pid > 0 ? " (процесс " + std::to_string(pid) + ")" : std::string()) +
                       "; эта копия закрывается, ничего не изменив";
            ::close(fd_);
            fd_ = -1;
            state_ = State::busy;
            return state_;
        }
        message_ = std::string("не могу заблокировать каталог ") + where + " (" +
                   std::strerror(errno) +
                   "): другая копия программы, открытая в этом каталоге, не будет замечена";
        ::close(fd_);
        fd_ = -1;
        state_ = State::unavailable;
        return state_;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) == 0) (void)!::pwrite(fd_, pid.data(), pid.size(), 0);
    message_.clear();
    state_ = State::held;
    return state_;
}

void DirectoryLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    state_ = State::none;
}

}  // namespace store
