// check, export and close-day on a shop kept on a PostgreSQL server: the
// same commands as on the data files, reading the tables from the server.
//
// SERVER is a libpq connection string, URI or service name; the shop is the
// schema its search_path names first. Each command returns the exit status,
// its results on `out` and its complaints on `err`.
#pragma once

#include <ostream>
#include <string>

#include "tools/data/layout.h"

namespace data {

// check_dir on the server's tables, read in one snapshot. A table of the
// order desk that holds no rows is read as a shop from before the desk reads
// a missing file: push makes such a table of a missing file.
int check_server(const std::string& server, std::ostream& out, std::ostream& err);

// export_table on the server's table of `layout`.
int export_server(const std::string& server, const Layout& layout, std::ostream& out,
                  std::ostream& err);

// The folders of server closes under way inside archive/: the close's
// archive, built and synced before its transaction commits, put in place as
// archive/DATE only once the server has taken it. Each holds the file
// server_close_mark_name, which names the shop and the close's token.
inline constexpr const char* server_close_prefix = ".server-close-";
inline constexpr const char* server_close_mark_name = ".molvaran-server-close";

// close-day on the server's shop, archiving into `dir` (archive/DATE as the
// close of a directory makes it: the data files, report.csv, report.html).
//
// Under the shop's lock, in one transaction: the tables are read, the
// archive is built in a folder of archive/ named server_close_prefix + six
// characters and synced, then the order tables (zakaz, zakaz_tovar,
// dostavka) are emptied and one log entry "close-day" names the close's
// token; the commit wakes the desks, which load the shop anew. Only then is
// the folder put in place. A close whose commit was not confirmed leaves
// its folder; the next close of the shop (which takes the lock, so the
// earlier transaction is over) finds its token in the log and puts the
// folder in place, or finds none and removes the folder: the orders are
// archived once. With `dry_run` it prints the report and changes nothing.
int close_day_server(const std::string& server, const std::string& dir, bool dry_run,
                     std::ostream& out, std::ostream& err);

}  // namespace data
