// Writes the starting inputs of the fuzz target into a directory:
//   fuzz_seeds DIR
// A few small shops whose records make sense (pizzerias, vehicles, products,
// goods of every type, orders with their lines, references that point past
// the ends of their tables), no files at all, and garbage, each followed by a
// fixed run of operator actions. The fuzzer starts from these instead of
// having to discover the record layouts on its own. The output is the same
// on every run.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "fuzz/input_layout.h"
#include "store/records.h"
#include "store/tables.h"

namespace {

using Bytes = std::string;

// The position of the table of R among the input's files: the order in
// which the store visits its tables.
template <class R>
std::size_t file_index() {
    std::size_t index = 0, i = 0;
    store::for_each_table([&](const auto& table) {
        if constexpr (std::is_same_v<typename std::remove_cvref_t<decltype(table)>::record_type, R>)
            index = i;
        ++i;
    });
    return index;
}

template <std::size_t N>
void text(char (&area)[N], const char* utf8) {
    codec::set_text(area, codec::utf8_to_cp1251(utf8));
}

store::pizzeria pizzeria(const char* name, const char* short_name) {
    auto p = store::zeroed<store::pizzeria>();
    text(p.name, name);
    text(p.short_name, short_name);
    text(p.contact, "+7 900 000-00-00");
    return p;
}

store::mashine mashine(const char* name, std::int32_t trip) {
    auto m = store::zeroed<store::mashine>();
    text(m.name, name);
    m.delivery_time = trip;
    m.reserved = -1;
    return m;
}

store::product product(const char* name, std::int32_t price, std::int32_t quantity,
                       std::int32_t pizzeria_number) {
    auto p = store::zeroed<store::product>();
    text(p.name, name);
    p.price = price;
    p.quantity = quantity;
    p.pizzeria = pizzeria_number;
    return p;
}

store::tovar goods(std::int8_t type, const char* name, const char* short_name, std::int32_t price,
                   std::int32_t pizzeria_number, std::vector<std::int32_t> products) {
    auto t = store::zeroed<store::tovar>();
    t.type = type;
    text(t.name, name);
    text(t.short_name, short_name);
    t.price = price;
    t.pizzeria = pizzeria_number;
    t.time = 15;
    for (int s = 0; s < store::product_slots; ++s) {
        t.products[s] =
            s < static_cast<int>(products.size()) ? products[static_cast<std::size_t>(s)] : -1;
    }
    return t;
}

store::zakaz order(const char* customer, std::int32_t pizzeria_position, std::int32_t vehicle,
                   std::int32_t due, std::uint32_t price) {
    auto z = store::zeroed<store::zakaz>();
    text(z.customer, customer);
    text(z.phone, "555-01-02");
    z.pizzeria = pizzeria_position;
    z.mashine = vehicle;
    z.delivery_at = due;
    z.depart_at = due - 20;
    z.price = price;
    return z;
}

store::zakaz_tovar line(const store::tovar& item, std::int32_t count, std::int32_t order_position,
                        std::int32_t goods_position) {
    auto l = store::zeroed<store::zakaz_tovar>();
    l.item = item;
    l.count = count;
    l.zakaz = order_position;
    l.tovar = goods_position;
    return l;
}

struct Shop {
    Bytes files[fuzz::data_file_count];
    std::uint8_t missing = 0;
};

// Appends the record to the file of its table.
template <class R>
void put(Shop& s, const R& r) {
    s.files[file_index<R>()].append(reinterpret_cast<const char*>(&r), sizeof r);
}

Shop sample_shop() {
    Shop s;
    put(s, pizzeria("Этна на Садовой", "Этна"));
    put(s, pizzeria("Roma", "Roma"));
    put(s, pizzeria("Север", "Север"));

    put(s, mashine("Газель", 20));
    put(s, mashine("Ока", 15));
    put(s, mashine("Лада", 1));

    put(s, product("сыр", 5, 10, 1));
    put(s, product("тесто", 7, -2, 2));
    put(s, product("томаты", 11, 0, 1));
    put(s, product("соль", -3, 1, 0));
    put(s, product("грибы", 2147483647, 3, 3));

    const store::tovar g[] = {
        goods(1, "Маргарита", "Марг", 350, 1, {0, 2}),
        goods(1, "Грибная", "Гриб", 10, 3, {4, 1, 0}),
        goods(2, "Картофель фри", "фри", 90, 2, {}),
        goods(3, "Неизвестное", "нд", -1, 0, {-1, 3}),
        goods(1, "Дорогая", "Дорог", 2147483647, 1, {9, 0, 1, 2, 3}),
    };
    for (const auto& t : g) put(s, t);

    put(s, order("Иван", 0, 0, 700, 700));
    put(s, order("Пётр", 5, 1, 1500, 90));
    put(s, order("Мария", 2, 7, -30, 4294967295u));

    put(s, line(g[0], 2, 0, 0));
    put(s, line(g[2], 1, 0, 2));
    put(s, line(g[1], 11, 1, 1));
    put(s, line(g[3], 3, 2, 3));
    put(s, line(g[4], 1, 9, 42));
    return s;
}

// The same predictable bytes on every run.
struct Lcg {
    std::uint32_t state;
    std::uint8_t next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state >> 24);
    }
};

Bytes input_of(const Shop& s, std::uint16_t minute, std::uint32_t seed, std::size_t actions) {
    Bytes out;
    out += static_cast<char>(minute >> 8);
    out += static_cast<char>(minute & 0xFF);
    out += static_cast<char>(s.missing);
    for (const Bytes& f : s.files) {
        const std::size_t n = f.size() < fuzz::max_file_bytes ? f.size() : fuzz::max_file_bytes;
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    }
    for (const Bytes& f : s.files) out += f.substr(0, fuzz::max_file_bytes);
    Lcg lcg{seed};
    for (std::size_t k = 0; k < actions; ++k) out += static_cast<char>(lcg.next());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    int written = 0;
    auto write = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ++written;
    };

    const Shop shop = sample_shop();
    for (std::uint32_t k = 0; k < 6; ++k) {
        write("shop-" + std::to_string(k),
              input_of(shop, static_cast<std::uint16_t>(690 + k * 150), k + 1, 200 + 50 * k));
    }

    Shop none;
    none.missing = 0xFF;
    write("no-files", input_of(none, 0, 7, 300));

    // Texts without terminators and references everywhere past the ends.
    Shop garbage;
    Lcg lcg{99};
    const std::size_t sizes[fuzz::data_file_count] = {
        250, 136 * 2 + 5, 16 * 4, 156 * 2, 76 * 3 + 1, 120 * 3, 500 * 2 + 7, 200 * 3};
    for (std::size_t i = 0; i < fuzz::data_file_count; ++i) {
        for (std::size_t b = 0; b < sizes[i]; ++b)
            garbage.files[i] += static_cast<char>(lcg.next());
    }
    write("garbage", input_of(garbage, 1439, 11, 300));

    std::printf("%d seed inputs in %s\n", written, dir.c_str());
    return 0;
}
