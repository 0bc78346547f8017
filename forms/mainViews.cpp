// The views of the main window: the orders and the four reference tables,
// and the grid steps they share.
//
// Every view writes every cell of its layout, so nothing of the previous view
// survives. References between records are positions that may point past the
// end of their table after deletions; each one is checked against the count
// of its table before it is followed, and a reference that names no record
// shows "none", the word the orders view uses for a missing pizzeria.
//
// The work of a view is linear in the tables it reads: the order lines are
// gathered per order in one pass over zakaz_tovars, the orders per vehicle in
// one pass over zakazs, and the texts of referenced records are converted
// once per filling. The orders view, which may have a hundred thousand rows,
// builds each cell text in one reused buffer, which the grid copies into the
// cell's own storage.

#include "forms/mainViews.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/mainUnit.h"
#include "store/records.h"
#include "store/tables.h"
#include "store/wrap.h"

const char* const missing_reference_text = "none";

namespace {

// The columns of each view, in grid order.
constexpr GridColumn orders_columns[] = {
    {"№", 40},      {"Имя заказщика", 140}, {"№ машины", 100}, {"время", 100},
    {"заказ", 400}, {"пиццерия", 100},      {"тел.", 100},     {"цена", 80},
};
constexpr GridColumn pizzerias_columns[] = {
    {"№", 40},
    {"Имя", 600},
    {"короткое имя", 120},
    {"данные для связи", 300},
};
constexpr GridColumn mashines_columns[] = {
    {"№", 40},
    {"Имя", 120},
    {"время доставки", 120},
    {"свободна", 120},
};
constexpr GridColumn products_columns[] = {
    {"№", 40}, {"Имя", 420}, {"количество", 40}, {"цена", 40}, {"пиццерия", 100},
};
constexpr GridColumn tovars_columns[] = {
    {"№", 40},    {"Имя", 400},      {"короткое имя", 100}, {"время", 40},
    {"цена", 40}, {"пиццерия", 100}, {"продукты", 600},
};

const char* const free_text = "свободна";
const char* const busy_text = "занята";

template <std::size_t N>
std::string utf8_of(const char (&area)[N]) {
    return codec::cp1251_to_utf8(codec::text_of(area));
}

// The converted text of one field of every record of a table, by position.
template <class R, class Get>
std::vector<std::string> texts_of(const store::Table<R>& table, Get get) {
    std::vector<std::string> out;
    out.reserve(table.count());
    for (const R& r : table) out.push_back(utf8_of(get(r)));
    return out;
}

// The text at a stored position, or "none" when the position names nothing.
const std::string& text_at(const std::vector<std::string>& texts, std::int32_t position) {
    static const std::string none = missing_reference_text;
    if (position < 0 || static_cast<std::uint32_t>(position) >= texts.size()) return none;
    return texts[static_cast<std::size_t>(position)];
}

// The decimal text of a number, kept in a buffer of its own.
class Decimal {
public:
    explicit Decimal(std::int64_t value)
        : length_(static_cast<std::size_t>(
              std::to_chars(digits_, digits_ + sizeof digits_, value).ptr - digits_)) {}
    std::string_view text() const { return {digits_, length_}; }

private:
    char digits_[20];  // room for the lowest 64-bit value
    std::size_t length_;
};

// The UTF-8 text of a record's text area, put into `buffer`.
template <std::size_t N>
std::string_view utf8_into(std::string& buffer, const char (&area)[N]) {
    buffer.clear();
    codec::append_cp1251_to_utf8(buffer, codec::text_of(area));
    return buffer;
}

// The beginning of a composition entry, for every category tag and every
// goods position: the tag, the short name of the current goods record at that
// position ("none" past the end of the table) and ":". An order line adds its
// count.
class EntryStarts {
public:
    EntryStarts() : goods_(store::tovar_count()) {
        static const std::string_view tags[] = {" [пицца]", " [доп. блюда]", " [нд.]"};
        const std::vector<std::string> names = texts_of(
            store::tovars, [](const store::tovar& t) -> const auto& { return t.short_name; });
        starts_.reserve(std::size(tags) * (std::size_t{goods_} + 1));
        for (std::string_view tag : tags) {
            for (std::uint32_t k = 0; k <= goods_; ++k) {
                std::string& start = starts_.emplace_back(tag);
                start += k < goods_ ? names[k] : missing_reference_text;
                start += ':';
            }
        }
    }

