// The windows' working state as tests, the fuzz target and the benchmarks
// read and set it. The windows keep that state private; these are its only
// doors from outside the window's own code, and no window uses them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "forms/tovarUnit.h"
#include "forms/zakazUnit.h"
#include "store/records.h"

// The order window's pending order.
struct ZakazAccess {
    // Whether the operator typed into the name box since the window was shown.
    static bool name_typed(const TzakazF& f) { return f.name_typed; }
    static std::int32_t pizzeria(const TzakazF& f) { return f.pending_pizzeria; }
    static void set_pizzeria(TzakazF& f, std::int32_t number) { f.pending_pizzeria = number; }
    static std::uint32_t size(const TzakazF& f) { return f.pending_size; }
    static std::int32_t sum(const TzakazF& f) { return f.pending_sum; }
    // The entries' goods positions and quantities, in the order added.
    static std::span<const std::int32_t> tovars(const TzakazF& f) {
        return {f.pending_tovars, f.pending_size};
    }
    static std::span<const std::int32_t> counts(const TzakazF& f) {
        return {f.pending_counts, f.pending_size};
    }
    // Replaces the entries (the first pending_capacity of them) without a
    // check or a redraw; the sum stays as it was until update_sum.
    static void set_entries(TzakazF& f, std::span<const std::int32_t> tovars,
                            std::span<const std::int32_t> counts) {
        const std::size_t n =
            std::min({tovars.size(), counts.size(), std::size_t{pending_capacity}});
        std::copy_n(tovars.begin(), n, f.pending_tovars);
        std::copy_n(counts.begin(), n, f.pending_counts);
        f.pending_size = static_cast<std::uint32_t>(n);
    }
};

// The goods editor's choices.
struct TovarAccess {
    static std::int32_t type(const TtovarF& f) { return f.chosen_type; }
    static void set_type(TtovarF& f, std::int32_t type) { f.chosen_type = type; }
    static std::int32_t pizzeria(const TtovarF& f) { return f.chosen_pizzeria; }
    static void set_pizzeria(TtovarF& f, std::int32_t number) { f.chosen_pizzeria = number; }
    static std::int32_t count(const TtovarF& f) { return f.chosen_count; }
    // All the product slots, the used ones first, then -1.
    static std::vector<std::int32_t> products(const TtovarF& f) {
        return {f.chosen_products, f.chosen_products + store::product_slots};
    }
    // Chooses these products (the first product_slots of them) without a
    // check or a redraw; the other slots are emptied.
    static void set_products(TtovarF& f, std::span<const std::int32_t> chosen) {
        const std::size_t n = std::min(chosen.size(), std::size_t{store::product_slots});
        std::fill(std::begin(f.chosen_products), std::end(f.chosen_products), -1);
        std::copy_n(chosen.begin(), n, f.chosen_products);
        f.chosen_count = static_cast<std::int32_t>(n);
    }
    // The product position of each line of addLB.
    static const std::vector<std::int32_t>& product_map(const TtovarF& f) { return f.product_map; }
};
