// The local clock, as whole minutes of the day, and the calendar date.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A day of the calendar.
struct CivilDate {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to the month's last day
    // clang-tidy 14 takes the defaulted comparison's 0 for a null pointer.
    auto operator<=>(const CivilDate&) const = default;  // NOLINT(modernize-use-nullptr)
};

using DateSource = std::function<CivilDate()>;

// Replaces the calendar; an empty source restores the system's local date.
void set_date_source(DateSource source);

// A calendar that always reads the given day.
DateSource fixed_date(CivilDate date);

// The local date, from the calendar.
CivilDate today();

// Whether the date is a day of the calendar, in the years 1 to 9999.
bool valid_date(const CivilDate& date);

// The days from 1970-01-01 to a valid date (negative before it).
std::int64_t day_number(const CivilDate& date);

// "YYYY-MM-DD".
std::string date_text(const CivilDate& date);

// A date written as YYYY-MM-DD, exactly ten characters, that is a valid
// date; nullopt for anything else.
std::optional<CivilDate> parse_date(std::string_view text);

// The date and the minute of the day of one reading: with the system's
// clock and calendar both in place, of the same instant, so that a reading
// at midnight never takes the minute of one day and the date of the other.
struct ClockReading {
    CivilDate date;
    std::int32_t minute = 0;
    bool operator==(const ClockReading&) const = default;
};
ClockReading read_clock();

// `readings` readings of the clock one after another, as read_clock would
// give them, told as runs of equal readings: each run's first reading
// (counted from 0) and what it read. With the system's clock in place a
// reading costs little more than the system's time of day.
struct ClockRun {
    std::uint32_t first = 0;
    ClockReading reading;
};
std::vector<ClockRun> read_clock_runs(std::uint32_t readings);

}  // namespace store