    // The entry of an order line: its tag follows the type in the line's own
    // copy of the goods record, its short name the goods record the line
    // names in the table now.
    const std::string& of(const store::zakaz_tovar& line) const {
        const std::size_t tag = line.item.type == 1 ? 0 : line.item.type == 2 ? 1 : 2;
        const std::size_t goods =
            store::tovars.has(line.tovar) ? static_cast<std::size_t>(line.tovar) : goods_;
        return starts_[tag * (std::size_t{goods_} + 1) + goods];
    }

private:
    std::uint32_t goods_;
    std::vector<std::string> starts_;
};

// The entries of every order's composition, gathered in one pass over the
// order lines: for each line of an existing order, the beginning of its entry
// and its count, chained per order in table order. Lines of no existing order
// are skipped.
class Compositions {
public:
    explicit Compositions(const EntryStarts& entry_starts)
        : first_(store::zakaz_count(), none), last_(store::zakaz_count(), none) {
        entries_.reserve(store::zakaz_tovar_count());
        for (const store::zakaz_tovar& line : store::zakaz_tovars) {
            if (!store::zakazs.has(line.zakaz)) continue;
            const auto order = static_cast<std::size_t>(line.zakaz);
            const auto k = static_cast<std::uint32_t>(entries_.size());
            entries_.push_back({&entry_starts.of(line), line.count, none});
            if (last_[order] == none) {
                first_[order] = k;
            } else {
                entries_[last_[order]].next = k;
            }
            last_[order] = k;
        }
    }

    // The composition text of the order at `order`, put into `buffer`.
    std::string_view text_into(std::string& buffer, std::uint32_t order) const {
        buffer.clear();
        for (std::uint32_t k = first_[order]; k != none; k = entries_[k].next) {
            buffer += *entries_[k].start;
            buffer += Decimal(entries_[k].count).text();
        }
        return buffer;
    }

private:
    static constexpr std::uint32_t none = 0xFFFFFFFFu;
    struct Entry {
        const std::string* start;
        std::int32_t count;
        std::uint32_t next;  // the order's next entry, or none
    };
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> first_, last_;  // each order's entries, or none
};

// The delivery_at of every order, grouped by the vehicle it names, each group
// in table order. Orders naming no existing vehicle belong to no group.
struct OrdersByVehicle {
    std::vector<std::uint32_t> start;  // group of vehicle i: [start[i], start[i + 1])
    std::vector<std::int32_t> delivery_at;
};

OrdersByVehicle orders_by_vehicle() {
    const std::uint32_t vehicles = store::mashine_count();
    OrdersByVehicle g;
    g.start.assign(static_cast<std::size_t>(vehicles) + 1, 0);
    for (const store::zakaz& z : store::zakazs) {
        if (store::mashines.has(z.mashine)) ++g.start[static_cast<std::size_t>(z.mashine) + 1];
    }
    for (std::size_t i = 1; i < g.start.size(); ++i) g.start[i] += g.start[i - 1];
    g.delivery_at.resize(g.start.back());
    std::vector<std::uint32_t> next(g.start.begin(), g.start.end() - 1);
    for (const store::zakaz& z : store::zakazs) {
        if (store::mashines.has(z.mashine)) {
            g.delivery_at[next[static_cast<std::size_t>(z.mashine)]++] = z.delivery_at;
        }
    }
    return g;
}

// A vehicle is busy when one of its orders is due after the current minute
// and no more than its trip time ahead, the two compared as unsigned numbers:
// a trip time of 0 is never busy, a negative one is busy for every order due
// later.
bool is_busy(const std::int32_t* due_begin, const std::int32_t* due_end, std::int32_t delivery_time,
             std::int32_t now) {
    const auto trip = static_cast<std::uint32_t>(delivery_time);
    for (const std::int32_t* p = due_begin; p != due_end; ++p) {
        const std::int32_t d = store::wrap_sub(*p, now);
        if (d > 0 && static_cast<std::uint32_t>(d) <= trip) return true;
    }
    return false;
}

std::string product_name(std::int32_t position) {
    if (!store::products.has(position)) return missing_reference_text;
    return utf8_of(store::products[static_cast<std::size_t>(position)].name);
}

// Column 0 of a record's row: its position + 1.
void put_row_number(ui::TStringGrid* grid, std::uint32_t position) {
    grid->SetCells(0, static_cast<int>(position) + 1, Decimal(std::int64_t{position} + 1).text());
}

}  // namespace

std::string mashine_text(std::int32_t position) {
    if (!store::mashines.has(position)) return missing_reference_text;
    return utf8_of(store::mashines[static_cast<std::size_t>(position)].name);
}

std::string products_text(const store::tovar& goods) {
    // Each slot is tested on its own: a -1 in one slot does not end the list.
    std::string text = missing_reference_text;
    for (int k = 0; k < store::product_slots; ++k) {
        const std::int32_t slot = goods.products[k];
        if (slot == -1) continue;
        if (k == 0) {
            text = product_name(slot);
        } else {
            text += ", ";
            text += product_name(slot);
        }
    }
    return text;
}

void TmainF::set_grid_rows(unsigned count) {
    // The grid now shows a view of the shown table, no longer the report:
    // no bars, and no row marked until the view marks its own.
    report_shown = false;
    SG->SetBarColumn(-1);
    SG->ClearRowMarks();
    SG->SetRowCount(static_cast<int>(count + 1u));
    if (SG->RowCount() > 1) SG->SetFixedRows(1);
}

