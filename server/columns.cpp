/*
 * Converts fixed-size binary records to rows of column texts and back, driven by constant tables
 * that give each field's offset, kind and width. value_of turns one field into text and
 * build_field writes one back; the functions on whole records loop over a table's columns with
 * these two. On the way out needs_raw tells whether the texts lose bytes, and on the way back
 * rebuild_record merges the old bytes with the texts field by field. No state is kept between
 * calls. The two bytea functions stand apart and turn raw bytes into hex text and back.
 */
#include "server/columns.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "codec/cp1251.h"
#include "store/records.h"

namespace server {
namespace {

// The goods record's fields, which an order line holds as its first 108
// bytes too.
#define GOODS_COLUMNS(prefix, base)                                                             \
    Column{prefix "type", (base) + 0, Kind::int8, 1},                                           \
        Column{prefix "name", (base) + 1, Kind::text, 64},                                      \
        Column{prefix "short_name", (base) + 65, Kind::text, 11},                               \
        Column{prefix "price", (base) + 76, Kind::int32, 4},                                    \
        Column{prefix "pizzeria", (base) + 80, Kind::int32, 4},                                 \
        Column{prefix "time", (base) + 84, Kind::int32, 4}, Column {                            \
        prefix "products", (base) + 88, Kind::ints, sizeof(std::int32_t) * store::product_slots \
    }

// With base 0 the fields start at 0, 1, 65, 76, 80, 84 and 88, and the five numbers of products
// end at 108, the record's size.
constexpr Column tovar_columns[] = {GOODS_COLUMNS("", 0)};
constexpr Column pizzeria_columns[] = {{"name", 0, Kind::text, 64},
                                       {"short_name", 64, Kind::text, 8},
                                       {"contact", 72, Kind::text, 64}};
constexpr Column mashine_columns[] = {{"name", 0, Kind::text, 8},
                                      {"delivery_time", 8, Kind::int32, 4},
                                      {"reserved", 12, Kind::int32, 4}};
constexpr Column zakaz_columns[] = {
    {"customer", 0, Kind::text, 64},     {"pizzeria", 64, Kind::int32, 4},
    {"prev_index", 68, Kind::int32, 4},  {"mashine", 72, Kind::int32, 4},
    {"depart_at", 76, Kind::int32, 4},   {"phone", 80, Kind::text, 64},
    {"price", 144, Kind::uint32, 4},     {"reserved", 148, Kind::int32, 4},
    {"delivery_at", 152, Kind::int32, 4}};
constexpr Column product_columns[] = {{"name", 0, Kind::text, 64},
                                      {"price", 64, Kind::int32, 4},
                                      {"quantity", 68, Kind::int32, 4},
                                      {"pizzeria", 72, Kind::int32, 4}};
// The prefix keeps the embedded goods fields apart from the line's own columns: item_price lies at
// 76, inside the goods part, while count starts at 108, right behind it.
constexpr Column zakaz_tovar_columns[] = {GOODS_COLUMNS("item_", 0),
                                          {"count", 108, Kind::int32, 4},
                                          {"zakaz", 112, Kind::int32, 4},
                                          {"tovar", 116, Kind::int32, 4}};
// The order desk's customer book and delivery details.
constexpr Column klient_columns[] = {
    {"phone", 0, Kind::text, 32},           {"name", 32, Kind::text, 64},
    {"address", 96, Kind::text, 128},       {"note", 224, Kind::text, 64},
    {"orders", 288, Kind::int32, 4},        {"last_date", 292, Kind::int32, 4},
    {"last_pizzeria", 296, Kind::int32, 4}, {"last_tovars", 300, Kind::ints, 100},
    {"last_counts", 400, Kind::ints, 100}};
constexpr Column dostavka_columns[] = {{"address", 0, Kind::text, 128},
                                       {"note", 128, Kind::text, 64},
                                       {"klient", 192, Kind::int32, 4},
                                       {"reserved", 196, Kind::int32, 4}};
#undef GOODS_COLUMNS

// tables() hands the entries out in this order. The last two sizes are plain numbers, which the
// check below holds against the columns: for dostavka 128 + 64 + 4 + 4 = 200.
constexpr TableDef defs[] = {
    {"tovar", "tovar.dat", sizeof(store::tovar), tovar_columns},
    {"pizzeria", "pizzeria.dat", sizeof(store::pizzeria), pizzeria_columns},
    {"mashine", "mashine.dat", sizeof(store::mashine), mashine_columns},
    {"zakaz", "zakaz.dat", sizeof(store::zakaz), zakaz_columns},
    {"product", "product.dat", sizeof(store::product), product_columns},
    {"zakaz_tovar", "zakaz_tovar.dat", sizeof(store::zakaz_tovar), zakaz_tovar_columns},
    {"klient", "klient.dat", 500, klient_columns},
    {"dostavka", "dostavka.dat", 200, dostavka_columns},
};

// Every table's columns cover its record exactly, in order, with no gap.
constexpr bool covers(const TableDef& t) {
    // The offset where the next field has to start. For mashine it goes 0, 8, 12, 16, and 16 must
    // be the record size. Rebuilding writes field by field without clearing the record first, so a
    // byte outside every column would keep whatever the buffer held.
    std::size_t at = 0;
    for (const Column& c : t.columns) {
        if (c.offset != at) return false;
        at += c.width;
    }
    return at == t.record_size;
}
// Runs while compiling, so a column added or resized without its neighbours following stops the
// build instead of shifting fields in the data files.
static_assert([] {
    for (const TableDef& t : defs)
        if (!covers(t)) return false;
    return true;
}());
// covers compares the columns only with each other and with the total size. These checks tie the
// last column of four tables to the struct member itself.
static_assert(offsetof(store::zakaz, delivery_at) == 152 &&
              offsetof(store::product, pizzeria) == 72 &&
              offsetof(store::zakaz_tovar, tovar) == 116 &&
              offsetof(store::mashine, reserved) == 12);

// memcpy because a record is a plain char buffer that need not be aligned for a 32-bit read. The
// bytes are taken in the machine's own order.
std::int32_t get32(const char* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void put32(char* p, std::int32_t v) { std::memcpy(p, &v, 4); }

template <class T>
T parse_number(std::string_view s, const Column& c) {
    // The server writes integers plainly; spaces come only around the
    // elements of an array.
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    T v{};
    // from_chars stops at the first character that does not fit, so the end must be checked too:
    // "12x" parses as 12 but leaves "x" and is refused. A number too big for T, an empty text and
    // a minus sign for an unsigned T are refused as well.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        throw std::invalid_argument(std::string("column ") + c.name + ": \"" + std::string(s) +
                                    "\" is no number of its kind");
    return v;
}

std::string value_of(const Column& c, const char* record) {
    const char* p = record + c.offset;
    switch (c.kind) {
        case Kind::text: {
            // The search stays inside the field. A text that fills its whole area has no zero
            // byte, and then all of the width is taken rather than running on into the next field.
            const void* nul = std::memchr(p, 0, c.width);
            const std::size_t len =
                nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : c.width;
            return codec::cp1251_to_utf8({p, len});
        }
        case Kind::int8:
            return std::to_string(static_cast<int>(static_cast<std::int8_t>(*p)));
        case Kind::int32:
            return std::to_string(get32(p));
        case Kind::uint32:
            // The same four bytes read as unsigned: all bits set gives 4294967295, where int32
            // gives -1.
            return std::to_string(static_cast<std::uint32_t>(get32(p)));
        case Kind::ints: {
            std::string s = "{";
            // A comma goes before each number but the first and no spaces are written.
            // rebuild_record compares these texts literally, so the form matters.
            for (std::size_t i = 0; i < c.width / 4; ++i) {
                if (i) s += ',';
                s += std::to_string(get32(p + 4 * i));
            }
            return s + "}";
        }
    }
    return {};
}

void build_field(const Column& c, std::string_view v, char* record) {
    char* p = record + c.offset;
    switch (c.kind) {
        case Kind::text: {
            const std::string bytes = codec::utf8_to_cp1251(v);
            // Cut after the conversion, when each character is one byte, so no character is split.
            // A 64-byte field takes at most 63 bytes and always keeps a terminating zero.
            const std::size_t len = std::min(bytes.size(), c.width - 1);
            // The rest of the field, its end mark included, is zeros.
            std::memset(p, 0, c.width);
            bytes.copy(p, len);
            return;
        }
        case Kind::int8: {
            // Parsed as a full int first, so that 200 is reported as out of range rather than as
            // no number.
            const int n = parse_number<int>(v, c);
            if (n < -128 || n > 127)
                throw std::invalid_argument(std::string("column ") + c.name + ": " +
                                            std::string(v) + " is out of range");
            *p = static_cast<char>(static_cast<std::int8_t>(n));
            return;
        }
        case Kind::int32:
            put32(p, parse_number<std::int32_t>(v, c));
            return;
        case Kind::uint32:
            // The cast keeps the bit pattern, so 4294967295 is stored as four bytes of 255 and
            // value_of reads it back unchanged.
            put32(p, static_cast<std::int32_t>(parse_number<std::uint32_t>(v, c)));
            return;
        case Kind::ints: {
            if (v.size() < 2 || v.front() != '{' || v.back() != '}')
                throw std::invalid_argument(std::string("column ") + c.name + ": \"" +
                                            std::string(v) + "\" is no array");
            v = v.substr(1, v.size() - 2);
            const std::size_t n = c.width / 4;
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t comma = v.find(',');
                // The last number must have no comma after it and each earlier one must have one.
                // With five slots "{1,2}" fails at the 2, which has no comma though it is not the
                // last; a sixth number fails at the fifth, which still has one. An empty "{}"
                // fails at once.
                if ((comma == std::string_view::npos) != (i + 1 == n))
                    throw std::invalid_argument(std::string("column ") + c.name + ": not " +
                                                std::to_string(n) + " numbers");
                put32(p + 4 * i, parse_number<std::int32_t>(v.substr(0, comma), c));
                if (comma != std::string_view::npos) v.remove_prefix(comma + 1);
            }
            return;
        }
    }
}

}  // namespace

