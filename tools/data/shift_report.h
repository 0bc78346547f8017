// The shift report of close-day: what the orders of one shift come to, per
// vehicle, per pizzeria, per goods item and per hour, worked out in one pass
// over the orders and one over the order lines, and written as aligned text,
// as CSV and as a self-contained HTML page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "store/records.h"

namespace data {

// Orders and revenue of one vehicle or pizzeria. `position` is -1 for the
// "none" row: the orders that name no record of the table.
struct ShareRow {
    std::int64_t position = -1;
    std::string name;        // UTF-8; the vehicle's name, the pizzeria's name
    std::string short_name;  // UTF-8; the pizzeria's short name, empty for a vehicle
    std::uint64_t orders = 0;
    std::uint64_t revenue = 0;
};

// One goods item. `position` is -1 for the "none" row: lines whose goods
// record is gone.
struct GoodsRow {
    std::int64_t position = -1;
    int type = 0;  // the goods record's type; 0 for the "none" row
    std::string name;
    std::string short_name;
    std::uint64_t units = 0;  // the positive counts of its lines, added up
    std::uint64_t lines = 0;  // its order lines, whatever their count
};

// Orders due in one hour: 0 to 23 of the shift's day, 24 to 47 of the next
// day (hours counted from the shift's midnight, as the due times are); -1
// for the "later" row.
struct HourRow {
    int hour = -1;
    std::uint64_t orders = 0;
};

struct ShiftReport {
    std::string date;  // YYYY-MM-DD, the day the shift began
    std::uint64_t orders = 0;
    std::uint64_t lines = 0;
    std::uint64_t revenue = 0;  // the orders' prices, unsigned, added up
    // Every vehicle and pizzeria in table order, then "none" when any order
    // names none of them.
    std::vector<ShareRow> vehicles;
    std::vector<ShareRow> pizzerias;
    // Pizzas, then side dishes, then goods of any other type, each group by
    // units sold, most first, ties in table order; then "none" when any line
    // names no goods record.
    std::vector<GoodsRow> goods;
    // Hours 0 to 47 that have orders due in them (24 to 47: the next day's),
    // in clock order, then "later" when any are due after those.
    std::vector<HourRow> hours;
    // Set when the report is made while the program runs in the directory:
    // the time of the last save, whose files it reads (HH:MM, or YYYY-MM-DD
    // HH:MM on another day), and the running copy's process (0: not known).
    std::string saved_at;
    long running_process = 0;
};

// The orders and lines are the raw bytes of the data files, `order_count`
// and `line_count` whole records of them (a trailing partial record is not
// passed in). They need no alignment.
ShiftReport make_shift_report(std::string date, std::span<const store::tovar> goods,
                              std::span<const store::pizzeria> pizzerias,
                              std::span<const store::mashine> vehicles, const char* orders,
                              std::size_t order_count, const char* lines, std::size_t line_count);

void write_report_text(const ShiftReport& report, std::ostream& out);
std::string report_csv(const ShiftReport& report);
std::string report_html(const ShiftReport& report);

// The label of a vehicle's, a pizzeria's or a goods item's row: its number
// as the program's grid shows it (its position plus 1), or "none"; of an
// hour's row: the hour, or "later".
std::string number_label(std::int64_t position);
std::string hour_label(int hour);

}  // namespace data
