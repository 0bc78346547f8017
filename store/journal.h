// The journal of the data directory: what a write that changes several files
// (or grows one) must have finished or undone after the process died in the
// middle of it.
//
// It is one small file beside the data files, ".molvaran.journal", empty
// while no such write is under way. A write first puts in it, and syncs, a
// record of what it is about to do:
// - truncations: the sizes the files had before records were appended at
//   their ends, or before records were taken out of them, the sizes after
//   and the checksums of the new bytes at their ends.
// - restores: the old bytes of records written over in place (an order
//   changed where it stands, a customer of the book updated with an order),
//   several for one file, each with the identity of the file it was taken
//   from and the sum of the new bytes.
//   A start that finds every file at its new size with all its new bytes
//   whole keeps the write; otherwise it writes the old bytes back and cuts
//   or grows the files to their old sizes, so an appended or changed order
//   is either wholly on disk or not at all. Such a record is emptied without
//   a sync once the files are synced: a start that still finds it keeps what
//   it names.
// - renames: temporary files, already written and synced, that are to replace
//   data files. A start that finds them does the renames that had not been
//   done, so the data files are always of one generation.
// - an archive: the folder a close of the day built in archive/, to be put in
//   place as archive/NAME before its renames empty the order files. A start
//   that finds it finishes the close, so the day's orders are in the shop or
//   in one archive, never in both.
// The journal is emptied once the write is complete (and synced, but for an
// append). A record
// that was not written whole (the process died while writing it) fails its
// checksum and is ignored: nothing had been changed yet.
//
// The journal is a file anyone who hands over a shop folder can write, so a
// start trusts none of it. A record may name only the data files by
// their bare names, their own temporary files (".NAME.tmp-XXXXXX") and the
// close's folders inside archive/, all in the data directory itself, each
// opened relative to it without following links. Every name comes with the
// identity of the file it was written for (device, inode, size), and a record
// is applied only where every file is still that file, a regular file with
// a single link. Otherwise nothing of it is applied: the operator is told once,
// naming the file, and the journal is removed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "store/file_io.h"

namespace store {

inline constexpr const char* journal_file_name = ".molvaran.journal";

// The most old bytes one record of the journal may carry; a write in place
// that would cover more is made as a commit of whole files instead.
inline constexpr std::size_t max_restore_bytes = std::size_t{256} << 10;

// The folder of the closes' archives in the data directory, the temporary
// folders closes build there (".close-XXXXXX"), and the file that marks such
// a folder as made by a close.
inline constexpr const char* archive_dir_name = "archive";
inline constexpr const char* archive_temp_prefix = ".close-";
inline constexpr const char* archive_mark_name = ".molvaran-close";

// Whether `name` is a close's temporary folder name, ".close-" and six letters
// or digits, or an archive's name, YYYY-MM-DD or YYYY-MM-DD-N.
bool is_archive_temp_name(const std::string& name);
bool is_archive_name(const std::string& name);

// Which file a record was written for.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct JournalRecord {
    // A data file written at its end or in place: `file` was the file of
    // `before` (its size then is the size to bring it back to), and the
    // write makes it `size_after` bytes long (more for an append, less when
    // records are taken out). `appended_sum` is the appended_checksum of the
    // bytes past the old size (none for a file that does not grow): where
    // every file of the record is `size_after` bytes long with the bytes of
    // its sums, the write was finished and is kept (see
    // recover_data_directory). A record without sums is always undone.
    struct Truncation {
        std::string file;
        FileIdentity before;
        std::uint64_t size_after = 0;
        std::optional<std::uint64_t> appended_sum;
        bool operator==(const Truncation&) const = default;
    };
    // A temporary file that replaces a data file; `target` is absent when
    // the data file did not exist.
    struct Rename {
        std::string temporary;
        FileIdentity temporary_id;
        std::string target;
        std::optional<FileIdentity> target_id;
        bool operator==(const Rename&) const = default;
    };
    // archive/TEMPORARY (a folder) that goes into place as archive/NAME.
    struct Archive {
        std::string temporary;
        FileIdentity id;  // size unused
        std::string name;
        bool operator==(const Archive&) const = default;
    };

