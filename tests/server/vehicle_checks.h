// What every test of several desks asks of the orders on the server: no
// vehicle holds two orders closer than its trip time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "forms/orderRules.h"
#include "store/records.h"

namespace servertest {

// Every order names one of the vehicles `ms` (fatal when not), and no
// vehicle holds two of them closer than its trip time. Call it under
// ASSERT_NO_FATAL_FAILURE.
inline void expect_no_overlaps(const std::vector<store::zakaz>& zs,
                               const std::vector<store::mashine>& ms) {
    std::map<std::int32_t, std::vector<std::int32_t>> dues;
    for (const store::zakaz& z : zs) {
        ASSERT_TRUE(z.mashine >= 0 && static_cast<std::size_t>(z.mashine) < ms.size()) << z.mashine;
        dues[z.mashine].push_back(z.delivery_at);
    }
    for (auto& [m, d] : dues) {
        std::sort(d.begin(), d.end());
        for (std::size_t i = 1; i < d.size(); ++i) {
            EXPECT_FALSE(
                order_rules::blocks(ms[static_cast<std::size_t>(m)].delivery_time, d[i - 1], d[i]))
                << "vehicle " << m << ": orders due at " << d[i - 1] << " and " << d[i];
        }
    }
}

}  // namespace servertest
