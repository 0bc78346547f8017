// The records of the data files as rows of the server's tables: each field is
// a typed column (a text as UTF-8 text, a number as an integer, a group of
// numbers as an integer array), and `raw` keeps the record's bytes where the
// typed columns cannot give them back (bytes after a text's terminating
// zero, a text that fills its whole area, a byte Windows-1251 leaves
// undefined). A record goes to the server and comes back byte for byte.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace server {

enum class Kind {
    text,    // Windows-1251 text ended by a zero byte, `width` bytes in all
    int8,    // signed 8-bit
    int32,   // signed 32-bit, little-endian
    uint32,  // unsigned 32-bit, little-endian
    ints,    // width / 4 signed 32-bit numbers, an integer[] of that many
};

struct Column {
    const char* name;  // the column of the server's table
    std::size_t offset;
    Kind kind;
    std::size_t width;  // bytes of the field in the record
};

// One table of the shop: its server table is named by its record.
struct TableDef {
    const char* name;  // "tovar": the record, the server's table
    const char* file;  // "tovar.dat"
    std::size_t record_size;
    std::span<const Column> columns;
};

// The eight tables of a shop, in the order the program loads and saves its
// files: tovar, pizzeria, mashine, zakaz, product, zakaz_tovar, then the
// order desk's klient and dostavka.
std::span<const TableDef> tables();
const TableDef& table_named(std::string_view name);  // throws for a name not listed

// The typed columns' values of a record, in the text form the server
// reads and writes ("-1", "{1,-1,-1,-1,-1}", UTF-8 text).
std::vector<std::string> typed_values(const TableDef& t, const char* record);

// The record made from typed values alone: texts in Windows-1251 cut to
// their area's width less one, the rest of every area zero. Throws
// std::invalid_argument for a value that is no number of its field's kind.
void build_record(const TableDef& t, std::span<const std::string_view> values, char* record);

// Whether the record needs `raw` to come back byte for byte.
bool needs_raw(const TableDef& t, const char* record);

// The record from a row: each field from `raw` (the record's old bytes, if
// any) while the typed column still says what `raw` says, otherwise from
// the typed column. A typed column changed by another tool thus wins over
// the old bytes of its field, and only of its field.
void rebuild_record(const TableDef& t, std::span<const std::string_view> values,
                    std::optional<std::string_view> raw, char* record);

// bytea in its hex text form ("\x0a1b") and back.
std::string to_bytea_hex(std::string_view bytes);
std::string from_bytea_hex(std::string_view hex);  // throws std::invalid_argument

}  // namespace server