void TmainF::set_grid_header(std::span<const GridColumn> columns) {
    SG->SetColCount(static_cast<int>(columns.size()));
    for (int c = 0; c < SG->ColCount(); ++c) {
        const GridColumn& column = columns[static_cast<std::size_t>(c)];
        SG->SetCells(c, 0, column.header);
        SG->SetColWidths(c, column.width);
    }
}

bool TmainF::start_view(const ui::TRadioButton* own, bool submit_enabled, unsigned count,
                        std::span<const GridColumn> columns) {
    if (!own->Checked()) return false;
    addB->SetEnabled(true);
    submitB->SetEnabled(submit_enabled);
    set_grid_rows(count);
    set_grid_header(columns);
    return true;
}

void TmainF::zakazRBClick(ui::TObject* /*Sender*/) {
    const std::uint32_t count = store::zakaz_count();
    if (!start_view(zakazRB, false, count, orders_columns)) return;

    const std::vector<std::string> vehicle_names = texts_of(
        store::mashines, [](const store::mashine& m) -> const auto& { return m.name; });
    const std::vector<std::string> pizzeria_names = texts_of(
        store::pizzerias, [](const store::pizzeria& p) -> const auto& { return p.short_name; });
    const EntryStarts entry_starts;
    const Compositions compositions(entry_starts);

    std::string buffer;  // the text of one cell at a time
    for (std::uint32_t i = 0; i < count; ++i) {
        const store::zakaz& z = store::zakazs[i];
        const int row = static_cast<int>(i) + 1;
        put_row_number(SG, i);
        SG->SetCells(1, row, utf8_into(buffer, z.customer));
        SG->SetCells(2, row, text_at(vehicle_names, z.mashine));
        const std::int32_t now = store::minute_of_day();
        const std::int32_t minutes_left = store::wrap_sub(z.delivery_at, now);
        buffer = "осталось";
        buffer += Decimal(minutes_left).text();
        buffer += "min.";
        SG->SetCells(3, row, buffer);
        // An overdue order stands out, by the minutes its cell shows.
        if (minutes_left < 0) SG->SetRowMarked(row, true);
        SG->SetCells(4, row, compositions.text_into(buffer, i));
        SG->SetCells(5, row, text_at(pizzeria_names, z.pizzeria));
        SG->SetCells(6, row, utf8_into(buffer, z.phone));
        SG->SetCells(7, row, Decimal(z.price).text());
    }
}

void TmainF::pizzeriaRBClick(ui::TObject* /*Sender*/) {
    const std::uint32_t count = store::pizzeria_count();
    if (!start_view(pizzeriaRB, true, count, pizzerias_columns)) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        const store::pizzeria& p = store::pizzerias[i];
        const int row = static_cast<int>(i) + 1;
        put_row_number(SG, i);
        SG->SetCells(1, row, utf8_of(p.name));
        SG->SetCells(2, row, utf8_of(p.short_name));
        SG->SetCells(3, row, utf8_of(p.contact));
    }
}

void TmainF::machineRBClick(ui::TObject* /*Sender*/) {
    const std::uint32_t count = store::mashine_count();
    if (!start_view(machineRB, true, count, mashines_columns)) return;
    const OrdersByVehicle orders = orders_by_vehicle();
    for (std::uint32_t i = 0; i < count; ++i) {
        const store::mashine& m = store::mashines[i];
        const int row = static_cast<int>(i) + 1;
        put_row_number(SG, i);
        SG->SetCells(1, row, utf8_of(m.name));
        SG->SetCells(2, row, ui::IntToStr(m.delivery_time));
        const std::int32_t now = store::minute_of_day();
        const std::int32_t* due = orders.delivery_at.data();
        const bool busy =
            is_busy(due + orders.start[i], due + orders.start[i + 1], m.delivery_time, now);
        SG->SetCells(3, row, busy ? busy_text : free_text);
    }
}

void TmainF::prodRBClick(ui::TObject* /*Sender*/) {
    const std::uint32_t count = store::product_count();
    if (!start_view(prodRB, true, count, products_columns)) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        const store::product& p = store::products[i];
        const int row = static_cast<int>(i) + 1;
        put_row_number(SG, i);
        SG->SetCells(1, row, utf8_of(p.name));
        SG->SetCells(2, row, ui::IntToStr(p.quantity));
        SG->SetCells(3, row, ui::IntToStr(p.price));
        SG->SetCells(4, row, ui::IntToStr(p.pizzeria));
    }
}

void TmainF::tovarRBClick(ui::TObject* /*Sender*/) {
    const std::uint32_t count = store::tovar_count();
    if (!start_view(tovarRB, true, count, tovars_columns)) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        const store::tovar& t = store::tovars[i];
        const int row = static_cast<int>(i) + 1;
        put_row_number(SG, i);
        SG->SetCells(1, row, utf8_of(t.name));
        SG->SetCells(2, row, utf8_of(t.short_name));
        SG->SetCells(3, row, ui::IntToStr(t.time));
        SG->SetCells(4, row, ui::IntToStr(t.price));
        SG->SetCells(5, row, ui::IntToStr(t.pizzeria));
        SG->SetCells(6, row, products_text(t));
    }
}
