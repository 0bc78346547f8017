// The views of the main window: the orders and the four reference tables,
// and the grid steps they share.
//
// Every view gives every cell of its layout a text, the header's or its row
// source's, so nothing of the previous view survives. References between records are positions that
// may point past the end of their table after deletions; each one is checked against the count of
// its table before it is followed, and a reference that names no record shows "none", the word the
// orders view uses for a missing pizzeria.
//
// The work of a view is linear in the tables it reads: the order lines are
// gathered per order in one pass over zakaz_tovars, the orders per vehicle in
// one pass over zakazs, and the texts of referenced records are converted
// once per filling. The views make the text of a cell only when the grid
// draws or reads it (OrderRows, RecordRows), so that a view of a million rows
// costs what its visible rows cost; what every row needs from other tables or
// the clock is taken at the filling.

#include "forms/mainViews.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/mainUnit.h"
#include "store/records.h"
#include "store/shift.h"
#include "store/tables.h"
#include "store/wrap.h"

const char* const missing_reference_text = "none";

namespace {

const char* const free_text = "свободна";
const char* const busy_text = "занята";

// The converted text of one field of every record of a table, by position.
template <class R, class Get>
std::vector<std::string> texts_of(const store::Table<R>& table, Get get) {
    std::vector<std::string> out;
    out.reserve(table.count());
    for (const R& r : table) out.push_back(codec::utf8_of(get(r)));
    return out;
}

// The text at a stored position, or "none" when the position names nothing.
const std::string& text_at(const std::vector<std::string>& texts, std::int32_t position) {
    static const std::string none = missing_reference_text;
    if (position < 0 || static_cast<std::uint32_t>(position) >= texts.size()) return none;
    return texts[static_cast<std::size_t>(position)];
}

// The beginning of a composition entry, for every category tag and every
// goods position: the tag, the short name of the current goods record at that
// position ("none" past the end of the table) and ":". An order line adds its
// count.
class EntryStarts {
public:
    EntryStarts() : goods_(store::tovar_count()) {
        using store::goods_entry_tags;
        static const std::string_view tags[] = {goods_entry_tags.pizza, goods_entry_tags.side_dish,
                                                goods_entry_tags.other};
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

    // The entry of an order line, by number: its tag follows the type in the
    // line's own copy of the goods record, its short name the goods record
    // the line names in the table now.
    std::uint32_t of(const store::zakaz_tovar& line) const {
        // The tags stand in the order of the kinds.
        const auto tag = static_cast<std::uint32_t>(store::goods_kind(line.item.type));
        // A negative position is a large unsigned one, past the end too.
        const auto named = static_cast<std::uint32_t>(line.tovar);
        return tag * (goods_ + 1) + (named < goods_ ? named : goods_);
    }
    const std::string& text(std::uint32_t entry) const { return starts_[entry]; }

private:
    std::uint32_t goods_;
    std::vector<std::string> starts_;
};

// The entries of every order's composition, gathered in one pass over the
// order lines: for each line of an existing order, the number of its entry's
// beginning and its count, chained per order in table order. Lines of no
// existing order are skipped. The beginnings are those of the goods as they
// were when the entries were gathered.
//
// A million orders have three million lines or more, which is more memory
// than one processor reads quickly: the lines are gathered in two parts, the
// second on a thread of its own, and the parts' chains joined in order
// afterwards.
class Compositions {
public:
    Compositions()
        : lines_(store::zakaz_tovar_count()),
          entries_(new Entry[std::max<std::size_t>(lines_, 1)]),
          first_(store::zakaz_count(), none) {
        const std::size_t parts = part_count();
        // Everything a part needs is had here, so that a thread allocates
        // nothing and cannot fail. Part 0 chains into first_ itself.
        std::vector<Chains> chains(parts);
        for (std::size_t p = 0; p < parts; ++p) {
            if (p > 0) chains[p].first.assign(first_.size(), none);
            chains[p].last.assign(first_.size(), none);
        }
        std::vector<std::thread> threads;
        threads.reserve(parts);
        for (std::size_t p = 1; p < parts; ++p) {
            try {
                threads.emplace_back([this, &chains, p, parts] { gather(p, parts, chains[p]); });
            } catch (const std::system_error&) {
                gather(p, parts, chains[p]);  // no thread to be had: here, then
            }
        }
        gather(0, parts, chains[0]);
        for (std::thread& t : threads) t.join();
        // Each order's chain goes on into its chain in the next part.
        for (std::size_t order = 0; order < first_.size(); ++order) {
            std::uint32_t tail = chains[0].last[order];
            for (std::size_t p = 1; p < parts; ++p) {
                const std::uint32_t head = chains[p].first[order];
                if (head == none) continue;
                if (tail == none) {
                    first_[order] = head;
                } else {
                    entries_[tail].next = head;
                }
                tail = chains[p].last[order];
            }
        }
    }

