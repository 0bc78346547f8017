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
#include "forms/findText.h"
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
        bytes_.reserve(starts_.capacity());
        for (std::string_view tag : tags) {
            const std::string tag_bytes = codec::utf8_to_cp1251(tag);
            for (std::uint32_t k = 0; k <= goods_; ++k) {
                std::string& start = starts_.emplace_back(tag);
                start += k < goods_ ? names[k] : missing_reference_text;
                start += ':';
                std::string& bytes = bytes_.emplace_back(tag_bytes);
                if (k < goods_) {
                    bytes += codec::text_of(store::tovars[k].short_name);
                } else {
                    bytes += missing_reference_text;
                }
                bytes += ':';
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
    // The same text in Windows-1251 bytes, for find.
    const std::string& bytes(std::uint32_t entry) const { return bytes_[entry]; }
    std::size_t count() const { return starts_.size(); }

private:
    std::uint32_t goods_;
    std::vector<std::string> starts_, bytes_;
};

// Big arrays come in pages of their own and are not written when they are
// made (store::uninitialized_allocator); room is asked for as large pages.
template <class T>
using Big = std::vector<T, store::uninitialized_allocator<T>>;
template <class T>
void reserve_big(Big<T>& v, std::size_t n) {
    v.reserve(n);
    store::advise_large_pages(v.data(), v.capacity() * sizeof(T));
}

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
    struct Entry {
        std::uint32_t start;  // the number of its beginning in starts_
        std::int32_t count;
        std::uint32_t next;  // the order's next entry, or none
    };
    // The chains of one part: each order's first and last entry in it.
    struct Chains {
        Big<std::uint32_t> first, last;
    };

public:
    // The room of the entries and the chains. A view filled anew while it is
    // shown takes the room of the one it replaces, where that is large
    // enough: no fresh pages to fault in, none to give back.
    struct Memory {
        Big<Entry> entries;
        Big<std::uint32_t> first;    // each order's first entry, or none
        std::vector<Chains> chains;  // one per part; part 0 chains into first
    };

    // The compositions of the tables as they are now, not yet gathered.
    Compositions() : lines_(store::zakaz_tovar_count()), orders_(store::zakaz_count()) {}

    // Whether `memory` has the room the compositions need.
    bool fits(const Memory& memory) const {
        const std::size_t parts = part_count();
        if (memory.entries.capacity() < lines_ || memory.first.capacity() < orders_ ||
            memory.chains.size() != parts) {
            return false;
        }
        for (std::size_t p = 0; p < parts; ++p) {
            const Chains& c = memory.chains[p];
            if ((p > 0 && c.first.capacity() < orders_) || c.last.capacity() < orders_) {
                return false;
            }
        }
        return true;
    }
    // New room for the compositions; throws std::bad_alloc.
    Memory room() const {
        Memory memory;
        reserve_big(memory.entries, lines_);
        reserve_big(memory.first, orders_);
        memory.chains.resize(part_count());
        for (std::size_t p = 0; p < memory.chains.size(); ++p) {
            if (p > 0) reserve_big(memory.chains[p].first, orders_);
            reserve_big(memory.chains[p].last, orders_);
        }
        return memory;
    }
    // Gathers the entries into `memory`, which fits, allocating nothing: its
    // resizes stay within the room had before, so nothing can throw.
    void gather(Memory memory) noexcept {  // NOLINT(bugprone-exception-escape)
        memory_ = std::move(memory);
        memory_.entries.resize(lines_);  // within its room, and not written
        memory_.first.assign(orders_, none);
        std::vector<Chains>& chains = memory_.chains;
        const std::size_t parts = chains.size();
        for (std::size_t p = 0; p < parts; ++p) {
            if (p > 0) chains[p].first.assign(orders_, none);
            chains[p].last.assign(orders_, none);
        }
        std::thread helper;
        if (parts > 1) {
            try {
                helper = std::thread([this, &chains] { gather(1, 2, chains[1]); });
            } catch (const std::exception&) {
                gather(1, 2, chains[1]);  // no thread to be had: here, then
            }
        }
        gather(0, parts, chains[0]);
        if (helper.joinable()) helper.join();
        // Each order's chain goes on into its chain in the next part.
        std::uint32_t* first = memory_.first.data();
        for (std::size_t order = 0; order < orders_; ++order) {
            std::uint32_t tail = chains[0].last[order];
            for (std::size_t p = 1; p < parts; ++p) {
                const std::uint32_t head = chains[p].first[order];
                if (head == none) continue;
                if (tail == none) {
                    first[order] = head;
                } else {
                    memory_.entries[tail].next = head;
                }
                tail = chains[p].last[order];
            }
        }
    }
    // The room, given to the next filling; the compositions read nothing
    // afterwards.
    Memory give_memory() { return std::move(memory_); }
    const Memory& memory() const { return memory_; }

    // The composition text of the order at `order`, appended to `out`, or
    // its start once `out` holds `enough` bytes.
    void append_text(std::string& out, std::uint32_t order, std::size_t enough) const {
        const Entry* entries = memory_.entries.data();
        for (std::uint32_t k = memory_.first[order]; k != none && out.size() < enough;
             k = entries[k].next) {
            out += starts_.text(entries[k].start);
            out += Decimal(entries[k].count).text();
        }
    }

    // What find needs of the compositions: which beginnings hold the key,
    // a character of the needle that only the beginnings hold (not a digit
    // or a minus sign, which the counts add), so that a composition without
    // one of them is passed over unread. Without such a character every
    // composition is read.
    //
    // A needle of digits alone lies within one piece of a composition, as
    // every beginning starts with a blank and ends with ":", and a count is
    // digits after a minus sign at most: the beginnings that hold it are
    // known beforehand, and only the counts are read.
    struct FindKeys {
        bool possible = false;      // whether any composition can hold the needle
        std::vector<char> key;      // by beginning; empty: no key
        bool digits = false;        // the needle is digits alone
        std::vector<char> holding;  // for digits: by beginning, whether it holds the needle
        // Otherwise, for a needle of up to max_machine characters, the
        // matcher of the needle: after `length` characters of it matched,
        // a character of fold class c leaves machine[length * 256 + c]
        // matched; and what each beginning leaves, from each length matched
        // before it (length: the needle found).
        std::size_t length = 0;
        std::vector<std::uint8_t> machine, after_start;

        // The length matched after the bytes, from `from` matched before.
        std::size_t feed(const Cp1251Find& find, std::size_t from, std::string_view bytes) const {
            for (const char b : bytes) {
                if (from == length) break;
                from = machine[from * 256 + find.class_of(static_cast<unsigned char>(b))];
            }
            return from;
        }
    };
    static constexpr std::size_t max_machine = 64;
    FindKeys find_keys(const Cp1251Find& find) const {
        FindKeys keys;
        std::string chars = "-0123456789";
        for (std::size_t k = 0; k < starts_.count(); ++k) chars += starts_.bytes(k);
        // Only what some composition can be made of.
        keys.possible = find.possible() && find.only_within(chars);
        if (!keys.possible) return keys;
        keys.digits = find.only_within("0123456789");
        if (keys.digits) {
            keys.holding.resize(starts_.count());
            for (std::size_t k = 0; k < starts_.count(); ++k) {
                keys.holding[k] = find.In(starts_.bytes(k)) ? 1 : 0;
            }
            return keys;
        }
        std::size_t best = starts_.count() + 1;
        for (const unsigned char c : find.pattern()) {
            if (find.holds_like("-0123456789", c)) continue;
            std::vector<char> key(starts_.count());
            std::size_t holding = 0;
            for (std::size_t k = 0; k < key.size(); ++k) {
                key[k] = find.holds_like(starts_.bytes(k), c) ? 1 : 0;
                holding += static_cast<std::size_t>(key[k]);
            }
            if (holding < best) {
                best = holding;
                keys.key = std::move(key);
            }
        }
        const auto& pattern = find.pattern();
        const std::size_t n = pattern.size();
        if (n > max_machine) return keys;
        keys.length = n;
        keys.machine.assign(n * 256, 0);
        keys.machine[pattern[0]] = 1;
        for (std::size_t j = 1, back = 0; j < n; ++j) {
            std::copy_n(keys.machine.begin() + static_cast<std::ptrdiff_t>(back * 256), 256,
                        keys.machine.begin() + static_cast<std::ptrdiff_t>(j * 256));
            keys.machine[j * 256 + pattern[j]] = static_cast<std::uint8_t>(j + 1);
            back = keys.machine[back * 256 + pattern[j]];
        }
        keys.after_start.resize(starts_.count() * n);
        for (std::size_t k = 0; k < starts_.count(); ++k) {
            for (std::size_t from = 0; from < n; ++from) {
                keys.after_start[k * n + from] =
                    static_cast<std::uint8_t>(keys.feed(find, from, starts_.bytes(k)));
            }
        }
        return keys;
    }
    // Whether the composition of the order at `order` holds the needle;
    // `bytes` is room used again.
    bool holds(const Cp1251Find& find, const FindKeys& keys, std::uint32_t order,
               std::string& bytes) const {
        if (!keys.possible) return false;
        const Entry* entries = memory_.entries.data();
        std::uint32_t k = memory_.first[order];
        if (keys.digits) {
            for (; k != none; k = entries[k].next) {
                if (keys.holding[entries[k].start] != 0 ||
                    find.In(Decimal(entries[k].count).text())) {
                    return true;
                }
            }
            return false;
        }
        if (!keys.key.empty()) {
            while (k != none && keys.key[entries[k].start] == 0) k = entries[k].next;
            if (k == none) return false;
        }
        if (keys.length > 0) {
            const std::size_t n = keys.length;
            std::size_t matched = 0;
            for (k = memory_.first[order]; k != none; k = entries[k].next) {
                matched = keys.after_start[entries[k].start * n + matched];
                if (matched < n) {
                    matched = keys.feed(find, matched, Decimal(entries[k].count).text());
                }
                if (matched == n) return true;
            }
            return false;
        }
        bytes.clear();
        for (k = memory_.first[order]; k != none; k = entries[k].next) {
            bytes += starts_.bytes(entries[k].start);
            bytes += Decimal(entries[k].count).text();
        }
        return find.In(bytes);
    }

private:
    static constexpr std::uint32_t none = 0xFFFFFFFFu;

    // Two parts from 2^16 lines on (some 8 MB, where a thread costs far
    // less than the pass), where there are two processors: two read the
    // lines about as fast as memory gives them, more add little but their
    // memory.
    std::size_t part_count() const {
        const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
        return lines_ >= (std::size_t{1} << 16) && processors >= 2 ? 2 : 1;
    }

    // The entries of the lines of part p of `parts`, each at its line's own
    // number, chained in `chains` (part 0: in memory_.first).
    void gather(std::size_t p, std::size_t parts, Chains& chains) {
        const std::size_t begin = lines_ * p / parts, end = lines_ * (p + 1) / parts;
        const auto orders = static_cast<std::uint32_t>(orders_);
        Entry* entries = memory_.entries.data();
        std::uint32_t* first = p == 0 ? memory_.first.data() : chains.first.data();
        std::uint32_t* last = chains.last.data();
        const store::zakaz_tovar* lines = store::zakaz_tovars.data();
        for (std::size_t i = begin; i < end; ++i) {
            const store::zakaz_tovar& line = lines[i];
            // A negative position is a large unsigned one, past the end too.
            const auto order = static_cast<std::uint32_t>(line.zakaz);
            if (order >= orders) continue;
            const auto k = static_cast<std::uint32_t>(i);
            entries[k] = {starts_.of(line), line.count, none};
            if (last[order] == none) {
                first[order] = k;
            } else {
                entries[last[order]].next = k;
            }
            last[order] = k;
        }
    }

    EntryStarts starts_;
    std::size_t lines_, orders_;
    // The entries at the numbers of their lines (the numbers of skipped
    // lines hold nothing), each order's first entry, and the chains.
    Memory memory_;
};

