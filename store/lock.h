// One copy of the program per data directory: an exclusive advisory lock
// (flock) on a small file beside the data files. The kernel drops the lock
// when the holder dies, so a crash never leaves a stale lock behind; the file
// itself stays, holding the process id of the last holder.
#pragma once

#include <string>

namespace store {

inline constexpr const char* lock_file_name = ".molvaran.lock";

class DirectoryLock {
public:
    enum class State {
        none,         // not tried yet, or released
        held,         // this process holds the directory
        busy,         // another process holds it
        unavailable,  // no lock file could be made (a read-only directory, ...)
        refused,      // the lock file or the journal is a link or no plain file:
                      // this copy cannot know that it is alone, and ends
    };

    DirectoryLock() = default;
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock() { release(); }

    // Tries to take the lock of `dir` without waiting. The lock file and
    // the journal must be regular files with a single link, in `dir` itself
    // (no symbolic link is followed); otherwise nothing is written and the
    // state is refused.
    State acquire(const std::string& dir = ".");
    void release();

    State state() const { return state_; }
    // The operator's message for a busy, unavailable or refused lock, ""
    // otherwise.
    const std::string& message() const { return message_; }
    // The process id of the copy that holds a busy lock, 0 when not known.
    long holder() const { return holder_; }

private:
    State state_ = State::none;
    int fd_ = -1;
    long holder_ = 0;
    std::string message_;
};

// The absolute form of a directory, for messages.
std::string absolute_directory(const std::string& dir);

}  // namespace store