    // The composition text of the order at `order`, appended to `out`, or
    // its start once `out` holds `enough` bytes.
    void append_text(std::string& out, std::uint32_t order, std::size_t enough) const {
        for (std::uint32_t k = first_[order]; k != none && out.size() < enough;
             k = entries_[k].next) {
            out += starts_.text(entries_[k].start);
            out += Decimal(entries_[k].count).text();
        }
    }

private:
    static constexpr std::uint32_t none = 0xFFFFFFFFu;
    struct Entry {
        std::uint32_t start;  // the number of its beginning in starts_
        std::int32_t count;
        std::uint32_t next;  // the order's next entry, or none
    };
    // The chains of one part: each order's first and last entry in it.
    struct Chains {
        std::vector<std::uint32_t> first, last;
    };

    // Two parts from 2^16 lines on (some 8 MB, where a thread costs far
    // less than the pass), where there are two processors: two read the
    // lines about as fast as memory gives them, more add little but their
    // memory.
    std::size_t part_count() const {
        const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
        return lines_ >= (std::size_t{1} << 16) && processors >= 2 ? 2 : 1;
    }

    // The entries of the lines of part p of `parts`, each at its line's own
    // number, chained in `chains` (part 0: in first_).
    void gather(std::size_t p, std::size_t parts, Chains& chains) {
        const std::size_t begin = lines_ * p / parts, end = lines_ * (p + 1) / parts;
        const auto orders = static_cast<std::uint32_t>(first_.size());
        std::uint32_t* first = p == 0 ? first_.data() : chains.first.data();
        std::uint32_t* last = chains.last.data();
        const store::zakaz_tovar* lines = store::zakaz_tovars.data();
        for (std::size_t i = begin; i < end; ++i) {
            const store::zakaz_tovar& line = lines[i];
            // A negative position is a large unsigned one, past the end too.
            const auto order = static_cast<std::uint32_t>(line.zakaz);
            if (order >= orders) continue;
            const auto k = static_cast<std::uint32_t>(i);
            entries_[k] = {starts_.of(line), line.count, none};
            if (last[order] == none) {
                first[order] = k;
            } else {
                entries_[last[order]].next = k;
            }
            last[order] = k;
        }
    }

    EntryStarts starts_;
    std::size_t lines_;
    // At the number of its line; the numbers of skipped lines hold nothing.
    std::unique_ptr<Entry[]> entries_;
    std::vector<std::uint32_t> first_;  // each order's first entry, or none
};

// The rows of the orders view, made when the grid draws or reads them. What
// the view shows is a snapshot of the tables at its filling: the clock is
// read for every order then, the compositions and the names of vehicles,
// pizzerias and goods are taken then, and the orders' own fields are read
// from the table, whose existing records cannot change while the source
// lives (the main window has the grid keep its texts before any change, see
// store::add_records_change_hook). Orders appended later lie beyond the
// view's rows. An overdue order's row is marked, by the minutes its cell
// shows.
class OrderRows final : public ui::GridRowSource {
public:
    OrderRows()
        : count_(store::zakaz_count()),
          vehicle_names_(texts_of(
              store::mashines, [](const store::mashine& m) -> const auto& { return m.name; })),
          pizzeria_names_(texts_of(
              store::pizzerias,
              [](const store::pizzeria& p) -> const auto& { return p.short_name; })) {
        // The readings as runs of rows that read the same minute: one run
        // as a rule, a few when the minute turns during the filling.
        for (std::uint32_t i = 0; i < count_; ++i) {
            const std::int32_t minute = store::minute_of_shift();
            if (minutes_.empty() || minutes_.back().minute != minute) {
                minutes_.push_back({i, minute});
            }
        }
    }

    std::uint32_t count() const { return count_; }