// The rows of the orders view, made when the grid draws or reads them. What
// the view shows is a snapshot of the tables at its filling: the clock is
// read for every order then, the compositions and the names of vehicles,
// pizzerias and goods are taken then, and the orders' own fields are read
// from the table, whose existing records cannot change while the source
// reads them: before any change the main window has the grid keep its texts
// (see store::add_records_change_hook), and the rows then copy what they read
// of the orders (Keep). Orders appended later lie beyond the view's rows. An
// overdue order's row is marked, by the minutes its cell shows.
// Counts the changes of records in place (loads, removals, edits; see
// store::add_records_change_hook): compositions gathered at the same count,
// of as many orders, order lines and goods, are the same.
std::uint64_t records_changes() {
    static std::uint64_t changes = 0;
    static const store::RemovalSubscription counting =
        store::add_records_change_hook([] { ++changes; });
    return changes;
}

class OrderRows final : public ui::GridRowSource {
public:
    OrderRows()
        : tables_{records_changes(), store::zakaz_count(), store::zakaz_tovar_count(),
                  store::tovar_count()},
          count_(store::zakaz_count()),
          vehicle_names_(texts_of(
              store::mashines, [](const store::mashine& m) -> const auto& { return m.name; })),
          pizzeria_names_(texts_of(
              store::pizzerias,
              [](const store::pizzeria& p) -> const auto& { return p.short_name; })) {
        // The clock read once per row, as runs of rows that read the same
        // minute: one run as a rule, a few when the minute turns during the
        // filling.
        minutes_ = store::shift_minute_runs(count_);
    }

