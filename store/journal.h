// The journal of the data directory: what a write that changes several files
// (or grows one) must have finished or undone after the process died in the
// middle of it.
//
// It is one small file beside the data files, ".molvaran.journal", empty
// while no such write is under way. A write first puts in it, and syncs, one
// of two kinds of record:
// - truncations: the sizes the files had before records were appended at
//   their ends. A start that finds them cuts the files back, so an appended
//   order is either wholly on disk (the journal was emptied after both files
//   were synced) or not at all.
// - restores: the old bytes of records that are changed in place beside such
//   an append (a customer of the book updated with the order). A start that
//   finds them writes the old bytes back, so the change goes with the append.
// - renames: temporary files, already written and synced, that are to replace
//   data files. A start that finds them does the renames that had not been
//   done, so the data files are always of one generation.
// The journal is emptied, and synced, once the write is complete. A record
// that was not written whole (the process died while writing it) fails its
// checksum and is ignored: nothing had been changed yet.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/file_io.h"

namespace store {

inline constexpr const char* journal_file_name = ".molvaran.journal";

struct JournalRecord {
    // File and the size to cut it back to.
    std::vector<std::pair<std::string, std::uint64_t>> truncations;
    // File, offset and the bytes it held there before a change in place.
    struct Restore {
        std::string path;
        std::uint64_t offset = 0;
        std::string bytes;
    };
    std::vector<Restore> restores;
    // Temporary file and the data file it replaces.
    std::vector<std::pair<std::string, std::string>> renames;
    bool empty() const { return truncations.empty() && restores.empty() && renames.empty(); }
};

// The record as text, and back. parse_journal gives an empty record for
// anything that is not a whole, intact record.
std::string format_journal(const JournalRecord& record);
JournalRecord parse_journal(const std::string& text);

// Writes the record into the journal of the current directory and syncs it
// (with the directory, when the journal file is new).
IoResult write_journal(const JournalRecord& record);
// Empties the journal and syncs it.
IoResult clear_journal();
// The record in the journal; empty when there is none or it is not whole.
JournalRecord read_journal();

// What a start found and did before loading.
struct Recovery {
    int truncated = 0;                  // files cut back to their size before an append
    int restored = 0;                   // records given back their bytes before a change
    int renamed = 0;                    // replacements finished
    int temporaries = 0;                // temporary files of killed saves removed
    std::vector<std::string> failures;  // operator messages for what could not be done
};

// Finishes or undoes what the journal names, then removes the temporary files
// that killed saves left beside the data files. Only the copy of the program
// that holds the directory's lock may call it.
Recovery recover_data_directory();

}  // namespace store
