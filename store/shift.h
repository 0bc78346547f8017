// The shift: the day on which the orders in the order files were taken, the
// date of the first order since the order files were last empty. Orders keep
// only minutes, counted from midnight of that day, so after midnight the
// clock goes on counting (1445 at 00:05 the day after) instead of starting
// again at 0.
//
// It is recorded in a small control file beside the data files, holding the
// date as YYYY-MM-DD and a line break. The file may have been written by
// anyone: whatever it holds that is not exactly such a date, of the years
// 1970 to 9999, counts as no record at all. close-day removes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/clock.h"

namespace store {

inline constexpr const char* shift_file_name = ".molvaran.shift";

// The date recorded in the file `path`; nullopt when the file is missing,
// cannot be read, is no plain file or holds anything but a date.
std::optional<CivilDate> read_shift_file(const std::string& path = shift_file_name);

// Records the date, crash-safely (the file is replaced whole). False when it
// could not be written; the old record then stays.
bool write_shift_file(const CivilDate& date, const std::string& path = shift_file_name);

// Removes the record, durably. True when there is none afterwards.
bool remove_shift_file(const std::string& path = shift_file_name);

// The shift the program counts its clock from. Until load_shift it is today.
//
// Reads the record. Without one the shift is today's; when orders are held
// (`orders_held`) it is recorded at once, so that a start on a later day
// still counts their minutes from the day they were taken.
//
// In the store's memory-only mode (store::set_memory_only, the shared mode)
// the shift is the server's, and no file is read or written: load_shift
// leaves the shift as set_shift made it.
void load_shift(bool orders_held);

// The first order into empty order files begins a new shift today,
// recorded. Call it before the clock is read for that order. In
// memory-only mode the shift becomes today's in memory only; the server
// records it with the order.
void begin_shift();

// The shift as the server records it (the shared mode): `date`, or today's
// where none is recorded. Touches no file.
void set_shift(std::optional<CivilDate> date);

// The shift date as counted: the recorded one, but never after today.
CivilDate shift_date();

// The clock counted from midnight of the shift date, from one reading:
// `now` is the minute of the shift (the minute of the day while the shift
// date is today), `today_starts` the minute of the shift at which today
// began (0 while the shift date is today). Both are kept within 32 bits.
struct ShiftClock {
    std::int32_t now = 0;
    std::int32_t today_starts = 0;
};
ShiftClock read_shift_clock();

// read_shift_clock().now.
std::int32_t minute_of_shift();

// `readings` calls of minute_of_shift one after another, told as runs of
// equal minutes: each run's first reading (counted from 0) and its minute.
struct MinuteRun {
    std::uint32_t first = 0;
    std::int32_t minute = 0;
};
std::vector<MinuteRun> shift_minute_runs(std::uint32_t readings);

// A minute of the shift as a clock time of the operator's day: "HH:MM",
// with "+N " before it for a minute N days after the day of `today_starts`
// and "-N " for one before it.
std::string shift_clock_text(std::int32_t minute, std::int32_t today_starts);

}  // namespace store