    std::uint32_t count() const { return count_; }

    // The rows are ready once their compositions are gathered, into the
    // room of the orders view they replace (taken with its give_memory) or
    // into room of their own.
    bool fits(const OrderRows& shown) const { return fits(shown.compositions_.memory()); }
    bool fits(const Compositions::Memory& memory) const { return compositions_.fits(memory); }
    Compositions::Memory room() const { return compositions_.room(); }
    void gather(Compositions::Memory memory) noexcept {  // NOLINT(bugprone-exception-escape)
        compositions_.gather(std::move(memory));
    }
    Compositions::Memory give_memory() { return compositions_.give_memory(); }
    // Whether the compositions of the shown rows are those of the tables now:
    // no record changed in place since, and none was appended. Then they are
    // taken as they are, instead of being gathered again.
    bool same_compositions(const OrderRows& shown) const {
        return !shown.kept_ && shown.tables_ == tables_;
    }
    void take_compositions(OrderRows& shown) { compositions_ = std::move(shown.compositions_); }

    void Text(int col, int row, std::string& out, std::size_t enough) const override {
        Order z;
        if (!order_at(row, z)) return;
        const auto i = static_cast<std::uint32_t>(row - 1);
        switch (col) {
            case 0:
                out = Decimal(std::int64_t{i} + 1).text();
                break;
            case 1:
                codec::append_cp1251_to_utf8(out, z.customer);
                break;
            case 2:
                out = text_at(vehicle_names_, z.mashine);
                break;
            case 3:
                out = "осталось";
                out += Decimal(minutes_left(i, z)).text();
                out += "min.";
                break;
            case 4:
                compositions_.append_text(out, i, enough);
                break;
            case 5:
                out = text_at(pizzeria_names_, z.pizzeria);
                break;
            case 6:
                codec::append_cp1251_to_utf8(out, z.phone);
                break;
            case 7:
                out = Decimal(z.price).text();
                break;
            default:
                break;
        }
    }