    // A data file with bytes written over in place at `offset`: `bytes` is
    // what it held there before, inside the old size of `before`, the file
    // it was then. Every restore of one file names the same `before` (that of
    // its truncation, when it has one); a file without a truncation keeps its
    // size. The restores of a file follow one another, in rising offsets that
    // do not overlap.
    struct Restore {
        std::string file;
        FileIdentity before;
        std::uint64_t offset = 0;
        std::string bytes;
        std::uint64_t new_sum = 0;  // the checksum of the new bytes there, inside the new size
        bool operator==(const Restore&) const = default;
    };

    std::vector<Truncation> truncations;
    std::vector<Restore> restores;  // in the order of their files and offsets
    std::vector<Rename> renames;
    std::optional<Archive> archive;
    bool empty() const {
        return truncations.empty() && restores.empty() && renames.empty() && !archive;
    }
};

// The record as text, and back. parse_journal gives an empty record for
// anything that is not a whole, intact record; for a whole record that
// breaks the rules above (or a journal of another version of the program) it
// gives an empty record and sets `refusal` to the operator's message.
std::string format_journal(const JournalRecord& record);
JournalRecord parse_journal(const std::string& text, std::string* refusal = nullptr);

// The checksum of appended bytes that a truncation carries.
std::uint64_t appended_checksum(const void* data, std::size_t bytes);

// Writes the record into the journal of the current directory and syncs it
// (with the directory, when the journal file is new). A journal that is not a
// regular file with one link is refused (IoStatus::refused) and left alone.
IoResult write_journal(const JournalRecord& record);
// Empties the journal and syncs it. Without the sync (durable = false) the
// record may still be on disk after a power failure; that is only safe for
// a record that a start finds finished and keeps (an append whose files all
// reached their new sizes, with their sums).
IoResult clear_journal(bool durable = true);
// The record in the journal; empty when there is none or it is not whole.
JournalRecord read_journal();

// What is wrong with the journal of `dir` as a file ("" when it is missing or
// a regular file with one link): the operator's message naming it.
std::string journal_file_problem(const std::string& dir);

// What a start found and did before loading.
struct Recovery {
    int truncated = 0;                  // files back to their size before an append
    int restored = 0;                   // files given back bytes written over
    int appends_kept = 0;               // finished writes found under their record, kept
    int renamed = 0;                    // replacements finished
    bool archived = false;              // a close's archive put in place
    int temporaries = 0;                // temporary files of killed saves removed
    std::string refused;                // a journal not applied, and removed: the message
    std::vector<std::string> failures;  // operator messages for what could not be done
};

// Finishes or undoes what the journal of `dir` names, then removes the
// temporary files that killed saves left beside the data files: regular
// files of the exact name form, owned by this user, in `dir` itself. Only the
// copy of the program that holds the directory's lock may call it.
Recovery recover_data_directory(const std::string& dir = ".");

// One data file of a commit: its bare name in the current directory and its
// new content (the bytes, then the repeated fill); after commit_files, what
// became of it.
struct CommitFile {
    const char* file_name = nullptr;
    const void* data = nullptr;
    std::size_t bytes = 0;
    Repeated fill;  // after the bytes
    std::size_t size() const { return bytes + fill.bytes(); }
    IoResult result;
    bool held_back = false;  // written, but not committed because another file failed
};

// A close's archive: archive/TEMPORARY, built and synced (its mark inside),
// to go into place as archive/NAME, never over an existing folder.
struct ArchivePlacement {
    std::string temporary;
    std::string name;
    bool placed = false;  // set once it is archive/NAME
};

// Replaces data files of the current directory as one commit. The new file
// of each is written and synced first; if any cannot be written, no file is
// replaced (each file's result and held_back say what happened). Then one
// journal record names them all, with the archive when there is one; the
// archive goes into place, then the files are renamed over the old ones, and
// the journal is emptied. A crash after the journal record leaves the rest
// to the next start (recover_data_directory). Returns the result of the
// journal and the archive: ok, or why nothing was replaced.
//
// A data file that is a symbolic link is replaced where the link points, as
// any save does; a temporary file outside the data directory cannot be named
// in the journal, so such a file is renamed after the others, unjournaled.
IoResult commit_files(std::span<CommitFile> files, ArchivePlacement* archive = nullptr);

}  // namespace store