    void Text(int col, int row, std::string& out, std::size_t enough) const override {
        const store::zakaz* z = order_at(row);
        if (z == nullptr) return;
        const auto i = static_cast<std::uint32_t>(row - 1);
        switch (col) {
            case 0:
                out = Decimal(std::int64_t{i} + 1).text();
                break;
            case 1:
                codec::append_cp1251_to_utf8(out, codec::text_of(z->customer));
                break;
            case 2:
                out = text_at(vehicle_names_, z->mashine);
                break;
            case 3:
                out = "осталось";
                out += Decimal(minutes_left(i, *z)).text();
                out += "min.";
                break;
            case 4:
                compositions_.append_text(out, i, enough);
                break;
            case 5:
                out = text_at(pizzeria_names_, z->pizzeria);
                break;
            case 6:
                codec::append_cp1251_to_utf8(out, codec::text_of(z->phone));
                break;
            case 7:
                out = Decimal(z->price).text();
                break;
            default:
                break;
        }
    }

    // The customer's cell tells where the order goes: its address and note.
    std::string Tip(int col, int row) const override {
        if (col != 1 || order_at(row) == nullptr) return {};
        const auto i = static_cast<std::int32_t>(row - 1);
        if (!store::dostavkas.has(i)) return {};
        const store::dostavka& d = store::dostavkas[static_cast<std::size_t>(i)];
        std::string tip;
        if (const auto address = codec::text_of(d.address); !address.empty()) {
            tip = "адрес: " + codec::cp1251_to_utf8(address);
        }
        if (const auto note = codec::text_of(d.note); !note.empty()) {
            if (!tip.empty()) tip += '\n';
            tip += "примечание: " + codec::cp1251_to_utf8(note);
        }
        return tip;
    }

    bool Marked(int row) const override {
        const store::zakaz* z = order_at(row);
        return z != nullptr && minutes_left(static_cast<std::uint32_t>(row - 1), *z) < 0;
    }

private:
    struct Reading {
        std::uint32_t first;  // the first row (from 0) that read it
        std::int32_t minute;
    };

    const store::zakaz* order_at(int row) const {
        const auto i = static_cast<std::uint32_t>(row - 1);
        if (row < 1 || i >= count_ || !store::zakazs.has(static_cast<std::int32_t>(i))) {
            return nullptr;
        }
        return &store::zakazs[i];
    }
    std::int32_t minutes_left(std::uint32_t i, const store::zakaz& z) const {
        const auto after =
            std::upper_bound(minutes_.begin(), minutes_.end(), i,
                             [](std::uint32_t row, const Reading& r) { return row < r.first; });
        return store::wrap_sub(z.delivery_at, std::prev(after)->minute);
    }

    std::uint32_t count_;
    std::vector<std::string> vehicle_names_, pizzeria_names_;
    Compositions compositions_;
    std::vector<Reading> minutes_;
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
    return codec::utf8_of(store::products[static_cast<std::size_t>(position)].name);
}

// The rows of a view of one table, made when the grid draws or reads them:
// row r shows the record at position r - 1, column 0 its position + 1 and
// every other column what its entry in the view's column table shows, or,
// where the table leaves the text to the view, what `made` makes of the
// record. Like OrderRows, it reads the records as they are drawn, which the
// main window keeps from changing under it, and it shows the records the
// table had at its filling.
template <class R>
class RecordRows final : public ui::GridRowSource {
public:
    using Made =
        std::function<void(int col, std::uint32_t position, const R& record, std::string& out)>;

    RecordRows(const store::Table<R>& table, std::span<const ViewColumn<R>> columns, Made made = {})
        : table_(table), count_(table.count()), columns_(columns), made_(std::move(made)) {}

    void Text(int col, int row, std::string& out, std::size_t /*enough*/) const override {
        const auto i = static_cast<std::uint32_t>(row - 1);
        if (row < 1 || i >= count_ || !table_.has(static_cast<std::int32_t>(i))) return;
        if (col == 0) {
            out = Decimal(std::int64_t{i} + 1).text();
        } else if (col > 0 && static_cast<std::size_t>(col) < columns_.size()) {
            const ViewColumn<R>& column = columns_[static_cast<std::size_t>(col)];
            if (column.show) {
                column.show(table_[i], out);
            } else if (made_) {
                made_(col, i, table_[i], out);
            }
        }
    }

private:
    const store::Table<R>& table_;
    std::uint32_t count_;
    std::span<const ViewColumn<R>> columns_;
    Made made_;
};

}  // namespace

std::string date_text(std::int32_t yyyymmdd) {
    if (yyyymmdd <= 0) return {};
    const std::int32_t year = yyyymmdd / 10000, month = yyyymmdd / 100 % 100, day = yyyymmdd % 100;
    char text[24];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", static_cast<int>(day),
                  static_cast<int>(month), static_cast<int>(year));
    return text;
}

