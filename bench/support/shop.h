// The shops of the benchmarks, made in memory the same every run, and the
// timing helpers they share.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "store/tables.h"

namespace bench_support {

// A text field set from UTF-8, in the files' Windows-1251.
template <std::size_t N>
void put(char (&area)[N], const std::string& utf8) {
    codec::set_text(area, codec::utf8_to_cp1251(utf8));
}

// A small linear congruential generator: the same numbers from run to run.
struct Lcg {
    std::uint32_t seed = 12345;
    // The next number below `bound`.
    std::uint32_t operator()(std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    }
};

// `n` vehicles "Газ0", "Газ1", ..., each of a trip of 10 to 59 minutes.
decltype(store::mashines)::storage_type vehicles(Lcg& next, std::uint32_t n);
// `n` pizzerias "Пиц0", "Пиц1", ... (short names only).
decltype(store::pizzerias)::storage_type pizzerias(std::uint32_t n);

// The shop of bench/make_shop.cpp: 100 vehicles, 10 pizzerias, 1000 goods
// (pizzas and side dishes at random) and `orders` orders of three lines
// each; with `customers`, a customer book of that many and delivery
// details for every order, each naming one of them.
struct StartupShop {
    decltype(store::mashines)::storage_type mashines;
    decltype(store::pizzerias)::storage_type pizzerias;
    decltype(store::tovars)::storage_type tovars;
    decltype(store::zakazs)::storage_type zakazs;
    decltype(store::zakaz_tovars)::storage_type zakaz_tovars;
    decltype(store::klients)::storage_type klients;
    decltype(store::dostavkas)::storage_type dostavkas;

    // The vehicles, pizzerias, goods, orders and order lines into the
    // tables, in that order (the customers and details are the caller's).
    void into_tables();
};
StartupShop startup_shop(std::uint32_t orders, std::uint32_t customers = 0);

// The median of the samples; 0 for none.
inline double median_ms(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// How long `f` takes, in milliseconds.
template <class F>
double timed_ms(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace bench_support
