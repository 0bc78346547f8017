/*
 * Builds benchmark tables in memory from one generator and hands them to the store. Every draw
 * moves the generator on, so the order of the draws fixes the data: vehicles, goods, orders with
 * their lines, then customers and delivery details. Adding, dropping or moving a draw changes what
 * the later ones give.
 */
#include "bench/support/shop.h"

#include <utility>

namespace bench_support {

decltype(store::mashines)::storage_type vehicles(Lcg& next, std::uint32_t n) {
    decltype(store::mashines)::storage_type ms;
    ms.assign(n, store::zeroed<store::mashine>());
    for (std::uint32_t i = 0; i < n; ++i) {
        put(ms[i].name, "Газ" + std::to_string(i));
        ms[i].delivery_time = static_cast<std::int32_t>(10 + next(50));
    }
    return ms;
}

decltype(store::pizzerias)::storage_type pizzerias(std::uint32_t n) {
    decltype(store::pizzerias)::storage_type ps;
    ps.assign(n, store::zeroed<store::pizzeria>());
    for (std::uint32_t i = 0; i < n; ++i) put(ps[i].short_name, "Пиц" + std::to_string(i));
    return ps;
}

StartupShop startup_shop(std::uint32_t orders, std::uint32_t customers) {
    Lcg next;
    StartupShop s;
    s.mashines = vehicles(next, 100);
    s.pizzerias = pizzerias(10);
    auto& ts = s.tovars;
    ts.assign(1000, store::zeroed<store::tovar>());
    for (std::uint32_t i = 0; i < ts.size(); ++i) {
        ts[i].type = static_cast<store::int8>(next(2) ? store::GoodsType::side_dish
                                                      : store::GoodsType::pizza);
        ts[i].price = static_cast<std::int32_t>(100 + next(900));
        put(ts[i].short_name, "Пицца" + std::to_string(i));
        for (int& p : ts[i].products) p = -1;
    }
    auto& zs = s.zakazs;
    zs.assign(orders, store::zeroed<store::zakaz>());
    auto& ls = s.zakaz_tovars;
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
            // The line holds a copy of its goods item beside the index, so the goods must be
            // complete before this loop.
            l.item = ts[static_cast<std::size_t>(l.tovar)];
            l.count = static_cast<std::int32_t>(1 + next(5));
            l.zakaz = static_cast<std::int32_t>(i);
        }
    }
    // Without customers both tables stay empty and next(customers) is never called with zero.
    // These draws come last, so the tables above are the same with or without a customer book.
    if (customers > 0) {
        auto& ks = s.klients;
        ks.assign(customers, store::zeroed<store::klient>());
        for (std::uint32_t i = 0; i < customers; ++i) {
            store::klient& k = ks[i];
            put(k.phone, "+7 916 " + std::to_string(1000000 + i));
            put(k.name, "Клиент " + std::to_string(i));
            // The two moduli repeat a full address only after 200 * 97 = 19400 customers: customer
            // 200 is back at house 1, but in flat 7.
            put(k.address, "ул. Садовая, " + std::to_string(1 + i % 200) + ", кв. " +
                               std::to_string(1 + i % 97));
            put(k.note, "подъезд " + std::to_string(1 + i % 6));
            k.orders = static_cast<std::int32_t>(1 + next(30));
            k.last_date = 20261201 + static_cast<std::int32_t>(next(28));
            k.last_pizzeria = static_cast<std::int32_t>(next(10));
            for (int slot = 0; slot < store::order_entries; ++slot) {
                // Three slots are filled; an unused one holds -1 and a count of 0.
                k.last_tovars[slot] = slot < 3 ? static_cast<std::int32_t>(next(1000)) : -1;
                k.last_counts[slot] = slot < 3 ? static_cast<std::int32_t>(1 + next(5)) : 0;
            }
        }
        auto& ds = s.dostavkas;
        ds.assign(orders, store::no_details());
        for (std::uint32_t i = 0; i < orders; ++i) {
            const std::uint32_t c = next(customers);
            ds[i].klient = static_cast<std::int32_t>(c);
            codec::set_text(ds[i].address, codec::text_of(ks[c].address));
        }
    }
    return s;
}

// Gives up five of the tables, so call it once per shop. klients and dostavkas are not among them;
// the caller stores those itself.
void StartupShop::into_tables() {
    store::replace_records(store::mashines, std::move(mashines));
    store::replace_records(store::pizzerias, std::move(pizzerias));
    store::replace_records(store::tovars, std::move(tovars));
    store::replace_records(store::zakazs, std::move(zakazs));
    store::replace_records(store::zakaz_tovars, std::move(zakaz_tovars));
}

}  // namespace bench_support
