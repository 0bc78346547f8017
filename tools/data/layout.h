// The record layouts described as data: one field list per record type,
// which export, import and check all walk. Nothing here knows a table by name
// except the list itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace data {

enum class Kind {
    text,    // Windows-1251 bytes ended by a zero byte, `width` bytes in all
    int8,    // signed 8-bit
    int32,   // signed 32-bit, little-endian
    uint32,  // unsigned 32-bit, little-endian
};

struct Field {
    std::string name;  // CSV column name, e.g. "item.products.3"
    std::size_t offset;
    Kind kind;
    std::size_t width;  // bytes of the field in the record
};

// A field that names a record of another table.
struct Reference {
    std::string field;   // one of the fields of the table
    std::string target;  // record name of the table it points into
    std::int32_t first;  // value naming the target's first record: 0 (position) or 1 (number)
    bool has_none;       // whether `none` is a legal "no record" mark
    std::int32_t none;
};

struct Layout {
    std::string name;  // record name: "tovar", "zakaz_tovar", ...
    std::string file;  // data file name: "tovar.dat", ...
    std::size_t record_size;
    std::vector<Field> fields;  // in record order; export writes them so
    std::vector<Reference> references;

    // A table of the order desk: a missing file is an empty table, no fault.
    bool optional() const;
    // The record name of the table this one holds one record per record of
    // (the details of the orders), or "".
    std::string_view one_per() const;

    const Field* field(std::string_view field_name) const;
};

// The layouts in the order the program loads and saves its tables.
const std::vector<Layout>& layouts();

// The layout whose record name is `name`, or null.
const Layout* layout_named(std::string_view name);

// The layout whose data file is the base name of `path`, or null.
const Layout* layout_of_file(std::string_view path);

// Numeric fields: the value of the field in a record, widened.
std::int64_t read_number(const Field& f, const char* record);
void write_number(const Field& f, char* record, std::int64_t value);
std::int64_t min_of(Kind k);
std::int64_t max_of(Kind k);
const char* kind_name(Kind k);

}  // namespace data
