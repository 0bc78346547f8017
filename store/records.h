// The record layouts of the data files: the six tables of the shop and the
// two of the order desk (the customer book and the orders' delivery details). The same bytes live
// in memory and on disk, so every structure here is a plain fixed-layout type whose offsets are
// pinned down at compile time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace store {

static_assert(std::endian::native == std::endian::little,
              "records are stored little-endian and copied byte for byte");

using int8 = std::int8_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;

// Number of product slots in a goods record.
inline constexpr int product_slots = 5;

// The tables, in the fixed order in which the program loads and saves
// them.
// The two tables of the order desk follow them: the customer book and the
// delivery details of the orders.
enum class TableId : std::uint8_t {
    tovar,
    pizzeria,
    mashine,
    zakaz,
    product,
    zakaz_tovar,
    klient,
    dostavka
};
inline constexpr std::size_t table_count = 8;
// A table of the order desk: a shop from before the desk has no file of it.
constexpr bool is_desk_table(TableId id) {
    return id == TableId::klient || id == TableId::dostavka;
}

// The names of a table: its record type's ("tovar"), the table's in the
// program ("tovars") and its data file's ("tovar.dat"), which is found by
// its bare name in the current directory.
struct TableNames {
    const char* record;
    const char* table;
    const char* file;
};
inline constexpr TableNames table_names[table_count] = {
    {"tovar", "tovars", "tovar.dat"},       {"pizzeria", "pizzerias", "pizzeria.dat"},
    {"mashine", "mashines", "mashine.dat"}, {"zakaz", "zakazs", "zakaz.dat"},
    {"product", "products", "product.dat"}, {"zakaz_tovar", "zakaz_tovars", "zakaz_tovar.dat"},
    {"klient", "klients", "klient.dat"},    {"dostavka", "dostavkas", "dostavka.dat"},
};
constexpr const TableNames& names_of(TableId id) {
    return table_names[static_cast<std::size_t>(id)];
}

// The kinds of goods by the `type` of a goods record: 1 a pizza, 2 a side
// dish. Any other value is a type of none of them ("other").
enum class GoodsType : int8 { pizza = 1, side_dish = 2 };
enum class GoodsKind : std::uint8_t { pizza, side_dish, other };
constexpr GoodsKind goods_kind(int type) {
    return type == static_cast<int>(GoodsType::pizza)       ? GoodsKind::pizza
           : type == static_cast<int>(GoodsType::side_dish) ? GoodsKind::side_dish
                                                            : GoodsKind::other;
}
constexpr bool is_pizza(int type) { return goods_kind(type) == GoodsKind::pizza; }

// The words the program gives each kind of goods where it names them.
struct GoodsWords {
    const char* pizza;
    const char* side_dish;
    const char* other;
    constexpr const char* of(int type) const {
        switch (goods_kind(type)) {
            case GoodsKind::pizza:
                return pizza;
            case GoodsKind::side_dish:
                return side_dish;
            case GoodsKind::other:
                break;
        }
        return other;
    }
};
// The word before a goods line in the order window and the shift report.
inline constexpr GoodsWords goods_line_words{"пицца", "д.бл.", "нд"};
// The tag of an order line's entry in the orders view (each with its blank).
inline constexpr GoodsWords goods_entry_tags{" [пицца]", " [доп. блюда]", " [нд.]"};
// The items of the goods editor's type list: item k stands for type k + 1.
inline constexpr const char* goods_type_items[] = {"pizza", "доп. блюда"};

// One menu item: a pizza or a side dish (see GoodsType).
struct tovar {
    int8 type;
    char name[64];
    char short_name[11];
    int32 price;
    int32 pizzeria;  // 1-based pizzeria number, 0 for none
    int32 time;
    int32 products[product_slots];  // positions in products, -1 for unused
};

struct pizzeria {
    char name[64];
    char short_name[8];
    char contact[64];
};

struct mashine {
    char name[8];
    int32 delivery_time;
    int32 reserved;
};

struct product {
    char name[64];
    int32 price;
    int32 quantity;
    int32 pizzeria;  // 1-based pizzeria number, 0 for none
};

struct zakaz {
    char customer[64];
    int32 pizzeria;  // 0-based position in pizzerias
    int32 prev_index;
    int32 mashine;  // 0-based position in mashines
    int32 depart_at;
    char phone[64];
    uint32 price;
    int32 reserved;
    int32 delivery_at;  // minute of the day, may exceed 1439
};

struct zakaz_tovar {
    store::tovar item;  // copy of the goods record when the line was taken
    int32 count;
    int32 zakaz;  // position of the order in zakazs
    int32 tovar;  // position of the goods record in tovars
};

// Number of entries an order holds, and so a customer's last order.
inline constexpr int order_entries = 25;

