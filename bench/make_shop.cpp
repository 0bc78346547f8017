// make_shop DIR ORDERS [CUSTOMERS]: writes a shop of ORDERS orders with three
// order lines each, 100 vehicles, 1000 goods and 10 pizzerias into DIR, as the
// start-up benchmark needs it; with CUSTOMERS, a customer book of that many
// customers too, and delivery details for every order, each naming one. The
// same data every run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "store/tables.h"

namespace {

template <std::size_t N>
void put(char (&area)[N], const std::string& utf8) {
    codec::set_text(area, codec::utf8_to_cp1251(utf8));
}

}  // namespace

static int run(int argc, char** argv);

// A file-system error that escapes the run fails it with its text.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

static int run(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: make_shop DIR ORDERS [CUSTOMERS]\n");
        return 2;
    }
    const std::uint32_t orders = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const std::uint32_t customers =
        argc == 4 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 0;
    std::filesystem::create_directories(argv[1]);
    std::filesystem::current_path(argv[1]);
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    decltype(store::mashines)::storage_type ms;
    ms.assign(100, store::zeroed<store::mashine>());
    for (std::uint32_t i = 0; i < ms.size(); ++i) {
        put(ms[i].name, "Газ" + std::to_string(i));
        ms[i].delivery_time = static_cast<std::int32_t>(10 + next(50));
    }
    decltype(store::pizzerias)::storage_type ps;
    ps.assign(10, store::zeroed<store::pizzeria>());
    for (std::uint32_t i = 0; i < ps.size(); ++i) put(ps[i].short_name, "Пиц" + std::to_string(i));
    decltype(store::tovars)::storage_type ts;
    ts.assign(1000, store::zeroed<store::tovar>());
    for (std::uint32_t i = 0; i < ts.size(); ++i) {
        ts[i].type = static_cast<store::int8>(next(2) ? store::GoodsType::side_dish
                                                      : store::GoodsType::pizza);
        ts[i].price = static_cast<std::int32_t>(100 + next(900));
        put(ts[i].short_name, "Пицца" + std::to_string(i));
        for (int& p : ts[i].products) p = -1;
    }
    decltype(store::zakazs)::storage_type zs;
    zs.assign(orders, store::zeroed<store::zakaz>());
    decltype(store::zakaz_tovars)::storage_type ls;
    ls.assign(std::size_t{orders} * 3, store::zeroed<store::zakaz_tovar>());
    for (std::uint32_t i = 0; i < orders; ++i) {
        put(zs[i].customer, "Иванов Пётр " + std::to_string(i));
        put(zs[i].phone, "+7 900 " + std::to_string(1000000 + i));
        zs[i].pizzeria = static_cast<std::int32_t>(next(10));
        zs[i].mashine = static_cast<std::int32_t>(next(100));
        zs[i].delivery_at = static_cast<std::int32_t>(next(1440));
        zs[i].price = next(5000);
        for (int k = 0; k < 3; ++k) {
            auto& l = ls[std::size_t{i} * 3 + static_cast<std::size_t>(k)];
            l.tovar = static_cast<std::int32_t>(next(1000));
            l.item = ts[static_cast<std::size_t>(l.tovar)];
            l.count = static_cast<std::int32_t>(1 + next(5));
            l.zakaz = static_cast<std::int32_t>(i);
        }
    }
    decltype(store::klients)::storage_type ks;
    decltype(store::dostavkas)::storage_type ds;
    if (customers > 0) {
        ks.assign(customers, store::zeroed<store::klient>());
        for (std::uint32_t i = 0; i < customers; ++i) {
            store::klient& k = ks[i];
            put(k.phone, "+7 916 " + std::to_string(1000000 + i));
            put(k.name, "Клиент " + std::to_string(i));
            put(k.address, "ул. Садовая, " + std::to_string(1 + i % 200) + ", кв. " +
                               std::to_string(1 + i % 97));
            put(k.note, "подъезд " + std::to_string(1 + i % 6));
            k.orders = static_cast<std::int32_t>(1 + next(30));
            k.last_date = 20261201 + static_cast<std::int32_t>(next(28));
            k.last_pizzeria = static_cast<std::int32_t>(next(10));
            for (int s = 0; s < store::order_entries; ++s) {
                k.last_tovars[s] = s < 3 ? static_cast<std::int32_t>(next(1000)) : -1;
                k.last_counts[s] = s < 3 ? static_cast<std::int32_t>(1 + next(5)) : 0;
            }
        }
        ds.assign(orders, store::no_details());
        for (std::uint32_t i = 0; i < orders; ++i) {
            const std::uint32_t c = next(customers);
            ds[i].klient = static_cast<std::int32_t>(c);
            codec::set_text(ds[i].address, codec::text_of(ks[c].address));
        }
    }
    // Into the tables through the store, then to the files.
    store::replace_records(store::klients, std::move(ks));
    store::replace_records(store::dostavkas, std::move(ds));
    store::replace_records(store::mashines, std::move(ms));
    store::replace_records(store::pizzerias, std::move(ps));
    store::replace_records(store::tovars, std::move(ts));
    store::replace_records(store::zakazs, std::move(zs));
    store::replace_records(store::zakaz_tovars, std::move(ls));
    return store::save_all().complete() ? 0 : 1;
}
