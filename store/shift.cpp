#include "store/shift.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <string_view>

#include "store/file_io.h"
#include "store/tables.h"

namespace store {
namespace {

// The earliest date a record may hold: a shift before it cannot be told from
// a damaged file.
constexpr CivilDate earliest_shift{1970, 1, 1};

struct ShiftState {
    std::optional<CivilDate> date;  // none: today's
    bool recorded = false;          // the file holds `date`
};

ShiftState& state() {
    static ShiftState s;
    return s;
}

std::int32_t clamp32(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace

std::optional<CivilDate> read_shift_file(const std::string& path) {
    // Not blocking on a pipe or a device put in its place; those are no
    // plain files and are refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    char buf[16];
    std::size_t got = 0;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 12;
    // One byte more than a record holds, so that a longer file is seen.
    while (ok && got < sizeof buf) {
        const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    std::string_view text(buf, got);
    if (text.size() == 11 && text.back() == '\n') text.remove_suffix(1);
    const std::optional<CivilDate> date = parse_date(text);
    if (!date || *date < earliest_shift) return std::nullopt;
    return date;
}

bool write_shift_file(const CivilDate& date, const std::string& path) {
    const std::string text = date_text(date) + "\n";
    // A link at the record's name (from a shop folder made elsewhere) is no
    // record: the new record replaces the link instead of being written
    // through to the file the link points to.
    return static_cast<bool>(write_own_file_atomically(path, text.data(), text.size()));
}

bool remove_shift_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return errno == ENOENT;
    const std::size_t slash = path.rfind('/');
    sync_directory(slash == std::string::npos ? "." : path.substr(0, slash + 1));
    return true;
}

void load_shift(bool orders_held) {
    if (memory_only()) return;
    ShiftState& s = state();
    s.date = read_shift_file();
    s.recorded = s.date.has_value();
    if (s.recorded) return;
    s.date = today();
    if (orders_held) s.recorded = write_shift_file(*s.date);
}

void begin_shift() {
    ShiftState& s = state();
    const CivilDate now = today();
    if (s.recorded && s.date == now) return;
    s.date = now;
    if (memory_only()) {
        s.recorded = false;
        return;
    }
    s.recorded = write_shift_file(now);
    // An older record must not outlive this shift's first order: without
    // any, the next start counts from its own day.
    if (!s.recorded) (void)remove_shift_file();
}

void set_shift(std::optional<CivilDate> date) {
    ShiftState& s = state();
    s.date = date;
    s.recorded = false;  // no file holds it
}

CivilDate shift_date() {
    const CivilDate now = today();
    const ShiftState& s = state();
    return s.date && *s.date < now ? *s.date : now;
}

namespace {

// The shift's clock of one reading of the clock.
ShiftClock shift_clock_of(const ClockReading& r) {
    const ShiftState& s = state();
    const CivilDate shift = s.date && *s.date < r.date ? *s.date : r.date;
    // A view reads the clock once per row: the same day of the same shift
    // is counted once.
    thread_local CivilDate counted_date, counted_shift;
    thread_local std::int64_t counted_days = -1;
    if (counted_days < 0 || !(r.date == counted_date) || !(shift == counted_shift)) {
        counted_days = day_number(r.date) - day_number(shift);
        counted_date = r.date;
        counted_shift = shift;
    }
    const std::int64_t days = counted_days;
    return {clamp32(days * 1440 + r.minute), clamp32(days * 1440)};
}

}  // namespace

ShiftClock read_shift_clock() { return shift_clock_of(read_clock()); }

std::int32_t minute_of_shift() { return read_shift_clock().now; }

std::vector<MinuteRun> shift_minute_runs(std::uint32_t readings) {
    std::vector<MinuteRun> runs;
    for (const ClockRun& c : read_clock_runs(readings)) {
        const std::int32_t minute = shift_clock_of(c.reading).now;
        if (runs.empty() || runs.back().minute != minute) runs.push_back({c.first, minute});
    }
    return runs;
}

std::string shift_clock_text(std::int32_t minute, std::int32_t today_starts) {
    const std::int64_t m = std::int64_t{minute} - today_starts;
    const std::int64_t day = m >= 0 ? m / 1440 : -((-m + 1439) / 1440);
    const std::int64_t of_day = m - day * 1440;
    char buf[64];
    if (day == 0) {
        std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(of_day / 60),
                      static_cast<int>(of_day % 60));
    } else {
        std::snprintf(buf, sizeof buf, "%s%lld %02d:%02d", day > 0 ? "+" : "-",
                      static_cast<long long>(day > 0 ? day : -day), static_cast<int>(of_day / 60),
                      static_cast<int>(of_day % 60));
    }
    return buf;
}

}  // namespace store
