// close-day: closes the shift of a data directory. The day's orders go, with
// a copy of every data file and the shift report, into
// DIR/archive/YYYY-MM-DD, the day the shift began (with -2, -3, ... for a
// second close of one day), and the two order files are emptied, the record
// of the shift with them. The other four files stay as they are.
//
// Crash safety rests on the order of the steps: the archive is built in a
// temporary folder inside archive/ and synced, renamed into place and synced;
// only then are zakaz.dat and zakaz_tovar.dat emptied, together, under the
// store's journal. A close cut short at any point therefore leaves every
// order in the shop, in an archive, or, between the last two steps, in both.
// The next close recognises that last case by the shop's order files being
// byte for byte those of the newest archive, and then only empties them.
#pragma once

#include <ostream>
#include <string>

namespace data {

inline constexpr const char* archive_dir_name = "archive";
// The temporary folders of closes under way, inside archive/.
inline constexpr const char* archive_temp_prefix = ".close-";

// Closes the shift of `dir`. It takes the directory's lock (refused with
// status 1 while the program or molvaran-script runs there), makes `dir` the
// current directory, and finishes what a crashed program left in the
// journal, as the program's start does. With `dry_run` it only prints the
// report. Status 0 when the shift is closed (or there was nothing to close),
// 1 on a failure, 2 when `dir` is no directory.
int close_day(const std::string& dir, bool dry_run, std::ostream& out, std::ostream& err);

}  // namespace data
