// Whole-file reading and crash-safe writing of record files. The table store
// builds on these; the data tools use them directly for files of any name.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace store {

enum class IoStatus {
    ok,
    open_failed,   // the file could not be opened (read) or created (write)
    refused,       // not replaced on purpose: write-protected, not a plain file, a loop of links
    read_failed,   // a read error or a file that shrank while being read
    write_failed,  // a write, sync, close or rename failed after opening
    too_large,     // the file holds more than max_table_bytes of records
};

struct IoResult {
    IoStatus status = IoStatus::ok;
    int error = 0;                 // errno of the failing call, 0 when none
    std::uint64_t file_bytes = 0;  // read_records: the size of the file read
    explicit operator bool() const { return status == IoStatus::ok; }
};

// A record repeated after a file's own bytes: `count` copies of the `size`
// bytes at `record`, written as they go without being held in memory.
struct Repeated {
    const void* record = nullptr;
    std::size_t size = 0;
    std::size_t count = 0;
    std::size_t bytes() const { return size * count; }
};

// The largest table file the store loads: larger files are refused rather
// than exhausting memory.
inline constexpr std::size_t max_table_bytes = std::size_t{1} << 30;

// Reads the whole records of a regular file. `storage(n)` is called once with
// the record count and returns room for n * record_size bytes; it may throw.
// Bytes of a trailing partial record are ignored. Anything but a regular file
// (a directory, a device, a pipe) counts as a file that cannot be opened, and
// a file above max_table_bytes is refused before any storage is asked for.
// The records are copied into memory, never mapped: once read, they are the
// caller's whatever happens to the file (shrunk, written over in place).
IoResult read_records(const std::string& path, std::size_t record_size,
                      const std::function<char*(std::size_t)>& storage);

// An open file descriptor, closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    // Gives the descriptor up, open, without closing it.
    int release();
    void reset(int fd = -1);
    // Closes now, reporting a failed close (where a delayed write error shows).
    bool close();

private:
    int fd_;
};

// Replaces one file by new bytes without ever leaving a mix of old and new on
// disk: the bytes go to a temporary file in the destination's directory, which
// is synced, given the old file's permissions and renamed over the old file.
// Where the path is a symbolic link, the file it points to is replaced and the
// link stays. An existing file that is write-protected (no write permission
// for us, or no write bit at all) or not a regular file is not replaced.
//
// The work is split in steps so that several files can be written first and
// then wait for the disk together, and be replaced only once all of them are
// on disk (see save_all): start() writes the temporary file and starts
// sending it to the disk, prepare() waits for it, commit() renames it over
// the old file; finish() is prepare() and commit(). A replacement that is not
// committed, or whose last step fails, removes its temporary file; the old
// file then stays as it was.
class FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement() { abandon(); }

    // The new content: `bytes` bytes at `data`, then `tail`.
    IoResult start(const std::string& path, const void* data, std::size_t bytes,
                   const Repeated& tail = {});

    // For a file of the program's own rather than the operator's (before
    // start): a symbolic link at the path is not followed but replaced by
    // the new file, so that nothing outside the path's directory changes.
    void replace_links() { follow_links_ = false; }
    IoResult prepare();
    // A failed rename removes the temporary file, unless a journal names it
    // (keep_on_failure): the next start then finishes the replacement.
    IoResult commit(bool keep_on_failure = false);
    IoResult finish();

    // The synced temporary file (after prepare) and the file it replaces.
    const std::string& temporary() const { return temp_; }
    const std::string& target() const { return target_; }

    // The directory whose entry the rename changed: sync it once after the
    // renames of all files in it (sync_directory) to make them durable.
    const std::string& directory() const { return dir_; }

    // Gives up a replacement that is not committed: its temporary file goes.
    void abandon();

    // The file a commit replaced, where it was a plain file of one link and
    // of held_from bytes or more: still open, so that the kernel gives its
    // pages and blocks back only once it is closed, not during the rename.
    // Closed with the replacement unless taken (see release_later).
    static constexpr off_t held_from = off_t{4} << 20;
    Fd take_replaced() { return std::move(replaced_); }

private:
    bool follow_links_ = true;
    std::string target_;
    std::string dir_;
    std::string temp_;
    int fd_ = -1;
    bool prepared_ = false;
    Fd replaced_;
};

// Closes the files (taken with take_replaced) on a thread of its own; where
// no thread can be had, here and now. Each close may give a large file's
// pages and blocks back.
void release_later(std::vector<Fd>& files);
// Whether files handed to release_later may still be open.
bool releases_pending();
// Waits until the files handed to release_later are closed, so that what
// they held is free again, as before a write that needs the room.
void wait_for_releases();

// Makes the renames done in a directory durable. Failures are ignored: the
// new files are in place whether or not this reaches the disk.
void sync_directory(const std::string& dir);

// One FileReplacement started, finished and its directory synced. On failure
// the old file is untouched and no temporary file is left behind.
IoResult write_file_atomically(const std::string& path, const void* data, std::size_t bytes,
                               const Repeated& tail = {});

// The same for a file of the program's own (FileReplacement::replace_links):
// a link at the path is replaced, never written through.
IoResult write_own_file_atomically(const std::string& path, const void* data, std::size_t bytes);

// Makes a file's data durable: fsync of an open descriptor, with EINTR retried.
int sync_fd(int fd);

// Whether `name` is exactly the name of a temporary file that a write of
// `data_name` makes: "." + data_name + ".tmp-" and six letters or digits (the
// data files never have such names).
bool is_temporary_name(const std::string& name, const std::string& data_name);

}  // namespace store
