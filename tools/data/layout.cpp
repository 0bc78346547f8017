/*
 * Builds one layout per store table from the record structures, the store's table names and its
 * reference graph. The first call of layouts() builds the list, checks each layout against its
 * record's size and its references, and keeps it for the rest of the run; the lookups by record
 * name and by file name search that list. The number functions then use a field's offset and kind
 * to move values between raw record bytes and 64-bit integers.
 */
#include "tools/data/layout.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "store/records.h"
#include "store/references.h"

namespace data {
namespace {

// Field builders that take offset and width from the record structure itself,
// so a layout here cannot drift from store/records.h.
#define TEXT(rec, f) \
    Field { #f, offsetof(store::rec, f), Kind::text, sizeof(store::rec::f) }
// The width comes from the structure, but the kind is given by hand and must fit the member:
// read_number and write_number copy as many bytes as the kind says and do not look at the width.
#define NUM(rec, f, kind) \
    Field { #f, offsetof(store::rec, f), kind, sizeof(store::rec::f) }

// Serves both the tovar table and the copy of a tovar inside each zakaz_tovar. With the prefix
// "item.", slot 3 becomes "item.products.3", placed at `base` plus the offset of products plus
// three slots.
std::vector<Field> tovar_fields(const std::string& prefix, std::size_t base) {
    std::vector<Field> fs = {
        NUM(tovar, type, Kind::int8),      TEXT(tovar, name),
        TEXT(tovar, short_name),           NUM(tovar, price, Kind::int32),
        NUM(tovar, pizzeria, Kind::int32), NUM(tovar, time, Kind::int32),
    };
    for (int i = 0; i < store::product_slots; ++i) {
        fs.push_back(Field{"products." + std::to_string(i),
                           offsetof(store::tovar, products) + sizeof(store::int32) * i, Kind::int32,
                           sizeof(store::int32)});
    }
    // The entries above are relative to a bare tovar; name and offset are shifted together here,
    // once the slots are in the list too.
    for (Field& f : fs) {
        f.name = prefix + f.name;
        f.offset += base;
    }
    return fs;
}

// The references of a table's records, from the store's reference graph. A
// field of several slots gives one reference for each, "products.0" on.
std::vector<Reference> references_of(store::TableId holder, const std::string& prefix = "") {
    std::vector<Reference> out;
    for (const store::Reference& ref : store::reference_graph) {
        if (ref.holder != holder) continue;
        for (int s = 0; s < ref.slot_count; ++s) {
            const std::string field =
                ref.slot_count == 1 ? ref.field : std::string(ref.field) + "." + std::to_string(s);
            // The field name must be spelled as in the layout's field list, or references_match
            // fails. The none value is filled in even where it is not allowed, so has_none has to
            // be tested before it is used.
            out.push_back(Reference{prefix + field, store::names_of(ref.target).record, ref.first(),
                                    ref.none_allowed, ref.none()});
        }
    }
    return out;
}

// Only the size and the field list come from the caller; names and references follow from the id,
// so the id and the structure passed must belong together.
Layout layout_of(store::TableId id, std::size_t record_size, std::vector<Field> fields) {
    const store::TableNames& names = store::names_of(id);
    return Layout{names.record, names.file, record_size, std::move(fields), references_of(id)};
}

// Each list must name every member of its structure in declaration order. A member added to a
// record but not here makes the first call of layouts() throw.
std::vector<Layout> build() {
    using store::TableId;
    std::vector<Layout> ls;
    ls.push_back(layout_of(TableId::tovar, sizeof(store::tovar), tovar_fields("", 0)));
    ls.push_back(
        layout_of(TableId::pizzeria, sizeof(store::pizzeria),
                  {TEXT(pizzeria, name), TEXT(pizzeria, short_name), TEXT(pizzeria, contact)}));
    ls.push_back(layout_of(TableId::mashine, sizeof(store::mashine),
                           {TEXT(mashine, name), NUM(mashine, delivery_time, Kind::int32),
                            NUM(mashine, reserved, Kind::int32)}));
    ls.push_back(layout_of(
        TableId::zakaz, sizeof(store::zakaz),
        {TEXT(zakaz, customer), NUM(zakaz, pizzeria, Kind::int32),
         NUM(zakaz, prev_index, Kind::int32), NUM(zakaz, mashine, Kind::int32),
         NUM(zakaz, depart_at, Kind::int32), TEXT(zakaz, phone), NUM(zakaz, price, Kind::uint32),
         NUM(zakaz, reserved, Kind::int32), NUM(zakaz, delivery_at, Kind::int32)}));
    ls.push_back(
        layout_of(TableId::product, sizeof(store::product),
                  {TEXT(product, name), NUM(product, price, Kind::int32),
                   NUM(product, quantity, Kind::int32), NUM(product, pizzeria, Kind::int32)}));
    // The embedded item comes first and the line's own three numbers follow it, as covers_record
    // requires.
    Layout line = layout_of(TableId::zakaz_tovar, sizeof(store::zakaz_tovar),
                            tovar_fields("item.", offsetof(store::zakaz_tovar, item)));
    line.fields.push_back(NUM(zakaz_tovar, count, Kind::int32));
    line.fields.push_back(NUM(zakaz_tovar, zakaz, Kind::int32));
    line.fields.push_back(NUM(zakaz_tovar, tovar, Kind::int32));
    ls.push_back(line);

    std::vector<Field> customer = {TEXT(klient, phone),
                                   TEXT(klient, name),
                                   TEXT(klient, address),
                                   TEXT(klient, note),
                                   NUM(klient, orders, Kind::int32),
                                   NUM(klient, last_date, Kind::int32),
                                   NUM(klient, last_pizzeria, Kind::int32)};
    for (const char* array : {"last_tovars", "last_counts"}) {
        // The std::string makes this a comparison of text; two const char* would compare
        // addresses.
        const std::size_t base = array == std::string("last_tovars")
                                     ? offsetof(store::klient, last_tovars)
                                     : offsetof(store::klient, last_counts);
        for (int i = 0; i < store::order_entries; ++i) {
            customer.push_back(Field{std::string(array) + "." + std::to_string(i),
                                     base + sizeof(store::int32) * i, Kind::int32,
                                     sizeof(store::int32)});
        }
    }
    ls.push_back(layout_of(TableId::klient, sizeof(store::klient), std::move(customer)));
    ls.push_back(
        layout_of(TableId::dostavka, sizeof(store::dostavka),
                  {TEXT(dostavka, address), TEXT(dostavka, note),
                   NUM(dostavka, klient, Kind::int32), NUM(dostavka, reserved, Kind::int32)}));
    return ls;
}

#undef TEXT
#undef NUM

}  // namespace

// A layout does not keep its TableId, so it is found again by name: the index in table_names is
// the id. A name not in the table gives false.
bool Layout::optional() const {
    for (std::size_t i = 0; i < store::table_count; ++i) {
        if (store::table_names[i].record == name) {
            return store::is_desk_table(static_cast<store::TableId>(i));
        }
    }
    return false;
}

std::string_view Layout::one_per() const {
    for (const store::OnePer& one : store::one_per_tables) {
        if (store::names_of(one.holder).record == name) return store::names_of(one.of).record;
    }
    return {};
}

// The pointer leads into `fields` and lasts only as long as that vector is unchanged.
const Field* Layout::field(std::string_view field_name) const {
    for (const Field& f : fields) {
        if (f.name == field_name) return &f;
    }
    return nullptr;
}

// The fields of a layout must cover its record exactly, back to back.
static bool covers_record(const Layout& l) {
    // `at` is where the next field has to start: after widths 1 and 20 it is 21. A gap, an
    // overlap, a swapped pair or padding in the structure fails inside the loop, and a missing
    // last field fails the final comparison with the record size.
    std::size_t at = 0;
    for (const Field& f : l.fields) {
        if (f.offset != at) return false;
        at += f.width;
    }
    return at == l.record_size;
}

// Every reference of the graph names a 32-bit field of its layout.
static bool references_match(const Layout& l) {
    for (const Reference& ref : l.references) {
        const Field* f = l.field(ref.field);
        // uint32 is refused as well, because a reference's first and none values are signed
        // 32-bit.
        if (f == nullptr || f->kind != Kind::int32) return false;
    }
    return true;
}

const std::vector<Layout>& layouts() {
    // Initialised once, even with several threads calling. If a check throws, nothing is kept and
    // the next call builds and throws again. The vector is const afterwards, so pointers handed
    // out by the lookups stay valid.
    static const std::vector<Layout> all = [] {
        std::vector<Layout> ls = build();
        for (const Layout& l : ls) {
            if (!covers_record(l)) throw std::logic_error("layout of " + l.name + " has gaps");
            if (!references_match(l)) {
                throw std::logic_error("layout of " + l.name + " lacks a referring field");
            }
        }
        return ls;
    }();
    return all;
}

const Layout* layout_named(std::string_view name) {
    for (const Layout& l : layouts()) {
        if (l.name == name) return &l;
    }
    return nullptr;
}

const Layout* layout_of_file(std::string_view path) {
    const auto slash = path.rfind('/');
    // "shop/tovar.dat" has its slash at 4, so the name starts at 5; a path without a slash is
    // taken whole. The match is exact, case included.
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const Layout& l : layouts()) {
        if (l.file == base) return &l;
    }
    return nullptr;
}

// memcpy because a field may start at an unaligned address. Bytes are taken in the machine's own
// order, which must therefore be little-endian like the files. Four bytes of FF read as -1 for
// int32 and 4294967295 for uint32, hence the 64-bit result. A text field gives 0, which looks like
// a real zero, so the kind must be checked beforehand.
std::int64_t read_number(const Field& f, const char* record) {
    const char* p = record + f.offset;
    switch (f.kind) {
        case Kind::int8: {
            std::int8_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        case Kind::int32: {
            std::int32_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        case Kind::uint32: {
            std::uint32_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        case Kind::text:
            break;
    }
    return 0;
}

// The casts narrow without notice: 200 written to an int8 field is stored as -56. The value must
// already lie between min_of and max_of of the field's kind. A text field is left untouched.
void write_number(const Field& f, char* record, std::int64_t value) {
    char* p = record + f.offset;
    switch (f.kind) {
        case Kind::int8: {
            const auto v = static_cast<std::int8_t>(value);
            std::memcpy(p, &v, sizeof v);
            break;
        }
        case Kind::int32: {
            const auto v = static_cast<std::int32_t>(value);
            std::memcpy(p, &v, sizeof v);
            break;
        }
        case Kind::uint32: {
            const auto v = static_cast<std::uint32_t>(value);
            std::memcpy(p, &v, sizeof v);
            break;
        }
        case Kind::text:
            break;
    }
}

// Together with max_of gives the inclusive range of a kind; for text both return 0, which is no
// limit on its length.
std::int64_t min_of(Kind k) {
    switch (k) {
        case Kind::int8:
            return std::numeric_limits<std::int8_t>::min();
        case Kind::int32:
            return std::numeric_limits<std::int32_t>::min();
        case Kind::uint32:
            return 0;
        case Kind::text:
            break;
    }
    return 0;
}

std::int64_t max_of(Kind k) {
    switch (k) {
        case Kind::int8:
            return std::numeric_limits<std::int8_t>::max();
        case Kind::int32:
            return std::numeric_limits<std::int32_t>::max();
        case Kind::uint32:
            return std::numeric_limits<std::uint32_t>::max();
        case Kind::text:
            break;
    }
    return 0;
}

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::int8:
            return "int8";
        case Kind::int32:
            return "int32";
        case Kind::uint32:
            return "uint32";
        case Kind::text:
            return "text";
    }
    // Reached only by a value outside the enumeration, as each Kind returns above.
    return "?";
}

}  // namespace data
