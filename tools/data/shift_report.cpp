/*
 * Tallies one shift's raw order and order-line records into a ShiftReport and writes it as aligned
 * text, CSV or an HTML page with SVG bar charts. make_shift_report does all the counting, sorting
 * and conversion of names to UTF-8; the three writers only read its result, so their figures
 * agree. Rows for a vehicle, pizzeria or goods item carry its zero-based position in the table. A
 * position of -1 marks the row for records that point at no entry, and an hour of -1 marks due
 * times outside the two counted days. Each writer turns these marks into words of its own.
 */
#include "tools/data/shift_report.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <sstream>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "tools/data/csv.h"

namespace data {
namespace {

// The orders are counted by the hour they are due in, not the hour they
// were taken: the heading says so.
const char* const hours_heading = "По часам срока доставки";

// Copies sizeof(T) bytes out of a raw record. The record buffer is a plain char pointer with no
// promise of alignment, so casting it to a struct could be undefined behaviour; memcpy is not. T
// must be trivially copyable and have the width of the field at `offset`, or bytes of the
// neighbouring field are read too.
template <class T>
T field_at(const char* record, std::size_t offset) {
    T v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

// Texts from the records may hold any byte; control characters would upset
// a terminal or a page, so the text and HTML forms show them as U+FFFD.
std::string printable(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        // Where char is signed, the bytes of Cyrillic letters are negative and would pass the test
        // below 0x20; as unsigned char they are 0x80 and above and go through untouched.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            // The three bytes of U+FFFD in UTF-8. It counts as one column in columns_of, as any
            // other character does.
            out += "\xEF\xBF\xBD";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Characters on screen: UTF-8 continuation bytes take no column.
std::size_t columns_of(const std::string& s) {
    // Counts code points by skipping bytes of the form 10xxxxxx: "час" is 6 bytes but 3 columns,
    // "№" is 3 bytes but 1. Padding by size() would shift every column after a Cyrillic cell.
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// A block of aligned columns: text to the left, numbers to the right.
class TextTable {
public:
    // Each header is a pair of text and a flag that is true for a right-aligned column. The
    // headers fix the number of columns and give the starting widths.
    explicit TextTable(const std::vector<std::pair<std::string, bool>>& headers) {
        for (const auto& [text, right] : headers) {
            right_.push_back(right);
            width_.push_back(columns_of(text));
            header_.push_back(text);
        }
    }
    // Takes the row by value so that its cells can be cleaned in place and then moved into the
    // table. Cells are made printable before they are measured, so the width kept is that of the
    // text written. Cells beyond the last header are neither measured nor written.
    void add(std::vector<std::string> row) {
        for (std::size_t i = 0; i < row.size() && i < width_.size(); ++i) {
            row[i] = printable(row[i]);
            width_[i] = std::max(width_[i], columns_of(row[i]));
        }
        rows_.push_back(std::move(row));
    }
    // Must come after the last add: the widths are final only once each row has been seen, which
    // is why rows are kept and not streamed.
    void write(std::ostream& out) const {
        put(out, header_);
        for (const auto& row : rows_) put(out, row);
    }

private:
    void put(std::ostream& out, const std::vector<std::string>& row) const {
        std::string line;
        for (std::size_t i = 0; i < width_.size(); ++i) {
            // A row shorter than the headers gets empty cells at its end. The conditional makes a
            // temporary string, which the const reference keeps alive to the end of the loop body.
            const std::string& cell = i < row.size() ? row[i] : std::string();
            // The subtraction is unsigned and relies on width_[i] being at least the width of the
            // cell, which the constructor and add see to; a cell that skipped them could wrap it
            // to a huge padding.
            const std::string pad(width_[i] - columns_of(cell), ' ');
            line += "  ";
            line += right_[i] ? pad + cell : cell + pad;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << "\n";
    }

    // header_, right_ and width_ run in parallel, one entry per column; widths are in screen
    // columns, not bytes, and only grow.
    std::vector<std::string> header_;
    std::vector<bool> right_;
    std::vector<std::size_t> width_;
    std::vector<std::vector<std::string>> rows_;
};

// The program's word for the kind of goods, the one the order window's goods
// lines begin with; a type of no kind shows its number too.
std::string kind_of(int type) {
    std::string word = store::goods_line_words.of(type);
    if (store::goods_kind(type) == store::GoodsKind::other) word += " " + std::to_string(type);
    return word;
}

// An hour of the shift as a clock time; the next day's hours have "+1 "
// before them.
std::string clock_label(int hour) {
    if (hour < 0) return "позже";
    // Hour 9 gives "09:00" and hour 25 gives "+1 01:00".
    const int of_day = hour % 24;
    std::string s = hour >= 24 ? "+1 " : "";
    if (of_day < 10) s += "0";
    return s + std::to_string(of_day) + ":00";
}

// Makes text fit for both element content and quoted attributes, hence the two kinds of quote as
// well. Control characters are replaced first by printable. The text is walked once, so the "&" of
// an entity just written is not escaped again.
std::string escape_html(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (const char c : printable(s)) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// A horizontal bar chart as inline SVG: one bar per entry, scaled to the
// largest value, with the label on the left and the value after the bar.
struct Bar {
    std::string label;
    std::uint64_t value;
    // Entries built from a label and a value alone keep this colour; the goods chart passes one
    // for each bar.
    const char* colour = "#3d6fb0";
};

std::string svg_bars(const std::string& title, const std::vector<Bar>& entries) {
    constexpr int label_width = 190, bar_width = 440, row_height = 22, top = 8, caption = 18,
                  width = 760;
    std::uint64_t largest = 0;
    for (const Bar& e : entries) largest = std::max(largest, e.value);
    // Three entries give 16 + 18 + 66 = 100 pixels: the margin above and below, the caption, then
    // 22 for each bar.
    const int height = top * 2 + caption + row_height * static_cast<int>(entries.size());
    std::ostringstream s;
    s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << ' ' << height << "\" role=\"img\" aria-label=\""
      << escape_html(title) << "\">\n<title>" << escape_html(title) << "</title>\n";
    s << "<text x=\"" << label_width << "\" y=\"" << top + 12 << "\" font-weight=\"bold\">"
      << escape_html(title) << "</text>\n";
    int y = top + caption;
    for (const auto& [label, value, colour] : entries) {
        // With no value above zero the division would be 0/0, so the share is set to 0 instead.
        const double share =
            largest == 0 ? 0.0 : static_cast<double>(value) / static_cast<double>(largest);
        // Rounds to the nearest pixel but keeps at least one for a value that isn't zero. With a
        // largest value of 1000, 500 gives 220 pixels, while 1 gives 0.44, which rounds to 0 and
        // is raised to 1.
        const int w = value == 0 ? 0 : std::max(1, static_cast<int>(share * bar_width + 0.5));
        s << "<text x=\"" << label_width - 8 << "\" y=\"" << y + 15 << "\" text-anchor=\"end\">"
          << escape_html(label) << "</text>"
          << "<rect x=\"" << label_width << "\" y=\"" << y + 3 << "\" width=\"" << w
          << "\" height=\"" << row_height - 6 << "\" fill=\"" << colour << "\"/>"
          << "<text x=\"" << label_width + w + 6 << "\" y=\"" << y + 15 << "\">" << value
          << "</text>\n";
        y += row_height;
    }
    s << "</svg>\n";
    return s.str();
}

// Builds a table as a string: the constructor writes the header row, add appends rows, and done
// closes the table. Call done once and last, since each call appends the closing tag again. Header
// and cell texts are escaped here, so callers pass them raw.
struct HtmlTable {
    std::ostringstream s;
    explicit HtmlTable(const std::vector<std::string>& headers) {
        s << "<table>\n<tr>";
        for (const auto& h : headers) s << "<th>" << escape_html(h) << "</th>";
        s << "</tr>\n";
    }
    // Cells are given as (text, numeric).
    void add(const std::vector<std::pair<std::string, bool>>& cells) {
        s << "<tr>";
        for (const auto& [text, numeric] : cells) {
            s << (numeric ? "<td class=\"n\">" : "<td>") << escape_html(text) << "</td>";
        }
        s << "</tr>\n";
    }
    std::string done() {
        s << "</table>\n";
        return s.str();
    }
};

}  // namespace

// Numbers shown to people start at 1: position 0 is "1", and -1 is "none".
std::string number_label(std::int64_t position) {
    return position < 0 ? "none" : std::to_string(position + 1);
}

// The hour as the CSV gives it: the plain count from the shift's midnight, so 1 o'clock of the
// next day is 25, where clock_label writes "+1 01:00".
std::string hour_label(int hour) { return hour < 0 ? "later" : std::to_string(hour); }

// `orders` and `lines` are packed arrays of store::zakaz and store::zakaz_tovar records and must
// hold at least order_count and line_count of them. Every order lands in exactly one slot of the
// vehicle, pizzeria and hour tallies, and every line in one goods slot, so the counts of each add
// up to the totals. saved_at and running_process are not set here.
ShiftReport make_shift_report(std::string date, std::span<const store::tovar> goods,
                              std::span<const store::pizzeria> pizzerias,
                              std::span<const store::mashine> vehicles, const char* orders,
                              std::size_t order_count, const char* lines, std::size_t line_count) {
    ShiftReport r;
    r.date = std::move(date);
    r.orders = order_count;
    r.lines = line_count;

    // The last slot of each tally is "none".
    std::vector<std::uint64_t> vehicle_orders(vehicles.size() + 1),
        vehicle_revenue(vehicles.size() + 1);
    std::vector<std::uint64_t> pizzeria_orders(pizzerias.size() + 1),
        pizzeria_revenue(pizzerias.size() + 1);
    // Hours 0 to 23 of the shift's day, 24 to 47 of the next day (due times
    // past midnight, 1440 and more, which the program stores unwrapped, as
    // its clock counts on from the shift's midnight), then "later": due
    // times a day further on and negative ones. A negative due time can only
    // come from a wait typed as a negative number; it is counted with the
    // orders outside those two days rather than dropped, so that the hours
    // add up to all orders.
    constexpr int hours_counted = 48;
    std::array<std::uint64_t, hours_counted + 1> by_hour{};

    // Maps a stored position to a tally slot. Negative positions and those at or past the end go
    // to the last slot: with 5 vehicles, 0 to 4 stay as they are, and -1, 5 or 90 give 5. The sign
    // is tested before the cast, as a negative number cast to size_t becomes huge.
    const auto slot = [](std::int32_t position, std::size_t size) {
        return position >= 0 && static_cast<std::size_t>(position) < size
                   ? static_cast<std::size_t>(position)
                   : size;
    };

    for (std::size_t i = 0; i < order_count; ++i) {
        const char* rec = orders + i * sizeof(store::zakaz);
        const auto price = field_at<std::uint32_t>(rec, offsetof(store::zakaz, price));
        const auto vehicle = field_at<std::int32_t>(rec, offsetof(store::zakaz, mashine));
        const auto pizzeria = field_at<std::int32_t>(rec, offsetof(store::zakaz, pizzeria));
        const auto due = field_at<std::int32_t>(rec, offsetof(store::zakaz, delivery_at));
        r.revenue += price;
        const std::size_t v = slot(vehicle, vehicles.size());
        ++vehicle_orders[v];
        vehicle_revenue[v] += price;
        const std::size_t p = slot(pizzeria, pizzerias.size());
        ++pizzeria_orders[p];
        pizzeria_revenue[p] += price;
        // Due minute 1439 counts in hour 23, 1440 in 24, 2879 in 47, and 2880 in the last slot.
        // The test for a negative time can't be left to the division: -1 / 60 truncates to 0 and
        // would count as hour 0.
        ++by_hour[due >= 0 && due < hours_counted * 60 ? static_cast<std::size_t>(due / 60)
                                                       : hours_counted];
    }

    std::vector<std::uint64_t> units(goods.size() + 1), goods_lines(goods.size() + 1);
    for (std::size_t i = 0; i < line_count; ++i) {
        const char* rec = lines + i * sizeof(store::zakaz_tovar);
        const auto count = field_at<std::int32_t>(rec, offsetof(store::zakaz_tovar, count));
        const auto item = field_at<std::int32_t>(rec, offsetof(store::zakaz_tovar, tovar));
        const std::size_t g = slot(item, goods.size());
        ++goods_lines[g];
        // A line counts as a line whatever its quantity, but only positive quantities add units; a
        // negative one cast to unsigned would wrap the sum. Counts of 3, 0 and -2 for one item
        // make 3 lines and 3 units.
        if (count > 0) units[g] += static_cast<std::uint64_t>(count);
    }

    // Appends the "none" row, and only when some order fell into that slot. Called after the loop
    // over the table, so that the row comes last. Real entries are listed even with no orders.
    const auto shares = [](std::vector<ShareRow>& rows, const std::vector<std::uint64_t>& n,
                           const std::vector<std::uint64_t>& revenue) {
        if (n.back() > 0) rows.push_back(ShareRow{-1, "", "", n.back(), revenue.back()});
    };
    for (std::size_t i = 0; i < vehicles.size(); ++i) {
        r.vehicles.push_back(ShareRow{static_cast<std::int64_t>(i),
                                      codec::utf8_of(vehicles[i].name), "", vehicle_orders[i],
                                      vehicle_revenue[i]});
    }
    shares(r.vehicles, vehicle_orders, vehicle_revenue);
    for (std::size_t i = 0; i < pizzerias.size(); ++i) {
        r.pizzerias.push_back(ShareRow{
            static_cast<std::int64_t>(i), codec::utf8_of(pizzerias[i].name),
            codec::utf8_of(pizzerias[i].short_name), pizzeria_orders[i], pizzeria_revenue[i]});
    }
    shares(r.pizzerias, pizzeria_orders, pizzeria_revenue);

    for (std::size_t i = 0; i < goods.size(); ++i) {
        r.goods.push_back(GoodsRow{static_cast<std::int64_t>(i), goods[i].type,
                                   codec::utf8_of(goods[i].name),
                                   codec::utf8_of(goods[i].short_name), units[i], goods_lines[i]});
    }
    // Goods are grouped by kind, in the order of the GoodsKind values, and within a kind run from
    // most units to fewest. The stable sort leaves equal counts in table order. Each row took its
    // position before the sort, so it keeps its number from the table.
    const auto group = [](int type) { return store::goods_kind(type); };
    std::stable_sort(r.goods.begin(), r.goods.end(), [&](const GoodsRow& a, const GoodsRow& b) {
        if (group(a.type) != group(b.type)) return group(a.type) < group(b.type);
        return a.units > b.units;
    });
    // Added after the sort so that it stays at the end; its type 0 is a filler, and the writers
    // test the position before they use the type. The condition is on lines, not units, so lines
    // with no positive quantity still show.
    if (goods_lines.back() > 0) {
        r.goods.push_back(GoodsRow{-1, 0, "", "", units.back(), goods_lines.back()});
    }

    // Hours without orders are left out, so the list may have gaps, and it is empty for a shift
    // with no orders.
    for (int h = 0; h < hours_counted; ++h) {
        if (by_hour[h] > 0) r.hours.push_back(HourRow{h, by_hour[h]});
    }
    if (by_hour[hours_counted] > 0) r.hours.push_back(HourRow{-1, by_hour[hours_counted]});
    return r;
}

void write_report_text(const ShiftReport& r, std::ostream& out) {
    out << "Смена " << r.date << "\n";
    // The notice about the running program appears only when saved_at is filled, and the process
    // number only when it is above zero. The CSV and HTML forms don't carry it.
    if (!r.saved_at.empty()) {
        out << "\nПрограмма работает";
        if (r.running_process > 0) out << " (процесс " << r.running_process << ")";
        out << ": отчёт показывает то, что было сохранено в " << r.saved_at
            << ", при последнем сохранении; что она с тех пор не сохранила, в него не вошло.\n";
    }
    out << "\nЗаказы\n";
    // The headers are empty and serve only to set the alignment of the two columns.
    TextTable totals({{"", false}, {"", true}});
    totals.add({"заказов", std::to_string(r.orders)});
    totals.add({"строк заказов", std::to_string(r.lines)});
    totals.add({"выручка", std::to_string(r.revenue)});
    std::ostringstream t;
    totals.write(t);
    // The totals have no header row: drop the empty first line.
    const std::string body = t.str();
    out << body.substr(body.find('\n') + 1);

    out << "\nМашины\n";
    TextTable vehicles({{"№", false}, {"машина", false}, {"заказов", true}, {"выручка", true}});
    for (const ShareRow& v : r.vehicles) {
        vehicles.add({number_label(v.position), v.name, std::to_string(v.orders),
                      std::to_string(v.revenue)});
    }
    vehicles.write(out);

    out << "\nПиццерии\n";
    TextTable pizzerias({{"№", false}, {"пиццерия", false}, {"заказов", true}, {"выручка", true}});
    for (const ShareRow& p : r.pizzerias) {
        pizzerias.add({number_label(p.position), p.name, std::to_string(p.orders),
                       std::to_string(p.revenue)});
    }
    pizzerias.write(out);

    out << "\nТовары\n";
    TextTable goods(
        {{"№", false}, {"вид", false}, {"товар", false}, {"штук", true}, {"строк", true}});
    for (const GoodsRow& g : r.goods) {
        goods.add({number_label(g.position), g.position < 0 ? "" : kind_of(g.type), g.name,
                   std::to_string(g.units), std::to_string(g.lines)});
    }
    goods.write(out);

    out << "\n" << hours_heading << "\n";
    TextTable hours({{"час", false}, {"заказов", true}});
    for (const HourRow& h : r.hours) hours.add({clock_label(h.hour), std::to_string(h.orders)});
    hours.write(out);
}

// Sections are parted by an empty line, each with a row for its name, a row of column names and
// then the data. Words and column names are English here, and hours are plain numbers. Names go to
// put_csv_field as they are, without printable, so control characters are not replaced.
std::string report_csv(const ShiftReport& r) {
    std::string s;
    const auto row = [&s](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i) s.push_back(',');
            put_csv_field(s, cells[i]);
        }
        s.push_back('\n');
    };
    row({"shift"});
    row({"date"});
    row({r.date});
    s.push_back('\n');

    row({"orders"});
    row({"orders", "order_lines", "revenue"});
    row({std::to_string(r.orders), std::to_string(r.lines), std::to_string(r.revenue)});
    s.push_back('\n');

    row({"vehicles"});
    row({"vehicle", "name", "orders", "revenue"});
    for (const ShareRow& v : r.vehicles) {
        row({number_label(v.position), v.name, std::to_string(v.orders),
             std::to_string(v.revenue)});
    }
    s.push_back('\n');

    row({"pizzerias"});
    row({"pizzeria", "short_name", "name", "orders", "revenue"});
    for (const ShareRow& p : r.pizzerias) {
        row({number_label(p.position), p.short_name, p.name, std::to_string(p.orders),
             std::to_string(p.revenue)});
    }
    s.push_back('\n');

    row({"goods"});
    row({"goods", "type", "short_name", "name", "units", "lines"});
    for (const GoodsRow& g : r.goods) {
        // The type is written as its number, not as the word kind_of gives; the "none" row leaves
        // it empty, as its 0 stands for no type.
        row({number_label(g.position), g.position < 0 ? "" : std::to_string(g.type), g.short_name,
             g.name, std::to_string(g.units), std::to_string(g.lines)});
    }
    s.push_back('\n');

    row({"hours"});
    row({"hour", "orders"});
    for (const HourRow& h : r.hours) row({hour_label(h.hour), std::to_string(h.orders)});
    return s;
}

// The page needs no other file: the style is inline and the charts are SVG within the page. Texts
// from the records reach it only through escape_html, in the title, HtmlTable or svg_bars.
std::string report_html(const ShiftReport& r) {
    std::ostringstream s;
    const std::string title = "Смена " + r.date;
    s << "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>"
      << escape_html(title) << "</title>\n<style>\n"
      << "body { font-family: \"DejaVu Sans\", Arial, sans-serif; margin: 24px; color: #222; "
         "background: #fff; }\n"
      << "h1 { font-size: 22px; } h2 { font-size: 17px; margin-top: 28px; }\n"
      << "table { border-collapse: collapse; margin: 8px 0; }\n"
      << "th, td { border: 1px solid #bbb; padding: 3px 10px; text-align: left; }\n"
      << "th { background: #e8eef6; } td.n { text-align: right; }\n"
      << "svg { display: block; margin: 8px 0; font-size: 12px; }\n"
      << "</style>\n</head>\n<body>\n<h1>" << escape_html(title) << "</h1>\n";

    s << "<h2>Заказы</h2>\n";
    {
        HtmlTable t({"Заказов", "Строк заказов"});
        t.add({{std::to_string(r.orders), true}, {std::to_string(r.lines), true}});
        s << t.done();
    }

    s << "<h2>Выручка</h2>\n<p>Всего: " << r.revenue << "</p>\n";
    {
        std::vector<Bar> bars;
        for (const ShareRow& p : r.pizzerias) {
            // Bars are labelled with the short name, which has to fit the 190 pixels left of the
            // bar; the full name is in the table further down.
            bars.push_back({p.position < 0 ? "none" : p.short_name, p.revenue});
        }
        // With no entries the chart would be a bare caption, so it is left out.
        if (!bars.empty()) s << svg_bars("Выручка по пиццериям", bars);
    }

    s << "<h2>Машины</h2>\n";
    {
        HtmlTable t({"№", "Машина", "Заказов", "Выручка"});
        for (const ShareRow& v : r.vehicles) {
            t.add({{number_label(v.position), false},
                   {v.name, false},
                   {std::to_string(v.orders), true},
                   {std::to_string(v.revenue), true}});
        }
        s << t.done();
    }

    s << "<h2>Пиццерии</h2>\n";
    {
        HtmlTable t({"№", "Пиццерия", "Заказов", "Выручка"});
        for (const ShareRow& p : r.pizzerias) {
            t.add({{number_label(p.position), false},
                   {p.name, false},
                   {std::to_string(p.orders), true},
                   {std::to_string(p.revenue), true}});
        }
        s << t.done();
    }

    s << "<h2>Товары</h2>\n";
    {
        // Pizzas, side dishes and the rest each in a colour of their own.
        std::vector<Bar> bars;
        for (const GoodsRow& g : r.goods) {
            // Indexed by the value of GoodsKind, so the order here must follow the enum, and a new
            // kind needs a colour of its own or the index runs past the array.
            static constexpr const char* kind_colours[] = {"#3d6fb0", "#c7772a", "#6a9a4a"};
            const char* colour =
                g.position < 0 ? "#888888"
                               : kind_colours[static_cast<std::size_t>(store::goods_kind(g.type))];
            bars.push_back({g.position < 0 ? "none" : g.short_name, g.units, colour});
        }
        if (!bars.empty()) s << svg_bars("Продано штук", bars);
        HtmlTable t({"№", "Вид", "Товар", "Штук", "Строк"});
        for (const GoodsRow& g : r.goods) {
            const std::string kind = g.position < 0 ? "" : kind_of(g.type);
            t.add({{number_label(g.position), false},
                   {kind, false},
                   {g.name, false},
                   {std::to_string(g.units), true},
                   {std::to_string(g.lines), true}});
        }
        s << t.done();
    }

    s << "<h2>" << hours_heading << "</h2>\n";
    {
        // One pass fills both the chart and the table, so that they share labels and order; the
        // chart is still written first, as the table is held back until done.
        std::vector<Bar> bars;
        HtmlTable t({"Час", "Заказов"});
        for (const HourRow& h : r.hours) {
            const std::string label = h.hour < 0 ? "позже" : clock_label(h.hour);
            bars.push_back({label, h.orders});
            t.add({{label, false}, {std::to_string(h.orders), true}});
        }
        if (!bars.empty()) s << svg_bars("Заказы по часу срока доставки", bars);
        s << t.done();
    }
    s << "</body>\n</html>\n";
    return s.str();
}

}  // namespace data
