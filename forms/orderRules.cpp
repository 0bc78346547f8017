#include "forms/orderRules.h"

#include <cstddef>
#include <vector>

std::uint32_t charged_units(std::int32_t quantity) {
    if (quantity <= 0) return 0;
    const auto q = static_cast<std::uint32_t>(quantity);
    return q <= 10 ? q : q - 1;
}

std::uint32_t entry_charge(const store::tovar& item, std::int32_t quantity) {
    if (!store::is_pizza(item.type)) return 0;
    return static_cast<std::uint32_t>(item.price) * charged_units(quantity);
}

std::int32_t earliest_wait(std::span<const store::mashine> mashines) {
    if (mashines.empty()) return 0;
    std::int32_t least = mashines.front().delivery_time;
    for (const store::mashine& m : mashines) {
        if (m.delivery_time < least) least = m.delivery_time;
    }
    return least;
}

bool blocks(std::int32_t trip_time, std::int32_t due, std::int32_t at) {
    if (trip_time < 2) return false;
    std::int64_t distance = std::int64_t{due} - std::int64_t{at};
    if (distance < 0) distance = -distance;
    return distance < trip_time;
}

std::int32_t find_free_mashine(std::span<const store::mashine> mashines,
                               std::span<const store::zakaz> orders, std::int32_t at) {
    std::vector<unsigned char> busy(mashines.size(), 0);
    for (const store::zakaz& order : orders) {
        const std::int32_t m = order.mashine;
        if (m < 0 || static_cast<std::size_t>(m) >= mashines.size()) continue;
        const auto k = static_cast<std::size_t>(m);
        if (!busy[k] && blocks(mashines[k].delivery_time, order.delivery_at, at)) busy[k] = 1;
    }
    for (std::size_t k = 0; k < mashines.size(); ++k) {
        if (!busy[k]) return static_cast<std::int32_t>(k);
    }
    return -1;
}