    // The customer's cell tells where the order goes: its address and note.
    std::string Tip(int col, int row) const override {
        // Once the records changed under the view, its texts are a snapshot
        // the details are no longer part of: the cell's own tooltip then.
        Order z;
        if (col != 1 || kept_ || !order_at(row, z)) return {};
        const auto i = static_cast<std::int32_t>(row - 1);
        if (!store::dostavkas.has(i)) return {};
        const store::dostavka& d = store::details_of(i);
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
        Order z;
        return order_at(row, z) && minutes_left(static_cast<std::uint32_t>(row - 1), z) < 0;
    }

    // What the rows read of the orders, copied, so that the records can
    // change: the two texts of each order and its four numbers, some 70
    // bytes an order, where the cells' texts would take some 200 and many
    // times the work. The rows read the copy from then on.
    bool Keep() const override {
        if (kept_) return true;
        auto kept = std::make_unique<Kept>();
        const std::uint32_t n = std::min(count_, store::zakaz_count());
        reserve_big(kept->orders, n);
        // Room for the longest texts; pages past the ones written stay
        // untouched.
        reserve_big(kept->texts, std::size_t{n} * (sizeof(store::zakaz::customer) +
                                                   sizeof(store::zakaz::phone)));
        for (std::uint32_t i = 0; i < n; ++i) {
            const store::zakaz& z = store::zakazs[i];
            const std::string_view customer = codec::text_of(z.customer);
            const std::string_view phone = codec::text_of(z.phone);
            kept->orders.push_back({kept->texts.size(), static_cast<std::uint8_t>(customer.size()),
                                    static_cast<std::uint8_t>(phone.size()), z.mashine, z.pizzeria,
                                    z.delivery_at, z.price});
            kept->texts.insert(kept->texts.end(), customer.begin(), customer.end());
            kept->texts.insert(kept->texts.end(), phone.begin(), phone.end());
        }
        kept_ = std::move(kept);
        return true;
    }