// One customer of the book, found by the digits of the phone.
struct klient {
    char phone[32];  // as typed
    char name[64];
    char address[128];
    char note[64];                     // entrance, floor, door code
    int32 orders;                      // number of orders taken
    int32 last_date;                   // YYYYMMDD of the last order, 0 for none
    int32 last_pizzeria;               // position in pizzerias, -1 for none
    int32 last_tovars[order_entries];  // positions in tovars, -1 for unused
    int32 last_counts[order_entries];
};

// The delivery details of one order, at the order's position.
struct dostavka {
    char address[128];
    char note[64];
    int32 klient;  // position in klients, -1 for none
    int32 reserved;
};

#define STORE_FIELD_AT(rec, field, off, size)                                \
    static_assert(offsetof(rec, field) == (off), #rec "." #field " offset"); \
    static_assert(sizeof(rec::field) == (size), #rec "." #field " size")

STORE_FIELD_AT(tovar, type, 0, 1);
STORE_FIELD_AT(tovar, name, 1, 64);
STORE_FIELD_AT(tovar, short_name, 65, 11);
STORE_FIELD_AT(tovar, price, 76, 4);
STORE_FIELD_AT(tovar, pizzeria, 80, 4);
STORE_FIELD_AT(tovar, time, 84, 4);
STORE_FIELD_AT(tovar, products, 88, 20);
static_assert(sizeof(tovar) == 108);

STORE_FIELD_AT(pizzeria, name, 0, 64);
STORE_FIELD_AT(pizzeria, short_name, 64, 8);
STORE_FIELD_AT(pizzeria, contact, 72, 64);
static_assert(sizeof(pizzeria) == 136);

STORE_FIELD_AT(mashine, name, 0, 8);
STORE_FIELD_AT(mashine, delivery_time, 8, 4);
STORE_FIELD_AT(mashine, reserved, 12, 4);
static_assert(sizeof(mashine) == 16);

STORE_FIELD_AT(product, name, 0, 64);
STORE_FIELD_AT(product, price, 64, 4);
STORE_FIELD_AT(product, quantity, 68, 4);
STORE_FIELD_AT(product, pizzeria, 72, 4);
static_assert(sizeof(product) == 76);

STORE_FIELD_AT(zakaz, customer, 0, 64);
STORE_FIELD_AT(zakaz, pizzeria, 64, 4);
STORE_FIELD_AT(zakaz, prev_index, 68, 4);
STORE_FIELD_AT(zakaz, mashine, 72, 4);
STORE_FIELD_AT(zakaz, depart_at, 76, 4);
STORE_FIELD_AT(zakaz, phone, 80, 64);
STORE_FIELD_AT(zakaz, price, 144, 4);
STORE_FIELD_AT(zakaz, reserved, 148, 4);
STORE_FIELD_AT(zakaz, delivery_at, 152, 4);
static_assert(sizeof(zakaz) == 156);

STORE_FIELD_AT(zakaz_tovar, item, 0, 108);
STORE_FIELD_AT(zakaz_tovar, count, 108, 4);
STORE_FIELD_AT(zakaz_tovar, zakaz, 112, 4);
STORE_FIELD_AT(zakaz_tovar, tovar, 116, 4);
static_assert(sizeof(zakaz_tovar) == 120);

STORE_FIELD_AT(klient, phone, 0, 32);
STORE_FIELD_AT(klient, name, 32, 64);
STORE_FIELD_AT(klient, address, 96, 128);
STORE_FIELD_AT(klient, note, 224, 64);
STORE_FIELD_AT(klient, orders, 288, 4);
STORE_FIELD_AT(klient, last_date, 292, 4);
STORE_FIELD_AT(klient, last_pizzeria, 296, 4);
STORE_FIELD_AT(klient, last_tovars, 300, 100);
STORE_FIELD_AT(klient, last_counts, 400, 100);
static_assert(sizeof(klient) == 500);

STORE_FIELD_AT(dostavka, address, 0, 128);
STORE_FIELD_AT(dostavka, note, 128, 64);
STORE_FIELD_AT(dostavka, klient, 192, 4);
STORE_FIELD_AT(dostavka, reserved, 196, 4);
static_assert(sizeof(dostavka) == 200);

#undef STORE_FIELD_AT

template <class R>
inline constexpr bool is_record_v = std::is_trivially_copyable_v<R>&& std::is_standard_layout_v<R>;

static_assert(is_record_v<tovar> && is_record_v<pizzeria> && is_record_v<mashine> &&
              is_record_v<product> && is_record_v<zakaz> && is_record_v<zakaz_tovar> &&
              is_record_v<klient> && is_record_v<dostavka>);

// A record whose bytes are all zero: the start of every record built field by
// field.
template <class R>
R zeroed() {
    static_assert(is_record_v<R>);
    R r;
    std::memset(&r, 0, sizeof r);
    return r;
}

}  // namespace store
