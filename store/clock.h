// The local clock, as whole minutes of the day.
#pragma once

#include <cstdint>
#include <functional>

namespace store {

struct LocalTime {
    int hour = 0;    // 0 to 23
    int minute = 0;  // 0 to 59
};

using ClockSource = std::function<LocalTime()>;

// Replaces the clock; an empty source restores the system's local clock.
void set_clock_source(ClockSource source);

// A clock that always reads the given minute of the day (0 to 1439).
ClockSource fixed_clock(int minute_of_day);

// minute + hour * 60 of one reading of the clock.
std::int32_t minute_of_day();

// The calendar: today's local date as YYYYMMDD (20261224).
using DateSource = std::function<std::int32_t()>;
// Replaces the calendar; an empty source restores the system's local date.
void set_date_source(DateSource source);
std::int32_t today();

}  // namespace store
