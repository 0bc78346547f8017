#include "store/clock.h"

#include <ctime>
#include <utility>

namespace store {
namespace {

LocalTime system_local_time() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_hour, tm.tm_min};
}

ClockSource& source() {
    static ClockSource s = system_local_time;
    return s;
}

}  // namespace

void set_clock_source(ClockSource s) { source() = s ? std::move(s) : ClockSource(system_local_time); }

ClockSource fixed_clock(int minute_of_day) {
    return [minute_of_day] { return LocalTime{minute_of_day / 60, minute_of_day % 60}; };
}

std::int32_t minute_of_day() {
    const LocalTime t = source()();
    return t.minute + t.hour * 60;
}

}  // namespace store
