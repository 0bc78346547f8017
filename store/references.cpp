#include "store/references.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "store/records.h"
#include "store/tables.h"

namespace store {

namespace {

std::vector<RemovalHook>& product_removal_hooks() {
    static std::vector<RemovalHook> hooks;
    return hooks;
}

std::vector<RemovalHook>& tovar_removal_hooks() {
    static std::vector<RemovalHook> hooks;
    return hooks;
}

std::vector<RemovalHook>& pizzeria_removal_hooks() {
    static std::vector<RemovalHook> hooks;
    return hooks;
}

}  // namespace

void add_product_removal_hook(RemovalHook hook) {
    product_removal_hooks().push_back(std::move(hook));
}

void add_tovar_removal_hook(RemovalHook hook) { tovar_removal_hooks().push_back(std::move(hook)); }

void add_pizzeria_removal_hook(RemovalHook hook) {
    pizzeria_removal_hooks().push_back(std::move(hook));
}

std::int32_t follow_position(std::int32_t ref, std::int32_t k, std::uint32_t old_count) {
    if (ref < 0 || static_cast<std::uint32_t>(ref) >= old_count) return ref;  // named nothing
    if (ref == k) return -1;
    return ref > k ? ref - 1 : ref;
}

std::int32_t follow_number(std::int32_t number, std::int32_t k, std::uint32_t old_count) {
    // Numbers count from 1, so 0 (none) and anything negative fall through.
    if (number <= 0 || static_cast<std::uint32_t>(number) > old_count) return number;
    const std::int32_t position = number - 1;
    if (position == k) return 0;
    return position > k ? number - 1 : number;
}

bool remove_order(std::int32_t k) {
    if (!zakazs.has(k)) return false;
    const std::uint32_t old_count = zakazs.count();
    remove_at(zakazs, k);
    remove_where(zakaz_tovars, [k](const zakaz_tovar& line) { return line.zakaz == k; });
    for (zakaz_tovar& line : zakaz_tovars) {
        line.zakaz = follow_position(line.zakaz, k, old_count);
    }
    return true;
}

bool remove_tovar(std::int32_t k) {
    if (!tovars.has(k)) return false;
    const std::uint32_t old_count = tovars.count();
    remove_at(tovars, k);
    for (zakaz_tovar& line : zakaz_tovars) {
        line.tovar = follow_position(line.tovar, k, old_count);
    }
    for (const RemovalHook& hook : tovar_removal_hooks()) hook(k, old_count);
    return true;
}

bool remove_mashine(std::int32_t k) {
    if (!mashines.has(k)) return false;
    const std::uint32_t old_count = mashines.count();
    remove_at(mashines, k);
    for (zakaz& order : zakazs) {
        order.mashine = follow_position(order.mashine, k, old_count);
    }
    return true;
}

bool remove_pizzeria(std::int32_t k) {
    if (!pizzerias.has(k)) return false;
    const std::uint32_t old_count = pizzerias.count();
    remove_at(pizzerias, k);
    for (zakaz& order : zakazs) {
        order.pizzeria = follow_position(order.pizzeria, k, old_count);
    }
    for (tovar& item : tovars) {
        item.pizzeria = follow_number(item.pizzeria, k, old_count);
    }
    for (product& p : products) {
        p.pizzeria = follow_number(p.pizzeria, k, old_count);
    }
    for (const RemovalHook& hook : pizzeria_removal_hooks()) hook(k, old_count);
    return true;
}

bool remove_product(std::int32_t k) {
    if (!products.has(k)) return false;
    const std::uint32_t old_count = products.count();
    remove_at(products, k);
    for (tovar& item : tovars) {
        std::int32_t* slots = item.products;
        int kept = 0;
        for (int s = 0; s < product_slots; ++s) {
            // Only a slot that named the removed product is dropped; every
            // other slot, unused or not, keeps its place in the order.
            if (slots[s] == k) continue;
            slots[kept++] = follow_position(slots[s], k, old_count);
        }
        std::fill(slots + kept, slots + product_slots, -1);
    }
    for (const RemovalHook& hook : product_removal_hooks()) hook(k, old_count);
    return true;
}

}  // namespace store
