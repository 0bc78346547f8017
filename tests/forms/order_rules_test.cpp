// The rules of an order, on records made for each case: the charge of an
// entry, the busy test, the vehicle search and the shortest wait.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "forms/orderRules.h"
#include "store/records.h"
#include "tests/support/records.h"

namespace {

using namespace order_rules;
using testing_support::make_goods;
using testing_support::make_order;
using testing_support::make_vehicle;

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// ---------------------------------------------------------------------------
// The charge of an entry

// The sum as the unit-by-unit loop gives it: the price once per unit number
// 1 to q except 11, in 32-bit arithmetic.
std::uint32_t charge_by_units(std::int32_t price, std::int32_t q) {
    std::uint32_t sum = 0;
    for (std::int32_t j = 1; j <= q; ++j) {
        if (j != 11) sum += static_cast<std::uint32_t>(price);
    }
    return sum;
}

TEST(EntryCharge, ClosedFormEqualsUnitByUnitSum) {
    for (std::int32_t price : {10, 0, -7, 350, int_max, int_min, 0x40000001}) {
        for (std::int32_t q = -3; q <= 40; ++q) {
            EXPECT_EQ(entry_charge(make_goods({.type = 1, .price = price}), q),
                      charge_by_units(price, q))
                << "price " << price << " quantity " << q;
        }
    }
}

TEST(EntryCharge, TableOfEntries) {
    struct Case {
        store::int8 type;
        std::int32_t price, quantity;
        std::uint32_t charge;
    };
    const Case cases[] = {
        {1, 10, 1, 10},
        {1, 10, 10, 100},
        {1, 10, 11, 100},
        {1, 10, 12, 110},
        {1, 10, 25, 240},
        {1, 10, 0, 0},
        {1, 10, -5, 0},
        {1, 10, int_min, 0},
        {2, 10, 25, 0},
        {3, 10, 5, 0},
        {0, 99, 1, 0},
        // 2 000 000 000 pizzas are charged for 1 999 999 999 units, wrapped.
        {1, 10, 2000000000, static_cast<std::uint32_t>(19999999990ULL % 4294967296ULL)},
        {1, 1, int_max, static_cast<std::uint32_t>(int_max) - 1},
        {1, -1, 3, 0xFFFFFFFDu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entry_charge(make_goods({.type = c.type, .price = c.price}), c.quantity),
                  c.charge)
            << "type " << int(c.type) << " price " << c.price << " quantity " << c.quantity;
    }
}

// ---------------------------------------------------------------------------
// The vehicle search

TEST(Vehicles, BusyWhenDueWithinOneTrip) {
    struct Case {
        std::int32_t trip, due, at;
        bool busy;
    };
    const Case cases[] = {
        {30, 600, 620, true},
        {30, 600, 630, false},
        {30, 600, 570, false},
        {30, 600, 571, true},
        {30, 600, 600, true},
        {2, 600, 601, true},
        {2, 600, 602, false},
        {1, 600, 600, false},
        {0, 600, 600, false},
        {-30, 600, 600, false},
        {int_min, 0, 0, false},
        // Distances beyond the 32-bit range must not wrap into a near one.
        {int_max, int_min, int_max, false},
        {int_max, int_max, int_min, false},
        {int_max, 0, int_max - 1, true},
        {int_max, -1, int_max - 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blocks(c.trip, c.due, c.at), c.busy)
            << "trip " << c.trip << " due " << c.due << " at " << c.at;
    }
}

// The busy test as it is defined: some whole minute j from the departure
// D = at - trip to `at` with 0 < due - j < trip.
bool busy_by_minutes(std::int32_t trip, std::int32_t due, std::int32_t at) {
    for (std::int32_t j = at - trip; j <= at; ++j) {
        if (due - j > 0 && due - j < trip) return true;
    }
    return false;
}

TEST(Vehicles, ClosedFormEqualsTheMinuteByMinuteTest) {
    for (std::int32_t trip = -4; trip <= 8; ++trip) {
        for (std::int32_t at = -12; at <= 12; ++at) {
            for (std::int32_t due = -24; due <= 24; ++due) {
                ASSERT_EQ(blocks(trip, due, at), busy_by_minutes(trip, due, at))
                    << "trip " << trip << " due " << due << " at " << at;
            }
        }
    }
}

// Small random tables against the search as defined: each vehicle in table
// order, every order tested against it.
TEST(Vehicles, SearchEqualsTryingEachVehicleAgainstEveryOrder) {
    std::uint32_t seed = 12345;
    auto next = [&seed](std::int32_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::int32_t>((seed >> 16) % static_cast<std::uint32_t>(n));
    };
    for (int round = 0; round < 2000; ++round) {
        std::vector<store::mashine> cars;
        for (std::int32_t n = next(4); n > 0; --n) {
            cars.push_back(make_vehicle({.delivery_time = next(9) - 2}));
        }
        std::vector<store::zakaz> orders;
        for (std::int32_t n = next(6); n > 0; --n) {
            orders.push_back(make_order({.mashine = next(6) - 1, .delivery_at = next(30)}));
        }
        const std::int32_t at = next(30);

        std::int32_t want = -1;
        for (std::size_t m = 0; m < cars.size() && want < 0; ++m) {
            bool busy = false;
            for (const store::zakaz& z : orders) {
                if (z.mashine == static_cast<std::int32_t>(m) &&
                    busy_by_minutes(cars[m].delivery_time, z.delivery_at, at)) {
                    busy = true;
                }
            }
            if (!busy) want = static_cast<std::int32_t>(m);
        }
        ASSERT_EQ(find_free_mashine(cars, orders, at), want) << "round " << round;
    }
}

TEST(Vehicles, FirstFreeVehicleInTableOrder) {
    const std::vector<store::mashine> two = {make_vehicle({.delivery_time = 30}),
                                             make_vehicle({.delivery_time = 30})};
    const std::vector<store::zakaz> one = {make_order({.mashine = 0, .delivery_at = 600})};
    EXPECT_EQ(find_free_mashine(two, one, 620), 1);
    EXPECT_EQ(find_free_mashine(two, one, 630), 0);

    const std::vector<store::zakaz> both = {make_order({.mashine = 1, .delivery_at = 610}),
                                            make_order({.mashine = 0, .delivery_at = 600})};
    EXPECT_EQ(find_free_mashine(two, both, 605), -1);
    EXPECT_EQ(find_free_mashine({}, both, 605), -1);
    EXPECT_EQ(find_free_mashine(two, {}, 605), 0);

    // Orders naming no vehicle of the table block nothing.
    const std::vector<store::zakaz> stray = {make_order({.mashine = -1, .delivery_at = 600}),
                                             make_order({.mashine = 2, .delivery_at = 600}),
                                             make_order({.mashine = int_max, .delivery_at = 600})};
    EXPECT_EQ(find_free_mashine(two, stray, 600), 0);

    // A trip of one minute never blocks, however many orders are due then.
    const std::vector<store::mashine> quick = {make_vehicle({.delivery_time = 1}),
                                               make_vehicle({.delivery_time = 30})};
    const std::vector<store::zakaz> crowd(50, make_order({.mashine = 0, .delivery_at = 700}));
    EXPECT_EQ(find_free_mashine(quick, crowd, 700), 0);
}

// The earliest free time, against trying the search at each minute in turn,
// on small random tables whose trips and due times overlap the span looked at
// from both sides.
TEST(FreeSlot, EqualsTheSearchTriedAtEachMinute) {
    std::uint32_t seed = 777;
    auto next = [&seed](std::int32_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::int32_t>((seed >> 16) % static_cast<std::uint32_t>(n));
    };
    for (int round = 0; round < 3000; ++round) {
        std::vector<store::mashine> cars;
        for (std::int32_t n = next(4); n > 0; --n) {
            cars.push_back(make_vehicle({.delivery_time = next(40) - 3}));
        }
        std::vector<store::zakaz> orders;
        for (std::int32_t n = next(12); n > 0; --n) {
            orders.push_back(make_order({.mashine = next(5) - 1, .delivery_at = next(120) - 20}));
        }
        const std::int32_t first = next(60);
        const std::int32_t last = first + next(50) - 5;

        FreeSlot want;
        for (std::int32_t at = first; at <= last && want.mashine < 0; ++at) {
            const std::int32_t m = find_free_mashine(cars, orders, at);
            if (m >= 0) want = {at, m};
        }
        const FreeSlot got = find_free_slot(cars, orders, first, last);
        ASSERT_EQ(got.at, want.at) << "round " << round;
        ASSERT_EQ(got.mashine, want.mashine) << "round " << round;
    }
}

TEST(FreeSlot, EveryVehicleBusyForTheNextFortyMinutes) {
    const std::vector<store::mashine> cars = {make_vehicle({.delivery_time = 30}),
                                              make_vehicle({.delivery_time = 25})};
    // Vehicle 0 is out until 40 minutes after 720, vehicle 1 until 45.
    const std::vector<store::zakaz> out = {make_order({.mashine = 0, .delivery_at = 730}),
                                           make_order({.mashine = 1, .delivery_at = 740}),
                                           make_order({.mashine = 0, .delivery_at = 700})};
    const FreeSlot slot = find_free_slot(cars, out, 750, 750 + max_slot_span);
    EXPECT_EQ(slot.at, 760);
    EXPECT_EQ(slot.mashine, 0);
    EXPECT_EQ(find_free_mashine(cars, out, 759), -1);

    // No vehicle, or no free minute in the span: nothing.
    EXPECT_EQ(find_free_slot({}, out, 750, 800).mashine, -1);
    EXPECT_EQ(find_free_slot(cars, out, 750, 759).at, -1);
    EXPECT_EQ(find_free_slot(cars, out, 760, 759).at, -1);
    // The span goes no further than a day past its start.
    const std::vector<store::mashine> slow = {make_vehicle({.delivery_time = 2000})};
    const std::vector<store::zakaz> far = {make_order({.mashine = 0, .delivery_at = 1000})};
    EXPECT_EQ(find_free_slot(slow, far, 0, int_max).at, -1);
    EXPECT_EQ(find_free_slot(slow, far, 0, int_max - 1).mashine, -1);
    // At the ends of 32 bits.
    const std::vector<store::mashine> one = {make_vehicle({.delivery_time = 30})};
    const std::vector<store::zakaz> edge = {make_order({.mashine = 0, .delivery_at = int_max}),
                                            make_order({.mashine = 0, .delivery_at = int_min})};
    EXPECT_EQ(find_free_slot(one, edge, int_max - 20, int_max).at, -1);
    EXPECT_EQ(find_free_slot(one, edge, int_max - 40, int_max).at, int_max - 40);
    EXPECT_EQ(find_free_slot(one, edge, int_min, int_min + 100).at, int_min + 30);
    EXPECT_EQ(find_free_slot(cars, edge, int_max - 20, int_max).mashine, 1);
}

TEST(Vehicles, EarliestWaitIsTheSmallestTripTimeComparedUnsigned) {
    EXPECT_EQ(earliest_wait({}), 0);
    struct Case {
        std::vector<std::int32_t> trips;
        std::int32_t earliest;
    };
    // A negative trip time is a large unsigned one: it is the earliest wait
    // only where every trip time is negative.
    const Case cases[] = {
        {{20, 15, 40}, 15},
        {{-1, 15}, 15},
        {{15, -1}, 15},
        {{20, -3}, 20},
        {{-1, -3}, -3},
        {{-1}, -1},
        {{0, -1, 7}, 0},
        {{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
         std::numeric_limits<std::int32_t>::max()},
    };
    for (const Case& c : cases) {
        std::vector<store::mashine> vehicles;
        for (std::int32_t t : c.trips) vehicles.push_back(make_vehicle({.delivery_time = t}));
        EXPECT_EQ(earliest_wait(vehicles), c.earliest) << ::testing::PrintToString(c.trips);
    }
}

}  // namespace
