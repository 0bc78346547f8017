#include "store/clock.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace store {
namespace {

struct SystemReading {
    LocalTime time;
    CivilDate date;
};

// The system's time of day and date, converted to local time once per
// second: the conversion costs far more than reading the time, and a view
// reads the clock once per row.
class SecondReader {
public:
    const SystemReading& read() {
        const std::time_t now = std::time(nullptr);
        if (now != converted_) {
            std::tm tm{};
            localtime_r(&now, &tm);
            local_ = {{tm.tm_hour, tm.tm_min}, {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}};
            converted_ = now;
        }
        return local_;
    }

private:
    std::time_t converted_ = static_cast<std::time_t>(-1);
    SystemReading local_;
};

SystemReading system_reading() {
    thread_local SecondReader reader;
    return reader.read();
}

std::int32_t minute_of(const LocalTime& t) { return t.minute + t.hour * 60; }

ClockReading reading_of(const SystemReading& r) { return {r.date, minute_of(r.time)}; }

LocalTime system_local_time() { return system_reading().time; }
CivilDate system_local_date() { return system_reading().date; }

struct Sources {
    ClockSource clock = system_local_time;
    DateSource date = system_local_date;
    bool system_clock = true;
    bool system_date = true;
};

// Whether both sources are the system's, known without asking for the
// sources: a view reads the clock once per row.
constinit bool system_sources = true;

Sources& sources() {
    static Sources s;
    return s;
}

}  // namespace

void set_clock_source(ClockSource s) {
    sources().system_clock = !s;
    sources().clock = s ? std::move(s) : ClockSource(system_local_time);
    system_sources = sources().system_clock && sources().system_date;
}

ClockSource fixed_clock(int minute_of_day) {
    return [minute_of_day] { return LocalTime{minute_of_day / 60, minute_of_day % 60}; };
}

std::int32_t minute_of_day() { return minute_of(sources().clock()); }

void set_date_source(DateSource s) {
    sources().system_date = !s;
    sources().date = s ? std::move(s) : DateSource(system_local_date);
    system_sources = sources().system_clock && sources().system_date;
}

DateSource fixed_date(CivilDate date) {
    return [date] { return date; };
}

CivilDate today() { return sources().date(); }

ClockReading read_clock() {
    if (system_sources) {
        return reading_of(system_reading());
    }
    return {sources().date(), minute_of_day()};
}

std::vector<ClockRun> read_clock_runs(std::uint32_t readings) {
    std::vector<ClockRun> runs;
    const auto take = [&runs](std::uint32_t i, const ClockReading& r) {
        if (runs.empty() || !(runs.back().reading == r)) runs.push_back({i, r});
    };
    if (system_sources) {
        // A reader of the call's own, kept at hand by the loop; the thread's
        // reader is looked up anew at every reading.
        SecondReader reader;
        for (std::uint32_t i = 0; i < readings; ++i) take(i, reading_of(reader.read()));
        return runs;
    }
    // A source of the system's is asked directly rather than through its
    // std::function: it reads what the function would.
    const Sources& s = sources();
    for (std::uint32_t i = 0; i < readings; ++i) {
        const CivilDate date = s.system_date ? system_reading().date : s.date();
        const LocalTime t = s.system_clock ? system_reading().time : s.clock();
        take(i, {date, minute_of(t)});
    }
    return runs;
}

namespace {

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

}  // namespace

bool valid_date(const CivilDate& d) {
    return d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
           d.day <= days_in_month(d.year, d.month);
}

// The days of the proleptic Gregorian calendar, counted in eras of 400
// years, which all have the same number of days.
std::int64_t day_number(const CivilDate& d) {
    const std::int64_t y = std::int64_t{d.year} - (d.month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t year_of_era = y - era * 400;
    const std::int64_t m = d.month;
    const std::int64_t day_of_year = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

std::string date_text(const CivilDate& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

std::optional<CivilDate> parse_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto digits = [&](std::size_t from, std::size_t n, int& out) {
        out = 0;
        for (std::size_t i = from; i < from + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    CivilDate d;
    if (!digits(0, 4, d.year) || !digits(5, 2, d.month) || !digits(8, 2, d.day)) {
        return std::nullopt;
    }
    if (!valid_date(d)) return std::nullopt;
    return d;
}

}  // namespace store
