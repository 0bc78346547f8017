// A shop's tables between the server and the program: the whole shop loaded
// into the store's tables, and a directory of data files uploaded into an
// empty schema (push) or written from one (pull), byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/columns.h"
#include "server/connection.h"
#include "store/clock.h"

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

// One table's rows as COPY (SELECT id, pos, the typed columns, raw FROM
// the table) TO STDOUT (FORMAT binary) sends them, made into the records
// of its file. The stream may come in pieces split anywhere. The bytes are
// the server's, and taken as any outside input: the header, every row's
// count of values, every value's length and null against its column's type
// (bigint, integer, smallint, text, integer[] of the field's count, bytea of
// the record's size), every number against its field's range, every text as
// UTF-8; a value no field can hold is refused before its bytes are waited
// for, so that a row never needs more memory than the largest row the
// table can have. The rows may come in any order: their positions must be
// 0, 1, ... once each. Each fault throws Error naming the table and the
// row; nothing is returned of a table that is not whole.
class CopyReader {
public:
    explicit CopyReader(const TableDef& t);
    void feed(std::string_view piece);
    // The records in position order; throws Error when the stream stopped
    // before its end mark or went on after it.
    TableRows finish();
    // The same for readers of parts of one table's rows, all read in one
    // snapshot: their positions together must be 0, 1, ... once each.
    static TableRows merge(std::span<CopyReader* const> parts);
    // The same in two steps, for storage of the caller's: the count of the
    // parts' rows (throwing as finish does), then the records into
    // `records` (room for that many) and their ids into `ids`.
    static std::size_t rows(std::span<CopyReader* const> parts);
    static void merge_into(std::span<CopyReader* const> parts, char* records, std::int64_t* ids);

    // The statement whose output this reads: the whole table, or the rows
    // of its blocks from `first` to before `end` (to the end when 0).
    static std::string copy_sql(const TableDef& t, std::uint64_t first = 0, std::uint64_t end = 0);

private:
    std::size_t take(const char* p, std::size_t size);
    void row(const char* p);
    [[noreturn]] void fail(const std::string& why) const;

    const TableDef& t_;
    std::vector<std::size_t> max_length_;  // of each value, by its type
    std::vector<const char*> names_;       // of each value's column
    std::string carry_;                    // a part of a row still short of its end
    bool header_ = false, ended_ = false;
    TableRows rows_;
    std::vector<std::int32_t> pos_;  // each row's position, in the order they came
    std::size_t n_ = 0;
    std::vector<std::string_view> views_;  // the row's values as text, for raw
};

// Reads the eight tables and the log's end in one snapshot. Throws Error
// when a table's positions are not 0, 1, ... or a row holds a value its
// field cannot take. Outside a transaction of the caller's, the large
// tables are read over connections of their own at the same time, all in
// the snapshot of one transaction (pg_export_snapshot, as pg_dump does);
// where such a connection cannot be made, its table is read on `c`.
ShopSnapshot read_shop(Connection& c);

// The shift's date the shop records (table shift); nullopt when it records
// none.
std::optional<store::CivilDate> recorded_shift(Connection& c);

// The size from which a table is read in parts, in the server's blocks
// (512, 4 MiB, unless set; for tests and measurements).
void set_part_blocks(std::uint64_t blocks);

// Replaces the eight tables of the store by the shop's rows; the tables then
// hold what the server holds, not what any file holds. Returns the snapshot's
// ids and log position (its records are in the store's tables, not in the
// snapshot's bytes). Throws as read_shop does, and store::StoreError when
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
