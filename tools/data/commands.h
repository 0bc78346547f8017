// The three commands of molvaran-data. Each writes its result to `out`, its
// complaints to `err`, and returns the process exit status.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "tools/data/layout.h"

namespace data {

// Writes the whole records of `path` as CSV: a header row of every field,
// then one row per record. Refuses (and writes nothing) when a text could not
// come back through import unchanged.
int export_table(const Layout& layout, const std::string& path, std::ostream& out,
                 std::ostream& err);

// Builds `path` from CSV text, replacing it atomically. On any refusal the
// file is left as it was.
int import_table(const Layout& layout, const std::string& path, std::string_view csv,
                 std::ostream& err);

// Lists references that name no record and files that are missing or end in
// a partial record. 0 when there is nothing to list, 1 otherwise, 2 when
// `dir` is no directory.
int check_dir(const std::string& dir, std::ostream& out, std::ostream& err);

}  // namespace data
