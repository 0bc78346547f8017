// close-day: closes the shift of a data directory. The day's orders go, with
// a copy of every data file and the shift report, into
// DIR/archive/YYYY-MM-DD, the day the shift began (with -2, -3, ... for a
// second close of one day), and the two order files are emptied, the record
// of the shift with them. The other four files stay as they are.
//
// Crash safety rests on the order of the steps: the archive is built in a
// temporary folder inside archive/ and synced; then one journal record of the
// store names the folder and the emptied order files, and only then is the
// folder renamed into place and are zakaz.dat and zakaz_tovar.dat emptied
// (store::commit_files). A close cut short before the record leaves the
// orders in the shop; after it, the next start of the program, of
// molvaran-script or of close-day finishes the close before anything is
// loaded, so the orders are never in the shop and an archive at once. A
// close by an earlier version, cut short between its archive and the
// emptying, is still recognised by the next close: the shop's order files
// are byte for byte those of the newest archive, and it only empties them.
#pragma once

#include <ostream>
#include <string>

#include "store/journal.h"

namespace data {

using store::archive_dir_name;
// The temporary folders of closes under way, inside archive/, each marked as
// the close's own by the file store::archive_mark_name in it.
using store::archive_temp_prefix;

// Closes the shift of `dir`. It takes the directory's lock (refused with
// status 1 while the program or molvaran-script runs there), makes `dir` the
// current directory, and finishes what a crashed program left in the
// journal, as the program's start does. With `dry_run` it only prints the
// report. Status 0 when the shift is closed (or there was nothing to close),
// 1 on a failure, 2 when `dir` is no directory.
int close_day(const std::string& dir, bool dry_run, std::ostream& out, std::ostream& err);

}  // namespace data
