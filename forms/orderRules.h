// The rules of an order, apart from any window: what an entry is charged,
// the shortest wait an order may ask for, and which vehicle takes it. Each
// one is a function of the records it is given.
#pragma once

#include <cstdint>
#include <span>

#include "store/records.h"

namespace order_rules {

// Units charged for an entry of q items: the eleventh is free, so q units up
// to 10 and q - 1 from 11 on. A quantity of 0 or below charges nothing.
std::uint32_t charged_units(std::int32_t quantity);

// What one entry adds to the sum: price times charged units for a pizza
// (type 1), nothing for any other goods. The product wraps at 32 bits, the
// same value as adding the price once per charged unit.
std::uint32_t entry_charge(const store::tovar& item, std::int32_t quantity);

// The smallest trip time of the vehicles, the times compared as unsigned
// numbers (-1 is above 15), 0 when there are none.
std::int32_t earliest_wait(std::span<const store::mashine> mashines);

// Whether a vehicle with trip time t, used by an order due at `due`, cannot
// take a new order due at `at`: t of 2 or more and |due - at| below t.
bool blocks(std::int32_t trip_time, std::int32_t due, std::int32_t at);

// The first vehicle, in table order, that none of its orders blocks for a new
// order due at `at`; -1 when every vehicle is busy or there is none. Orders
// that name no vehicle of the table are passed over. One pass over the orders
// and one over the vehicles.
std::int32_t find_free_mashine(std::span<const store::mashine> mashines,
                               std::span<const store::zakaz> orders, std::int32_t at);

// The earliest due time from `first` to `last` (both included) at which
// find_free_mashine finds a vehicle, with that vehicle; {-1, -1} when there
// is none. `last` is taken no further than max_slot_span minutes past
// `first`. One pass over the orders, one over the vehicles and one over the
// minutes: each order's blocked minutes are bucketed by where they begin.
struct FreeSlot {
    std::int32_t at = -1;
    std::int32_t mashine = -1;
};
inline constexpr std::int32_t max_slot_span = 24 * 60;
FreeSlot find_free_slot(std::span<const store::mashine> mashines,
                        std::span<const store::zakaz> orders, std::int32_t first,
                        std::int32_t last);

}  // namespace order_rules
