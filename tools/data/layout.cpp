#include "tools/data/layout.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "store/records.h"

namespace data {
namespace {

// Field builders that take offset and width from the record structure itself,
// so a layout here cannot drift from store/records.h.
#define TEXT(rec, f) \
    Field { #f, offsetof(store::rec, f), Kind::text, sizeof(store::rec::f) }
#define NUM(rec, f, kind) \
    Field { #f, offsetof(store::rec, f), kind, sizeof(store::rec::f) }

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
    for (Field& f : fs) {
        f.name = prefix + f.name;
        f.offset += base;
    }
    return fs;
}

Reference position(std::string field, std::string target) {
    return Reference{field, target, 0, false, 0};
}
Reference position_or_none(std::string field, std::string target) {
    return Reference{field, target, 0, true, -1};
}
Reference number(std::string field, std::string target) {
    return Reference{field, target, 1, true, 0};
}

std::vector<Layout> build() {
    std::vector<Layout> ls;

    Layout tovar{"tovar", "tovar.dat", sizeof(store::tovar), tovar_fields("", 0), {}};
    tovar.references.push_back(number("pizzeria", "pizzeria"));
    for (int i = 0; i < store::product_slots; ++i) {
        const std::string slot = "products." + std::to_string(i);
        tovar.references.push_back(position_or_none(slot, "product"));
    }
    ls.push_back(tovar);

    ls.push_back(Layout{"pizzeria",
                        "pizzeria.dat",
                        sizeof(store::pizzeria),
                        {TEXT(pizzeria, name), TEXT(pizzeria, short_name), TEXT(pizzeria, contact)},
                        {}});

    ls.push_back(Layout{"mashine",
                        "mashine.dat",
                        sizeof(store::mashine),
                        {TEXT(mashine, name), NUM(mashine, delivery_time, Kind::int32),
                         NUM(mashine, reserved, Kind::int32)},
                        {}});

    ls.push_back(Layout{
        "zakaz",
        "zakaz.dat",
        sizeof(store::zakaz),
        {TEXT(zakaz, customer), NUM(zakaz, pizzeria, Kind::int32),
         NUM(zakaz, prev_index, Kind::int32), NUM(zakaz, mashine, Kind::int32),
         NUM(zakaz, depart_at, Kind::int32), TEXT(zakaz, phone), NUM(zakaz, price, Kind::uint32),
         NUM(zakaz, reserved, Kind::int32), NUM(zakaz, delivery_at, Kind::int32)},
        // -1 is what an order without a pizzeria holds; any
        // other value outside the table is a pizzeria gone.
        {position_or_none("pizzeria", "pizzeria"), position("mashine", "mashine")}});

    ls.push_back(Layout{"product",
                        "product.dat",
                        sizeof(store::product),
                        {TEXT(product, name), NUM(product, price, Kind::int32),
                         NUM(product, quantity, Kind::int32), NUM(product, pizzeria, Kind::int32)},
                        {number("pizzeria", "pizzeria")}});

    Layout line{"zakaz_tovar",
                "zakaz_tovar.dat",
                sizeof(store::zakaz_tovar),
                tovar_fields("item.", offsetof(store::zakaz_tovar, item)),
                {}};
    line.fields.push_back(NUM(zakaz_tovar, count, Kind::int32));
    line.fields.push_back(NUM(zakaz_tovar, zakaz, Kind::int32));
    line.fields.push_back(NUM(zakaz_tovar, tovar, Kind::int32));
    // The goods copy in `item` is a snapshot and is never followed.
    line.references = {position("zakaz", "zakaz"), position("tovar", "tovar")};
    ls.push_back(line);

    Layout customer{"klient",
                    "klient.dat",
                    sizeof(store::klient),
                    {TEXT(klient, phone), TEXT(klient, name), TEXT(klient, address),
                     TEXT(klient, note), NUM(klient, orders, Kind::int32),
                     NUM(klient, last_date, Kind::int32), NUM(klient, last_pizzeria, Kind::int32)},
                    {position_or_none("last_pizzeria", "pizzeria")}};
    for (const char* array : {"last_tovars", "last_counts"}) {
        const bool goods = array == std::string("last_tovars");
        const std::size_t base =
            goods ? offsetof(store::klient, last_tovars) : offsetof(store::klient, last_counts);
        for (int i = 0; i < store::order_entries; ++i) {
            const std::string name = std::string(array) + "." + std::to_string(i);
            customer.fields.push_back(
                Field{name, base + sizeof(store::int32) * i, Kind::int32, sizeof(store::int32)});
            if (goods) customer.references.push_back(position_or_none(name, "tovar"));
        }
    }
    ls.push_back(customer);

    ls.push_back(Layout{"dostavka",
                        "dostavka.dat",
                        sizeof(store::dostavka),
                        {TEXT(dostavka, address), TEXT(dostavka, note),
                         NUM(dostavka, klient, Kind::int32), NUM(dostavka, reserved, Kind::int32)},
                        {position_or_none("klient", "klient")}});

    return ls;
}

#undef TEXT
#undef NUM

}  // namespace

bool Layout::optional() const { return name == "klient" || name == "dostavka"; }

std::string_view Layout::one_per() const { return name == "dostavka" ? "zakaz" : ""; }

const Field* Layout::field(std::string_view field_name) const {
    for (const Field& f : fields) {
        if (f.name == field_name) return &f;
    }
    return nullptr;
}

// The fields of a layout must cover its record exactly, back to back.
static bool covers_record(const Layout& l) {
    std::size_t at = 0;
    for (const Field& f : l.fields) {
        if (f.offset != at) return false;
        at += f.width;
    }
    return at == l.record_size;
}

const std::vector<Layout>& layouts() {
    static const std::vector<Layout> all = [] {
        std::vector<Layout> ls = build();
        for (const Layout& l : ls) {
            if (!covers_record(l)) throw std::logic_error("layout of " + l.name + " has gaps");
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
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const Layout& l : layouts()) {
        if (l.file == base) return &l;
    }
    return nullptr;
}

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
    return "?";
}

}  // namespace data