    // The cells' texts are not made: each column is searched in what it is
    // made of, and a column whose characters cannot make the needle is not
    // searched at all.
    bool Find(const ui::GridFind& find, int first_row, int end_row, int cols, int* col,
              int* row) const override {
        const Cp1251Find f(find);
        if (!f.possible()) return false;
        static const std::string digits = "0123456789";
        static const std::string minutes_chars =
            codec::utf8_to_cp1251(std::string("осталось") + "min.-" + digits);
        static const std::string left_word = codec::utf8_to_cp1251("осталось");
        const auto hits_of = [&find](const std::vector<std::string>& names) {
            std::vector<char> hits(names.size() + 1);
            for (std::size_t k = 0; k < names.size(); ++k) hits[k] = find.In(names[k]) ? 1 : 0;
            hits.back() = find.In(missing_reference_text) ? 1 : 0;
            return hits;
        };
        const auto hit_at = [](const std::vector<char>& hits, std::int32_t position) {
            const auto k = static_cast<std::uint32_t>(position);  // negative: past the end
            return hits[k < hits.size() - 1 ? k : hits.size() - 1] != 0;
        };
        const bool numbers = f.only_within(digits);
        const bool minutes = f.only_within(minutes_chars);
        const std::vector<char> vehicles = hits_of(vehicle_names_);
        const std::vector<char> pizzerias = hits_of(pizzeria_names_);
        const Compositions::FindKeys keys = compositions_.find_keys(f);
        // The columns that may hold the needle somewhere, in their order.
        int searched[8];
        int n = 0;
        for (int c = 0; c < std::min(cols, 8); ++c) {
            const bool may =
                c == 0 || c == 7 ? numbers
                : c == 2         ? std::find(vehicles.begin(), vehicles.end(), 1) != vehicles.end()
                : c == 3         ? minutes
                : c == 4         ? keys.possible
                : c == 5 ? std::find(pizzerias.begin(), pizzerias.end(), 1) != pizzerias.end()
                         : true;
            if (may) searched[n++] = c;
        }
        std::string bytes;
        struct Seen {
            bool known = false, holds = false;
            std::int32_t minutes = 0;
        };
        std::vector<Seen> minutes_seen(4096);
        const auto holds = [&](int c, std::uint32_t i, const Order& z) {
            switch (c) {
                case 0:
                    return f.In(Decimal(std::int64_t{i} + 1).text());
                case 1:
                    return f.In(z.customer);
                case 2:
                    return hit_at(vehicles, z.mashine);
                case 3: {
                    // Many orders show the same minutes: each number is
                    // looked at once as a rule.
                    const std::int32_t m = minutes_left(i, z);
                    Seen& seen =
                        minutes_seen[static_cast<std::uint32_t>(m) % std::size(minutes_seen)];
                    if (seen.known && seen.minutes == m) return seen.holds;
                    bytes = left_word;
                    bytes += Decimal(m).text();
                    bytes += "min.";
                    seen = {true, f.In(bytes), m};
                    return seen.holds;
                }
                case 4:
                    return compositions_.holds(f, keys, i, bytes);
                case 5:
                    return hit_at(pizzerias, z.pizzeria);
                case 6:
                    return f.In(z.phone);
                case 7:
                    return f.In(Decimal(z.price).text());
                default:
                    return false;
            }
        };
        Order z;
        for (int r = first_row; r < end_row; ++r) {
            if (!order_at(r, z)) continue;
            for (int k = 0; k < n; ++k) {
                if (holds(searched[k], static_cast<std::uint32_t>(r - 1), z)) {
                    *col = searched[k];
                    *row = r;
                    return true;
                }
            }
        }
        return false;
    }

private:
    // What the rows show of an order: its texts in Windows-1251 bytes and
    // its numbers.
    struct Order {
        std::string_view customer, phone;
        std::int32_t mashine = 0, pizzeria = 0, delivery_at = 0;
        std::uint32_t price = 0;
    };
    // The orders' fields as Keep copies them: the texts one after another
    // in one block.
    struct KeptOrder {
        std::size_t at;  // the customer in the block, the phone after it
        std::uint8_t customer, phone;
        std::int32_t mashine, pizzeria, delivery_at;
        std::uint32_t price;
    };
    struct Kept {
        Big<KeptOrder> orders;
        Big<char> texts;
    };
    // The order of a row, from the table, or from the copy once kept; false
    // for a row that shows none.
    bool order_at(int row, Order& o) const {
        const auto i = static_cast<std::uint32_t>(row - 1);
        if (row < 1 || i >= count_) return false;
        if (kept_) {
            if (i >= kept_->orders.size()) return false;
            const KeptOrder& k = kept_->orders[i];
            const char* text = kept_->texts.data() + k.at;
            o = {{text, k.customer}, {text + k.customer, k.phone},
                 k.mashine,          k.pizzeria,
                 k.delivery_at,      k.price};
            return true;
        }
        if (!store::zakazs.has(static_cast<std::int32_t>(i))) return false;
        const store::zakaz& z = store::zakazs[i];
        o = {codec::text_of(z.customer),
             codec::text_of(z.phone),
             z.mashine,
             z.pizzeria,
             z.delivery_at,
             z.price};
        return true;
    }
    std::int32_t minutes_left(std::uint32_t i, const Order& z) const {
        const auto after = std::upper_bound(
            minutes_.begin(), minutes_.end(), i,
            [](std::uint32_t row, const store::MinuteRun& r) { return row < r.first; });
        return store::wrap_sub(z.delivery_at, std::prev(after)->minute);
    }

