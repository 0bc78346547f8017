// Whole-file reading and crash-safe writing of record files. The table store
// builds on these; the data tools use them directly for files of any name.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace store {

enum class IoStatus {
    ok,
    open_failed,   // the file could not be opened (read) or created (write)
    read_failed,   // a read error or a file that shrank while being read
    write_failed,  // a write, sync, close or rename failed after opening
    too_large,     // the file holds more than max_table_bytes of records
};

struct IoResult {
    IoStatus status = IoStatus::ok;
    int error = 0;  // errno of the failing call, 0 when none
    explicit operator bool() const { return status == IoStatus::ok; }
};

// The largest table file the store loads: larger files are refused rather
// than exhausting memory.
inline constexpr std::size_t max_table_bytes = std::size_t{1} << 30;

// Reads the whole records of a file. `storage(n)` is called once with the
// record count and returns room for n * record_size bytes; it may throw.
// Bytes of a trailing partial record are ignored.
IoResult read_records(const std::string& path, std::size_t record_size,
                      const std::function<char*(std::size_t)>& storage);

// Replaces the file at `path` (or, for a symbolic link, the file it points
// to) by `bytes` bytes of `data`: written to a new file in the same directory,
// synced, given the old file's permissions and renamed over it. On failure
// the old file is untouched and no temporary file is left behind.
IoResult write_file_atomically(const std::string& path, const void* data, std::size_t bytes);

// Whether `name` is the name of a temporary file left by an interrupted
// write_file_atomically of `data_name` (the data files never have such names).
bool is_temporary_name(const std::string& name, const std::string& data_name);

}  // namespace store