std::span<const TableDef> tables() { return defs; }

const TableDef& table_named(std::string_view name) {
    // The match is exact, case included. The reference points into the constant table and stays
    // valid for the whole run.
    for (const TableDef& t : defs)
        if (name == t.name) return t;
    throw std::invalid_argument("no table " + std::string(name));
}

std::vector<std::string> typed_values(const TableDef& t, const char* record) {
    std::vector<std::string> v;
    v.reserve(t.columns.size());
    // Values come in the order of t.columns, the order build_record and rebuild_record expect them
    // in. The record must hold at least record_size bytes.
    for (const Column& c : t.columns) v.push_back(value_of(c, record));
    return v;
}

void build_record(const TableDef& t, std::span<const std::string_view> values, char* record) {
    if (values.size() != t.columns.size())
        throw std::invalid_argument(std::string("table ") + t.name + ": wrong number of columns");
    // A value that throws leaves the fields before it already written, so the record is complete
    // only after a normal return.
    for (std::size_t i = 0; i < t.columns.size(); ++i) build_field(t.columns[i], values[i], record);
}

bool needs_raw(const TableDef& t, const char* record) {
    const std::vector<std::string> v = typed_values(t, record);
    // The views point into the strings of v, which must live until build_record is done.
    const std::vector<std::string_view> views(v.begin(), v.end());
    std::string rebuilt(t.record_size, '\0');
    build_record(t, views, rebuilt.data());
    // A name area holding "AB", a zero and then "C" reads as "AB" and is rebuilt with zeros after
    // it; the bytes differ, so the answer is true.
    return std::memcmp(rebuilt.data(), record, t.record_size) != 0;
}

