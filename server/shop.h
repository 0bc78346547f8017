// A shop's tables between the server and the program: the whole shop loaded
// into the store's tables, and a directory of data files uploaded into an
// empty schema (push) or written from one (pull), byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "server/columns.h"
#include "server/connection.h"

namespace server {

// One table's rows as the records of its file, with the rows' hidden ids in
// the same order.
struct TableRows {
    std::string bytes;  // the records back to back, in position order
    std::vector<std::int64_t> ids;
};

// Every table of the shop as it stood at one instant, and the last log
// entry that instant includes.
struct ShopSnapshot {
    std::vector<TableRows> tables;  // in the order of tables()
    std::int64_t seq = 0;
};

// Reads the eight tables and the log's end in one snapshot. Throws Error
// when a table's positions are not 0, 1, ... or a row holds a value its
// field cannot take.
ShopSnapshot read_shop(Connection& c);

// Replaces the eight tables of the store by the shop's rows; the tables then
// hold what the server holds, not what any file holds. Returns the snapshot's
// ids and log position. Throws as read_shop does, and store::StoreError when
// memory runs out; the store's tables are then unchanged.
ShopSnapshot load_shop(Connection& c);

// Uploads the data files of `dir` into the connection's schema, which must
// hold no shop yet or an empty one: the tables are made where missing (as
// the schema's owner), the records written at their positions, one log
// entry "push" written, all in one transaction. A missing file is an empty
// table. The shift's record of `dir` (store/shift.h), where it holds one,
// becomes the shop's shift. Refused, with nothing written, when a file ends
// in a partial record, cannot be read, or the schema already holds rows.
// Returns the exit status; complaints go to `err`.
int push_dir(const std::string& dir, Connection& c, std::ostream& out, std::ostream& err);

// Writes the shop's eight tables as data files into `dir` (which must not be
// open in a running copy of the program), each file replaced whole, and the
// shop's shift as the shift's record beside them (removed where the shop
// records none).
int pull_dir(Connection& c, const std::string& dir, std::ostream& out, std::ostream& err);

}  // namespace server