std::string mashine_text(std::int32_t position) {
    if (!store::mashines.has(position)) return missing_reference_text;
    return codec::utf8_of(store::mashines[static_cast<std::size_t>(position)].name);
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
    SG->SetRowCount(static_cast<int>(count + 1u));
    if (SG->RowCount() > 1) SG->SetFixedRows(1);
    // The grid now shows a view of the shown table, no longer the report:
    // no bars, and no row marked until the view marks its own.
    report_shown = false;
    SG->SetBarColumn(-1);
    SG->ClearRowMarks();
}

void TmainF::zakazRBClick(ui::TObject* /*Sender*/) {
    if (!zakazRB->Checked()) return;
    // The rows first: without the memory for them the grid stays as it was.
    auto rows = std::make_unique<OrderRows>();
    start_view(false, rows->count(), std::span<const ViewColumn<store::zakaz>>(orders_columns));
    SG->SetRowSource(1, std::move(rows));
}

void TmainF::pizzeriaRBClick(ui::TObject* /*Sender*/) {
    if (!pizzeriaRB->Checked()) return;
    const std::span<const ViewColumn<store::pizzeria>> columns(pizzerias_columns);
    auto rows = std::make_unique<RecordRows<store::pizzeria>>(store::pizzerias, columns);
    start_view(true, store::pizzeria_count(), columns);
    SG->SetRowSource(1, std::move(rows));
}

void TmainF::machineRBClick(ui::TObject* /*Sender*/) {
    using store::mashine;
    if (!machineRB->Checked()) return;
    // Whether each vehicle is out, judged now, the clock read for each.
    const std::uint32_t count = store::mashine_count();
    const OrdersByVehicle orders = orders_by_vehicle();
    std::vector<char> busy(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t now = store::minute_of_shift();
        const std::int32_t* due = orders.delivery_at.data();
        busy[i] = is_busy(due + orders.start[i], due + orders.start[i + 1],
                          store::mashines[i].delivery_time, now);
    }
    const std::span<const ViewColumn<mashine>> columns(mashines_columns);
    auto rows = std::make_unique<RecordRows<mashine>>(
        store::mashines, columns,
        [busy = std::move(busy)](int, std::uint32_t i, const mashine&, std::string& out) {
            out = busy[i] ? busy_text : free_text;
        });
    start_view(true, count, columns);
    SG->SetRowSource(1, std::move(rows));
}

void TmainF::prodRBClick(ui::TObject* /*Sender*/) {
    if (!prodRB->Checked()) return;
    const std::span<const ViewColumn<store::product>> columns(products_columns);
    auto rows = std::make_unique<RecordRows<store::product>>(store::products, columns);
    start_view(true, store::product_count(), columns);
    SG->SetRowSource(1, std::move(rows));
}

void TmainF::tovarRBClick(ui::TObject* /*Sender*/) {
    using store::tovar;
    if (!tovarRB->Checked()) return;
    const std::span<const ViewColumn<tovar>> columns(tovars_columns);
    auto rows = std::make_unique<RecordRows<tovar>>(
        store::tovars, columns,
        [](int, std::uint32_t, const tovar& t, std::string& out) { out = products_text(t); });
    start_view(true, store::tovar_count(), columns);
    SG->SetRowSource(1, std::move(rows));
}

void TmainF::klientRBClick(ui::TObject* /*Sender*/) {
    using store::klient;
    if (!klientRB->Checked()) return;
    const std::span<const ViewColumn<klient>> columns(klients_columns);
    auto rows = std::make_unique<RecordRows<klient>>(
        store::klients, columns, [](int col, std::uint32_t, const klient& k, std::string& out) {
            out = col == 5 ? std::string(Decimal(k.orders).text()) : date_text(k.last_date);
        });
    start_view(true, store::klient_count(), columns);
    SG->SetRowSource(1, std::move(rows));
}