void rebuild_record(const TableDef& t, std::span<const std::string_view> values,
                    std::optional<std::string_view> raw, char* record) {
    // Old bytes of another length cannot be matched to the columns' offsets, so they are dropped
    // and the typed values alone make the record.
    if (raw && raw->size() != t.record_size) raw.reset();
    if (values.size() != t.columns.size())
        throw std::invalid_argument(std::string("table ") + t.name + ": wrong number of columns");
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const Column& c = t.columns[i];
        // Decided for each field alone. If the old name area reads as "AB" and the column still
        // says "AB", the whole area is copied, leftovers after the zero included; if the column
        // now says "CD", only that area is built anew.
        if (raw && value_of(c, raw->data()) == values[i]) {
            std::memcpy(record + c.offset, raw->data() + c.offset, c.width);
        } else {
            build_field(c, values[i], record);
        }
    }
}

std::string to_bytea_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s = "\\x";
    s.reserve(2 + 2 * bytes.size());
    for (const char ch : bytes) {
        // Made unsigned first, since a byte above 127 could otherwise be negative and index before
        // the digits. The byte 0x1b gives 1 and 11, written "1b".
        const auto b = static_cast<unsigned char>(ch);
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::string from_bytea_hex(std::string_view hex) {
    // The prefix is two characters long, so an even total means whole pairs of digits and hex[i +
    // 1] below stays in range. A bare prefix is valid and gives no bytes.
    if (hex.size() < 2 || hex[0] != '\\' || hex[1] != 'x' || hex.size() % 2 != 0)
        throw std::invalid_argument("the server sent a bytea not in hex form");
    auto nibble = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        throw std::invalid_argument("the server sent a bytea not in hex form");
    };
    std::string out;
    out.reserve(hex.size() / 2 - 1);
    for (std::size_t i = 2; i < hex.size(); i += 2)
        out += static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1]));
    return out;
}

}  // namespace server
