/*
 * Decides whether this process may work in a data directory by taking an exclusive flock on a file
 * there. acquire opens the directory, opens the lock file relative to it, checks what it opened,
 * locks it, then checks the journal, and only then writes its process id for later copies to read
 * through holder_of. Each return from acquire sets state_ and message_ together, and fd_ stays
 * open only in the held state.
 */
#include "store/lock.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "store/journal.h"
#include "store/posix_p.h"

namespace store {
namespace {

// The process id written in the lock file, or 0 when there is none.
long holder_of(int fd) {
    char buf[32] = {};
    // One byte is left unread so the zeroed buffer stays terminated for strtol; "4182\n" gives
    // 4182, an empty file gives 0.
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
    const std::string where = absolute_directory(dir);
    const auto refuse = [&](const std::string& what) {
        message_ = what + "; эта копия программы закрывается, ничего не изменив";
        // Closing also drops the flock when the refusal comes after locking, as for a bad journal.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        state_ = State::refused;
        return state_;
    };
    const std::string lock_path = where + "/" + lock_file_name;
    posix::Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0) {
        fd_ = ::openat(dfd.get(), lock_file_name,
                       O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
        if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            // Another copy may still hold a lock file we may only read.
            fd_ = ::openat(dfd.get(), lock_file_name,
                           O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        }
    }
    if (fd_ < 0) {
        // Saved first, since the fstatat below may overwrite errno before the message uses it.
        const int err = errno;
        // Something is there that is not a file the lock can be: a link, a
        // directory, a device that cannot be opened.
        struct stat st {};
        // O_NOFOLLOW makes the open fail on a symbolic link; looking at the name without following
        // it turns that case into refused rather than unavailable.
        if (dfd.get() >= 0 && ::fstatat(dfd.get(), lock_file_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !posix::not_plain_file(st).empty()) {
            return refuse("файл блокировки " + lock_path + " — " + posix::not_plain_file(st) +
                          ", а не обычный файл с одной ссылкой");
        }
        message_ = "не могу создать файл блокировки в каталоге " + where + " (" +
                   std::strerror(err) +
                   "): другая копия программы, открытая в этом каталоге, не будет замечена";
        state_ = State::unavailable;
        return state_;
    }
    struct stat st {};
    // Checks the opened descriptor, not the name, so a file swapped in afterwards cannot change
    // the answer; a second hard link is caught here.
    if (::fstat(fd_, &st) == 0 && !posix::not_plain_file(st).empty()) {
        return refuse("файл блокировки " + lock_path + " — " + posix::not_plain_file(st) +
                      ", а не обычный файл с одной ссылкой");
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
    // The journal is written by every save: one that is a link would write
    // elsewhere, one that is no plain file would make every save fail.
    if (const std::string problem = journal_file_problem(dir); !problem.empty()) {
        return refuse(problem);
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // A descriptor from the read-only fallback fails ftruncate, so no id is written, yet the lock
    // is still held. A copy reading between truncation and write gets 0 and names no process.
    if (::ftruncate(fd_, 0) == 0) (void)!::pwrite(fd_, pid.data(), pid.size(), 0);
    message_.clear();
    state_ = State::held;
    return state_;
}

void DirectoryLock::release() {
    // Closing the descriptor gives up the flock; resetting fd_ makes repeated calls harmless.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    state_ = State::none;
}

}  // namespace store
