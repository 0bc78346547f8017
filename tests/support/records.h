// Records for tests, built field by field: each maker starts from a record
// whose bytes are all zero and sets the fields it is given, named, as in
//   make_goods({.type = 1, .short_name = "Марг", .price = 350})
// (every member of the field lists has an initializer, so that a list may
// leave any of them out).
// Texts are given in UTF-8 and stored in Windows-1251, cut to their fields
// as the windows cut them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "store/records.h"

namespace testing_support {

template <std::size_t N>
void put_text(char (&area)[N], const std::string& utf8) {
    codec::set_text(area, codec::utf8_to_cp1251(utf8));
}

struct PizzeriaFields {
    std::string name{}, short_name{}, contact{};
};

inline store::pizzeria make_pizzeria(const PizzeriaFields& f) {
    auto p = store::zeroed<store::pizzeria>();
    put_text(p.name, f.name);
    put_text(p.short_name, f.short_name);
    put_text(p.contact, f.contact);
    return p;
}

// A pizzeria with the given short name, every other byte zero.
inline store::pizzeria pizzeria_named(const std::string& short_name) {
    return make_pizzeria({.short_name = short_name});
}

struct VehicleFields {
    std::string name{};
    std::int32_t delivery_time = 0;
    std::int32_t reserved = 0;
};

inline store::mashine make_vehicle(const VehicleFields& f) {
    auto m = store::zeroed<store::mashine>();
    put_text(m.name, f.name);
    m.delivery_time = f.delivery_time;
    m.reserved = f.reserved;
    return m;
}

struct ProductFields {
    std::string name{};
    std::int32_t price = 0;
    std::int32_t quantity = 0;
    std::int32_t pizzeria = 0;
};

inline store::product make_product(const ProductFields& f) {
    auto p = store::zeroed<store::product>();
    put_text(p.name, f.name);
    p.price = f.price;
    p.quantity = f.quantity;
    p.pizzeria = f.pizzeria;
    return p;
}

// The product slots are the given positions, in order, then -1: a goods
// record as the editor stores it. Slots past the fifth are not kept.
struct GoodsFields {
    store::int8 type = 0;
    std::string name{}, short_name{};
    std::int32_t price = 0;
    std::int32_t pizzeria = 0;
    std::int32_t time = 0;
    std::vector<std::int32_t> products{};
};

inline store::tovar make_goods(const GoodsFields& f) {
    auto t = store::zeroed<store::tovar>();
    t.type = f.type;
    put_text(t.name, f.name);
    put_text(t.short_name, f.short_name);
    t.price = f.price;
    t.pizzeria = f.pizzeria;
    t.time = f.time;
    for (std::size_t s = 0; s < static_cast<std::size_t>(store::product_slots); ++s) {
        t.products[s] = s < f.products.size() ? f.products[s] : -1;
    }
    return t;
}

struct OrderFields {
    std::string customer{};
    std::int32_t pizzeria = 0;
    std::int32_t prev_index = 0;
    std::int32_t mashine = 0;
    std::int32_t depart_at = 0;
    std::string phone{};
    std::uint32_t price = 0;
    std::int32_t delivery_at = 0;
};

inline store::zakaz make_order(const OrderFields& f) {
    auto z = store::zeroed<store::zakaz>();
    put_text(z.customer, f.customer);
    z.pizzeria = f.pizzeria;
    z.prev_index = f.prev_index;
    z.mashine = f.mashine;
    z.depart_at = f.depart_at;
    put_text(z.phone, f.phone);
    z.price = f.price;
    z.delivery_at = f.delivery_at;
    return z;
}

// An order line; its copy of the goods record is all zero unless given.
struct LineFields {
    store::tovar item = store::zeroed<store::tovar>();
    std::int32_t count = 0;
    std::int32_t zakaz = 0;
    std::int32_t tovar = 0;
};

inline store::zakaz_tovar make_line(const LineFields& f) {
    auto l = store::zeroed<store::zakaz_tovar>();
    l.item = f.item;
    l.count = f.count;
    l.zakaz = f.zakaz;
    l.tovar = f.tovar;
    return l;
}

// Writes the records as a data file: their bytes one after the other.
template <class R>
void write_records(const std::filesystem::path& path, const std::vector<R>& rs) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(rs.data()),
               static_cast<std::streamsize>(rs.size() * sizeof(R)));
}

}  // namespace testing_support
