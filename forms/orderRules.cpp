#include "forms/orderRules.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace order_rules {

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
    // The trip times compare as unsigned numbers, so a negative one is
    // larger than any positive one.
    auto least = static_cast<std::uint32_t>(mashines.front().delivery_time);
    for (const store::mashine& m : mashines) {
        least = std::min(least, static_cast<std::uint32_t>(m.delivery_time));
    }
    return static_cast<std::int32_t>(least);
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

FreeSlot find_free_slot(std::span<const store::mashine> mashines,
                        std::span<const store::zakaz> orders, std::int32_t first,
                        std::int32_t last) {
    if (mashines.empty() || last < first) return {};
    const std::int64_t end = std::min<std::int64_t>(last, std::int64_t{first} + max_slot_span);
    const auto minutes = static_cast<std::size_t>(end - first + 1);

    // The minutes at which an order of vehicle k blocks it: |E - T| < t, so
    // from E - t + 1 to E + t - 1, cut to the minutes looked at. Taken from
    // the orders in one pass, then bucketed by the minute they begin.
    struct Blocked {
        std::uint32_t from = 0, to = 0;  // minutes after `first`
        std::uint32_t vehicle = 0;
    };
    std::vector<Blocked> found;
    found.reserve(orders.size());
    std::vector<std::uint32_t> bucket_start(minutes + 1, 0);
    for (const store::zakaz& order : orders) {
        const std::int32_t m = order.mashine;
        if (m < 0 || static_cast<std::size_t>(m) >= mashines.size()) continue;
        const std::int64_t t = mashines[static_cast<std::size_t>(m)].delivery_time;
        if (t < 2) continue;
        const std::int64_t from = std::max<std::int64_t>(order.delivery_at - t + 1, first);
        const std::int64_t to = std::min<std::int64_t>(order.delivery_at + t - 1, end);
        if (from > to) continue;
        found.push_back({static_cast<std::uint32_t>(from - first),
                         static_cast<std::uint32_t>(to - first), static_cast<std::uint32_t>(m)});
        ++bucket_start[found.back().from + 1];
    }
    for (std::size_t j = 0; j < minutes; ++j) bucket_start[j + 1] += bucket_start[j];
    std::vector<Blocked> sorted(found.size());
    for (const Blocked& b : found) sorted[bucket_start[b.from]++] = b;

    // In order of their beginnings, each vehicle's blocked minutes join into
    // runs; a vehicle adds one to the busy count over each of its runs.
    std::vector<std::int64_t> covered(mashines.size(), -1);  // its last blocked minute so far
    std::vector<std::int32_t> busy_change(minutes + 1, 0);
    for (const Blocked& r : sorted) {
        std::int64_t& until = covered[r.vehicle];
        const std::int64_t to = r.to;
        if (to <= until) continue;
        const std::int64_t from = std::max<std::int64_t>(r.from, until + 1);
        ++busy_change[static_cast<std::size_t>(from)];
        --busy_change[static_cast<std::size_t>(to) + 1];
        until = to;
    }
    std::int64_t busy = 0;
    for (std::size_t j = 0; j < minutes; ++j) {
        busy += busy_change[j];
        if (busy < static_cast<std::int64_t>(mashines.size())) {
            const auto at = static_cast<std::int32_t>(first + static_cast<std::int64_t>(j));
            return {at, find_free_mashine(mashines, orders, at)};
        }
    }
    return {};
}

}  // namespace order_rules