    // What the compositions were gathered from: the count of changes in
    // place, and the counts of orders, order lines and goods.
    struct Tables {
        std::uint64_t changes;
        std::uint32_t orders, lines, goods;
        bool operator==(const Tables&) const = default;
    };
    Tables tables_;
    std::uint32_t count_;
    std::vector<std::string> vehicle_names_, pizzeria_names_;
    Compositions compositions_;
    std::vector<store::MinuteRun> minutes_;
    // The orders' fields, once the rows keep them (the grid holds its
    // source const; keeping changes no text).
    mutable std::unique_ptr<const Kept> kept_;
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

namespace {

// The room of an orders view let go before a removal (let_view_go), for the
// orders view that shows the tables after it.
Compositions::Memory& spare_room() {
    static Compositions::Memory room;
    return room;
}

}  // namespace

void TmainF::let_view_go() {
    // The grid keeps its source const; the rows were made by zakazRBClick.
    if (auto* shown = const_cast<OrderRows*>(dynamic_cast<const OrderRows*>(SG->RowSource()))) {
        spare_room() = shown->give_memory();
    }
    SG->DropRowSource();
}

void TmainF::zakazRBClick(ui::TObject* /*Sender*/) {
    // The room an orders view left before a removal goes with this filling,
    // whether it takes it or not.
    Compositions::Memory spare = std::move(spare_room());
    spare_room() = {};
    if (!zakazRB->Checked()) return;
    // The rows first: without the memory for them the grid stays as it was.
    // Shown anew, the orders view takes the compositions of the one it
    // replaces where the tables have not changed since, else its room if
    // that has enough (or the room the orders view let go before a removal
    // left), once nothing can fail any more: the grid's shape is had first,
    // and the old rows are let go at once.
    auto rows = std::make_unique<OrderRows>();
    // The grid keeps its source const; the rows were made here, not const.
    // A grid without a row for an order lets its source go as it takes its
    // shape: nothing of the shown rows can be taken then.
    auto* shown = rows->count() == 0
                      ? nullptr
                      : const_cast<OrderRows*>(dynamic_cast<const OrderRows*>(SG->RowSource()));
    Compositions::Memory memory;
    const bool same = shown != nullptr && rows->same_compositions(*shown);
    const bool reuse = shown != nullptr && !same && rows->fits(*shown);
    if (!same && !reuse) {
        if (shown == nullptr && rows->fits(spare)) {
            memory = std::move(spare);
        } else {
            spare = {};  // given back before new room is had
            memory = rows->room();
        }
    }
    SG->SetShape(static_cast<int>(std::size(orders_columns)), static_cast<int>(rows->count() + 1u));
    if (same) {
        rows->take_compositions(*shown);
        SG->DropRowSource();
    } else {
        if (reuse) {
            memory = shown->give_memory();
            SG->DropRowSource();
        }
        rows->gather(std::move(memory));
    }
    start_view(false, rows->count(), std::span<const ViewColumn<store::zakaz>>(orders_columns));
    SG->SetRowSource(1, std::move(rows));
    note_shown(store::TableId::zakaz);
}

void TmainF::pizzeriaRBClick(ui::TObject* /*Sender*/) {
    if (!pizzeriaRB->Checked()) return;
    const std::span<const ViewColumn<store::pizzeria>> columns(pizzerias_columns);
    auto rows = std::make_unique<RecordRows<store::pizzeria>>(store::pizzerias, columns);
    start_view(true, store::pizzeria_count(), columns);
    SG->SetRowSource(1, std::move(rows));
    note_shown(store::TableId::pizzeria);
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
    note_shown(store::TableId::mashine);
}

void TmainF::prodRBClick(ui::TObject* /*Sender*/) {
    if (!prodRB->Checked()) return;
    const std::span<const ViewColumn<store::product>> columns(products_columns);
    auto rows = std::make_unique<RecordRows<store::product>>(store::products, columns);
    start_view(true, store::product_count(), columns);
    SG->SetRowSource(1, std::move(rows));
    note_shown(store::TableId::product);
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
    note_shown(store::TableId::tovar);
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
    note_shown(store::TableId::klient);
}
