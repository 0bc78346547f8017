#include "store/clock.h"

#include <ctime>
#include <utility>

namespace store {
namespace {

LocalTime system_local_time() {
    const std::time_t now = std::time(nullptr);
    // The conversion to local time costs far more than reading the time, and
    // a view reads the clock once per row: the same second converts once.
    thread_local std::time_t converted = static_cast<std::time_t>(-1);
    thread_local LocalTime local;
    if (now != converted) {
        std::tm tm{};
        localtime_r(&now, &tm);
        local = {tm.tm_hour, tm.tm_min};
        converted = now;
    }
    return local;
}

ClockSource& source() {
    static ClockSource s = system_local_time;
    return s;
}

std::int32_t system_today() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

DateSource& date_source() {
    static DateSource s = system_today;
    return s;
}

}  // namespace

void set_date_source(DateSource s) { date_source() = s ? std::move(s) : DateSource(system_today); }

std::int32_t today() { return date_source()(); }

void set_clock_source(ClockSource s) {
    source() = s ? std::move(s) : ClockSource(system_local_time);
}

ClockSource fixed_clock(int minute_of_day) {
    return [minute_of_day] { return LocalTime{minute_of_day / 60, minute_of_day % 60}; };
}

std::int32_t minute_of_day() {
    const LocalTime t = source()();
    return t.minute + t.hour * 60;
}

}  // namespace store
