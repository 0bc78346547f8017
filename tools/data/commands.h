// The commands of molvaran-data on files. Each writes its result to `out`, its
// complaints to `err`, and returns the process exit status.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/data/layout.h"

namespace data {

// Writes the whole records of `path` as CSV: a header row of every field,
// then one row per record. Refuses (and writes nothing) when a text could not
// come back through import unchanged.
int export_table(const Layout& layout, const std::string& path, std::ostream& out,
                 std::ostream& err);
// The same for records held in memory (`records`: whole records of the
// layout), named `name` in the complaints.
int export_records(const Layout& layout, std::string_view records, const std::string& name,
                   std::ostream& out, std::ostream& err);

// Builds `path` from CSV text, replacing it atomically. On any refusal the
// file is left as it was.
int import_table(const Layout& layout, const std::string& path, std::string_view csv,
                 std::ostream& err);

// Lists references that name no record and files that are missing or end in
// a partial record. 0 when there is nothing to list, 1 otherwise, 2 when
// `dir` is no directory.
int check_dir(const std::string& dir, std::ostream& out, std::ostream& err);

// One table's whole records as the check reads them; `missing` for a table
// that has no file at all (a shop from before the order desk).
struct TableContents {
    std::string_view records;
    bool missing = false;
};

// The checks of check_dir between the tables (references, one record per
// record) on tables held in memory, in the order of layouts(), after
// `findings` already listed; the last line names `where`. 0 or 1 as
// check_dir.
int check_tables(const std::vector<TableContents>& tables, const std::string& where,
                 std::ostream& out, std::ostream& err, std::size_t findings = 0);

}  // namespace data
