/*
 * Keeps a desk's in-memory tables equal to the server's rows, with ids_ holding the row id of each
 * position. start or take_snapshot fills the tables, catch_up replays later log entries, and
 * change performs an action under the shop's lock. A change writes its rows by SQL, passes the
 * same elements to the apply functions that replay other desks' entries, then logs them, notifies
 * and commits. seen_ is the last entry the tables hold, and stale_ marks tables that may differ
 * from the server until start loads them anew. Desync is thrown where positions, ids or counts
 * disagree, and catch_up and change answer it with a reload.
 */
#include "server/replica.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>

#include "server/columns.h"
#include "server/lock.h"
#include "server/plan_p.h"
#include "server/schema.h"
#include "store/customers.h"
#include "store/file_io.h"
#include "store/references.h"
#include "store/shift.h"
#include "store/tables.h"

namespace server {

// One element of a log entry (see replica.h).
struct Replica::Element {
    // Neighbouring elements of one entry with the same step go to apply() together, so an order's
    // rows arrive as one group.
    int step = 0;
    std::string op;
    // An index into both tables() and ids_.
    std::size_t table = 0;
    std::int64_t pos = -1;
    std::int64_t id = 0;            // 0: none
    std::string rec;                // the record's bytes, empty for none
    std::vector<std::int64_t> ids;  // details: the ids of the rows made from pos on
    std::string day;                // shift: its date, YYYY-MM-DD
};

namespace {

using store::TableId;

// TableId's values serve as indices into tables() and ids_, so the three must stay in the same
// order.
constexpr std::size_t zakaz_t = static_cast<std::size_t>(TableId::zakaz);
constexpr std::size_t line_t = static_cast<std::size_t>(TableId::zakaz_tovar);
constexpr std::size_t klient_t = static_cast<std::size_t>(TableId::klient);
constexpr std::size_t details_t = static_cast<std::size_t>(TableId::dostavka);

// Quotes make PostgreSQL take the identifier exactly as written. The name is not escaped, so it
// must hold no double quote itself.
std::string quoted(const char* name) { return std::string("\"") + name + "\""; }

// The tables changed beside the log: the log no longer tells this desk the
// tables, the server's rows are what counts.
struct Desync : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Calls f with the store's table of an index of tables().
template <class F>
void with_table(std::size_t table, F&& f) {
    // There is no default case, so a compiler can warn of a TableId left out here; a number
    // outside the enumeration falls through to the throw.
    switch (static_cast<TableId>(table)) {
        case TableId::tovar:
            f(store::tovars);
            return;
        case TableId::pizzeria:
            f(store::pizzerias);
            return;
        case TableId::mashine:
            f(store::mashines);
            return;
        case TableId::zakaz:
            f(store::zakazs);
            return;
        case TableId::product:
            f(store::products);
            return;
        case TableId::zakaz_tovar:
            f(store::zakaz_tovars);
            return;
        case TableId::klient:
            f(store::klients);
            return;
        case TableId::dostavka:
            f(store::dostavkas);
            return;
    }
    throw std::invalid_argument("no such table");
}

// The count in memory, for comparison with the size of ids_. For dostavka the two may differ,
// because store::sync_details can add records that have no row on the server until write_details
// makes them.
std::size_t store_count(std::size_t table) {
    std::size_t n = 0;
    with_table(table, [&](const auto& t) { n = t.count(); });
    return n;
}

template <class R>
R record_of(const std::string& bytes) {
    // The log carries a record as its plain bytes in memory, so the size is the one check made of
    // its shape. The copy is by memcpy because the string's buffer need not be aligned for R.
    if (bytes.size() != sizeof(R)) throw Desync("a record of the wrong size in the log");
    R r;
    std::memcpy(&r, bytes.data(), sizeof r);
    return r;
}

template <class R>
std::string bytes_of(const R& r) {
    return {reinterpret_cast<const char*>(&r), sizeof r};
}

std::string hex_of(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * bytes.size());
    for (const char ch : bytes) {
        // Without the unsigned cast a byte of 0x80 or above could be negative and index outside
        // the digits. 0xaf gives b = 175, so 175 >> 4 = 10 is 'a' and 175 & 15 = 15 is 'f'.
        const auto b = static_cast<unsigned char>(ch);
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Takes both cases of letters, though hex_of writes lower case. Any other character throws Desync,
// which leads to a reload and not to a wrong record.
int nibble(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    throw Desync("a record in the log not in hex");
}

std::string bytes_of_hex(std::string_view hex) {
    // Two digits make one byte: "1f" becomes 1 << 4 | 15 = 31. An odd length would leave half a
    // byte, so it is refused first.
    if (hex.size() % 2) throw Desync("a record in the log not in hex");
    std::string out(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    return out;
}

std::int32_t int_at(const void* record, std::size_t offset) {
    std::int32_t v;
    // Reads a field by its offset without knowing the record's type; memcpy avoids any demand on
    // alignment.
    std::memcpy(&v, static_cast<const char*>(record) + offset, sizeof v);
    return v;
}

const Column& column_at(const TableDef& t, std::size_t offset) {
    for (const Column& c : t.columns)
        if (c.offset == offset) return c;
    // A reference whose offset matches no column is a mistake in the program's own definitions. It
    // is therefore no Desync: loading the tables anew would not mend it.
    throw std::logic_error(std::string("no column at that offset of ") + t.name);
}

std::string insert_sql(const TableDef& t) {
    // $1 is the position, then come the columns, then raw. Two columns give $2 and $3, with raw as
    // $4. record_params yields its values in this order and the caller puts the position in front.
    std::string cols = "pos", vals = "$1";
    int n = 1;
    for (const Column& c : t.columns) {
        cols += ", " + quoted(c.name);
        vals += ", $" + std::to_string(++n);
    }
    cols += ", raw";
    vals += ", $" + std::to_string(++n) + "::bytea";
    return "INSERT INTO " + quoted(t.name) + " (" + cols + ") VALUES (" + vals + ") RETURNING id";
}

// The row of an id at a position given the record's columns.
std::string update_sql(const TableDef& t) {
    std::string cols, vals;
    // $1 and $2 are the id and the position, so the columns start at $3. Since the WHERE clause
    // asks for both, a row that has moved or gone returns nothing, which write_step takes as a
    // Desync.
    int n = 2;
    for (const Column& c : t.columns) {
        cols += quoted(c.name) + ", ";
        vals += "$" + std::to_string(++n) + ", ";
    }
    cols += "raw";
    vals += "$" + std::to_string(++n) + "::bytea";
    return "UPDATE " + quoted(t.name) + " SET (" + cols + ") = ROW(" + vals +
           ") WHERE id = $1 AND pos = $2 RETURNING id";
}

std::vector<Param> record_params(const TableDef& t, const std::string& record) {
    std::vector<Param> params;
    params.reserve(t.columns.size() + 1);
    for (std::string& v : typed_values(t, record.data())) params.emplace_back(std::move(v));
    // raw comes last, as insert_sql and update_sql number it, and is NULL unless needs_raw asks
    // for the record's bytes to be kept beside the columns.
    params.push_back(needs_raw(t, record.data()) ? Param(to_bytea_hex(record)) : std::nullopt);
    return params;
}

// A reference's step on a value `v` (an SQL expression) when the record at
// $1 of a table of $2 records is removed: store::follow_position or
// store::follow_number.
std::string follow_sql(const store::Reference& ref, const std::string& v) {
    // A number counts from 1 with 0 for none, a position from 0 with -1 for none. With $1 = 3 and
    // $2 = 10, number 4 becomes 0 and 5 becomes 4, while position 3 becomes -1 and 4 becomes 3.
    // Values that name no record, such as number 11 or position 10, stay as they are.
    if (ref.numbering == store::Numbering::number)
        return "CASE WHEN " + v + " <= 0 OR " + v + " > $2 THEN " + v + " WHEN " + v +
               " = $1 + 1 THEN 0 WHEN " + v + " > $1 + 1 THEN " + v + " - 1 ELSE " + v + " END";
    return "CASE WHEN " + v + " < 0 OR " + v + " >= $2 THEN " + v + " WHEN " + v +
           " = $1 THEN -1 WHEN " + v + " > $1 THEN " + v + " - 1 ELSE " + v + " END";
}

// The values of a reference that change with the removal: those that named
// a record at or after $1.
std::string changing_sql(const store::Reference& ref, const std::string& v) {
    // Leaves the rows that would keep their value out of the UPDATE. With $1 = 3 and $2 = 10 the
    // range is 4 to 10 for numbers and 3 to 9 for positions, the same records in both countings.
    return ref.numbering == store::Numbering::number ? v + " BETWEEN $1 + 1 AND $2"
                                                     : v + " BETWEEN $1 AND $2 - 1";
}

// The holders of a reference follow the removal of the record at $1 of its
// target of $2 records, as store::remove_record makes them follow.
std::string follow_holders_sql(const store::Reference& ref) {
    const TableDef& h = tables()[static_cast<std::size_t>(ref.holder)];
    const std::string col = quoted(column_at(h, ref.offset).name);
    const std::string table = quoted(h.name);
    // A single slot is a plain column; the forms below are for columns that hold an array of
    // slots.
    if (ref.slot_count == 1)
        return "UPDATE " + table + " SET " + col + " = " + follow_sql(ref, col) + " WHERE " +
               changing_sql(ref, col);
    const std::string any = " WHERE EXISTS (SELECT FROM unnest(" + col + ") AS w(v) WHERE " +
                            changing_sql(ref, "w.v") + ")";
    // The slots naming the removed record are taken out, the rest close up in order, and as many
    // empty values are added at the end, so the array keeps its length. Removing position 3 from
    // {5,3,7} gives 4, 6 and then one value of ref.none().
    if (ref.on_removal == store::OnRemoval::drop_slot)
        return "UPDATE " + table + " SET " + col + " = ARRAY(SELECT " + follow_sql(ref, "u.v") +
               " FROM unnest(" + col +
               ") WITH ORDINALITY AS u(v, i) WHERE u.v <> $1 ORDER BY u.i) || array_fill(" +
               std::to_string(ref.none()) + ", ARRAY[(SELECT count(*)::int FROM unnest(" + col +
               ") AS d(v) WHERE d.v = $1)])" + any;
    // Here each slot keeps its place in the array: with positions, removing 3 turns {5,3,7} into
    // {4,-1,6}. The ordinality keeps the slots in order, which unnest by itself does not promise
    // once rows are processed further.
    return "UPDATE " + table + " SET " + col + " = ARRAY(SELECT " + follow_sql(ref, "u.v") +
           " FROM unnest(" + col + ") WITH ORDINALITY AS u(v, i) ORDER BY u.i)" + any;
}

// The rows of a table at the positions in $1 (an int[]) gone: the later
// rows move up.
std::string close_gaps_sql(const TableDef& t) {
    // Each row moves up by the number of gaps before it. With gaps at 2 and 5, the row at 3 goes
    // to 2 and the row at 6 goes to 4. $2 is the first gap, since rows before it keep their place.
    const std::string table = quoted(t.name);
    return "UPDATE " + table + " SET pos = pos - (SELECT count(*) FROM unnest($1::int[]) AS g(p) " +
           "WHERE g.p < " + table + ".pos) WHERE pos > $2";
}

std::string int_array(const std::vector<std::int32_t>& v) {
    // PostgreSQL's text form of an array, "{2,5}", or "{}" for an empty list.
    std::string s = "{";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) s += ",";
        s += std::to_string(v[i]);
    }
    return s + "}";
}

// An SQL array, or with '[' and ']' a JSON one.
std::string id_array(const std::vector<std::int64_t>& v, char open = '{', char close = '}') {
    std::string s(1, open);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) s += ",";
        s += std::to_string(v[i]);
    }
    return s + close;
}

// The numbers of a JSON array of them ("[1, 2, 3]").
std::vector<std::int64_t> numbers_of(std::string_view json) {
    std::vector<std::int64_t> v;
    const char* p = json.data();
    const char* const end = p + json.size();
    while (p < end) {
        // A scan for numbers, not a JSON parser: brackets, commas and spaces are skipped, so "[12,
        // -3]" gives 12 and -3. from_chars returns where the number ended, and the scan goes on
        // from there. A lone minus or a number beyond 64 bits throws.
        if ((*p >= '0' && *p <= '9') || *p == '-') {
            std::int64_t n = 0;
            const auto [next, ec] = std::from_chars(p, end, n);
            if (ec != std::errc()) throw Desync("ids in the log that are no numbers");
            v.push_back(n);
            p = next;
        } else {
            ++p;
        }
    }
    return v;
}

bool known_op(std::string_view op) {
    // The operations apply() can replay. catch_up asks this before it touches a table, so an
    // operation added to write_step and apply must be added here too, or each entry that holds it
    // causes a full reload.
    return op == "append" || op == "edit" || op == "remove" || op == "order" || op == "change" ||
           op == "details" || op == "shift";
}

// Entries that are no change of a desk, whatever their rows hold.
bool whole_shop_operation(std::string_view operation) {
    return operation == "push" || operation == "close-day";
}

std::size_t table_index(std::string_view name) {
    for (std::size_t k = 0; k < tables().size(); ++k)
        if (name == tables()[k].name) return k;
    // As a Desync this makes catch_up load the shop anew instead of failing.
    throw Desync("a table the program does not know in the log");
}

}  // namespace

// Loads nothing: the tables are filled by start or take_snapshot. The connection is kept by
// pointer and must outlive the replica.
Replica::Replica(Connection& c, std::string desk)
    : c_(&c), desk_(std::move(desk)), ids_(tables().size()) {}

void Replica::start() {
    // The server keeps the changes: the store writes no data file.
    store::set_memory_only(true);
    schema_ = c_->shop_schema();
    // Should the load throw, seen_ and stale_ keep their old values, because both are set after
    // it.
    ShopSnapshot s = load_shop(*c_);
    for (std::size_t k = 0; k < s.tables.size(); ++k) ids_[k] = std::move(s.tables[k].ids);
    // One record of details per order, as a load from the files gives; the
    // server gets the missing ones with the next change.
    store::sync_details();
    // The loaded rows already hold the entries up to this one, so catch_up asks for those after
    // it.
    seen_ = s.seq;
    stale_ = false;
    take_shift();
}

// Brings the shift's date from the server into shift_ and the store. A shop without orders may
// have no date, and then the store is told that there is none.
void Replica::take_shift() {
    const char* const read =
        "SELECT to_char(day, 'YYYY-MM-DD'), EXISTS (SELECT FROM zakaz) FROM shift";
    Result r = c_->exec(read);
    if (r.rows() == 1 && r.is_null(0, 0) && r.value(0, 1) == "t") {
        // Orders and no date (a shop from before the shift was kept, or
        // pushed without one): today's is recorded, as a start from the files
        // records it. Under the shop's lock, so that desks starting at once,
        // a first order or a close-day meanwhile leave one date; inside a
        // change the change holds it.
        std::optional<Transaction> tx;
        // start also runs inside change_once, by way of catch_up, where a transaction is open and
        // the lock held. A transaction and the lock are taken here just when the connection is
        // idle.
        if (PQtransactionStatus(c_->raw()) == PQTRANS_IDLE) {
            tx.emplace(*c_);
            lock_shop(*c_);
        }
        // The conditions are tested again under the lock, since another desk may have written a
        // date after the first read. The second read then takes whichever date stands, so the
        // desks agree.
        c_->exec("UPDATE shift SET day = $1::date WHERE day IS NULL AND EXISTS (SELECT FROM zakaz)",
                 {Param(store::date_text(store::today()))});
        r = c_->exec(read);
        if (tx) tx->commit();
    }
    // Cleared first, so that a missing row or a NULL date leaves no shift behind from an earlier
    // load.
    shift_.reset();
    if (r.rows() == 1 && !r.is_null(0, 0)) shift_ = store::parse_date(r.value(0, 0));
    store::set_shift(shift_);
}

// ---- applying elements to the store's tables --------------------------------

void Replica::apply_append(const Element& e) {
    // There is one record of details per order at the same position, and a lone append to either
    // table would break that pairing.
    if (e.table == zakaz_t || e.table == details_t)
        throw std::invalid_argument("an order and its details come with Plan::order");
    auto& ids = ids_[e.table];
    // The new row must land right after the last one, both in ids_ and in the store. A gap or an
    // overlap means that an entry was missed or that rows changed beside the log.
    if (e.pos != static_cast<std::int64_t>(ids.size()) || store_count(e.table) != ids.size())
        throw Desync("a row appended at position " + std::to_string(e.pos) + " of " +
                     std::to_string(ids.size()));
    with_table(e.table, [&](auto& t) {
        using R = typename std::remove_reference_t<decltype(t)>::record_type;
        store::append(t, record_of<R>(e.rec));
    });
    // The store is told which customer's record changed, as after an edit.
    if (e.table == klient_t) store::klient_book_changed(static_cast<std::int32_t>(e.pos));
    // The id follows the record, so an append that throws does not leave ids_ ahead of the store.
    ids.push_back(e.id);
}

void Replica::apply_edit(const Element& e) {
    auto& ids = ids_[e.table];
    // The position alone is not enough: after a removal another row may stand there, and the id
    // tells them apart.
    if (e.pos < 0 || e.pos >= static_cast<std::int64_t>(ids.size()) ||
        ids[static_cast<std::size_t>(e.pos)] != e.id)
        throw Desync("an edited row not where the log says");
    with_table(e.table, [&](auto& t) {
        using R = typename std::remove_reference_t<decltype(t)>::record_type;
        // Decoded before edit_record is called, so a record of the wrong size throws while the
        // table is still untouched.
        const R r = record_of<R>(e.rec);
        t.edit_record(static_cast<std::size_t>(e.pos)) = r;
    });
    if (e.table == klient_t) store::klient_book_changed(static_cast<std::int32_t>(e.pos));
}

std::vector<std::vector<std::int32_t>> Replica::going_with(std::size_t table,
                                                           std::int32_t k) const {
    // Finds, for each table, the positions that vanish with record k. It reads the tables as they
    // stand, so it must run before store::remove_record. It goes one level deep: records that
    // refer to one of the holders found here are not followed.
    std::vector<std::vector<std::int32_t>> gone(tables().size());
    gone[table].push_back(k);
    for (const store::OnePer& one : store::one_per_tables) {
        const auto h = static_cast<std::size_t>(one.holder);
        // A table with one record per record of this one loses its record at the same position k,
        // if it has that many yet.
        if (static_cast<std::size_t>(one.of) == table &&
            static_cast<std::size_t>(k) < store_count(h))
            gone[h].push_back(k);
    }
    for (const store::Reference& ref : store::reference_graph) {
        if (static_cast<std::size_t>(ref.target) != table ||
            ref.on_removal != store::OnRemoval::remove_holder)
            continue;
        const auto h = static_cast<std::size_t>(ref.holder);
        with_table(h, [&](const auto& t) {
            // The scan runs upward, so the positions come out ascending, as drop_ids,
            // close_gaps_sql's first gap and the deletion in write_remove need them.
            for (std::size_t i = 0; i < t.count(); ++i)
                if (int_at(&t[i], ref.offset) == k) gone[h].push_back(static_cast<std::int32_t>(i));
        });
    }
    return gone;
}

namespace {
// Drops the ids at the positions (ascending), keeping the others in order.
void drop_ids(std::vector<std::int64_t>& ids, const std::vector<std::int32_t>& positions) {
    // Also guards front() below, which needs at least one position.
    if (positions.empty()) return;
    // Compacts in place from the first gap on, as the ids before it do not move. Ids {10,11,12,13}
    // with positions {1,3}: 12 is copied to place 1, 11 and 13 are passed over, and the size
    // becomes 2, leaving {10,12}. A position out of order or given twice would stop later ones
    // from matching.
    std::size_t out = static_cast<std::size_t>(positions.front()), next = 0;
    for (std::size_t in = out; in < ids.size(); ++in) {
        if (next < positions.size() && static_cast<std::size_t>(positions[next]) == in) {
            ++next;
            continue;
        }
        ids[out++] = ids[in];
    }
    ids.resize(out);
}
}  // namespace

void Replica::apply_remove(const Element& e) {
    if (e.table == details_t)
        throw std::invalid_argument("the details of an order go with the order");
    auto& ids = ids_[e.table];
    if (e.pos < 0 || e.pos >= static_cast<std::int64_t>(ids.size()) ||
        ids[static_cast<std::size_t>(e.pos)] != e.id || store_count(e.table) != ids.size())
        throw Desync("a removed row not where the log says");
    const auto k = static_cast<std::int32_t>(e.pos);
    // Worked out while the positions are still the old ones; after the removal the later records
    // have moved and k names another.
    const auto gone = going_with(e.table, k);
    // Each table that loses a row is checked before the store is touched, so a mismatch is found
    // while store and ids_ are still whole.
    for (std::size_t t = 0; t < gone.size(); ++t)
        if (!gone[t].empty() && ids_[t].size() != store_count(t))
            throw Desync("rows removed with a row not where the log says");
    // The store removes the dependent records itself; the loop after it takes the same positions
    // out of ids_.
    store::remove_record(static_cast<TableId>(e.table), k);
    for (std::size_t t = 0; t < gone.size(); ++t) drop_ids(ids_[t], gone[t]);
}

// Gathers an order's elements, checks them all against the tables, and then appends the order in
// one call. The element order among lines, details, customer and order does not matter, except
// that the lines must follow one another.
void Replica::apply_order(const Element* first, std::size_t count) {
    std::vector<store::zakaz_tovar> lines;
    std::vector<std::int64_t> line_ids;
    store::dostavka details = store::no_details();
    std::int64_t details_id = 0, order_id = 0, customer_id = 0;
    store::CustomerChange customer;
    store::zakaz order{};
    bool has_order = false, has_details = false;
    const std::size_t lines_before = ids_[line_t].size(), orders_before = ids_[zakaz_t].size();
    for (std::size_t i = 0; i < count; ++i) {
        const Element& e = first[i];
        if (e.table == line_t) {
            // The lines must fill the places right after the present ones: with 40 lines held, the
            // first is expected at 40 and the second at 41.
            if (e.pos != static_cast<std::int64_t>(lines_before + lines.size()))
                throw Desync("an order's line not where the log says");
            lines.push_back(record_of<store::zakaz_tovar>(e.rec));
            line_ids.push_back(e.id);
        } else if (e.table == details_t && e.pos == static_cast<std::int64_t>(orders_before)) {
            details = record_of<store::dostavka>(e.rec);
            details_id = e.id;
            has_details = true;
        } else if (e.table == klient_t) {
            customer.position = static_cast<std::int32_t>(e.pos);
            customer.record = record_of<store::klient>(e.rec);
            customer_id = e.id;
        } else if (e.table == zakaz_t && e.pos == static_cast<std::int64_t>(orders_before)) {
            order = record_of<store::zakaz>(e.rec);
            order_id = e.id;
            has_order = true;
        } else {
            throw Desync("an order's part not where the log says");
        }
    }
    const std::size_t customers = ids_[klient_t].size();
    // A customer at the position just past the last is a new one. One at a lower position is an
    // existing record, and its id must match the one held here.
    const bool new_customer = customer.position == static_cast<std::int32_t>(customers);
    // Every table the order touches must have as many records as ids_ says, and the order and its
    // details must both be there, since they share one position.
    if (!has_order || !has_details || ids_[details_t].size() != orders_before ||
        store::zakaz_count() != orders_before || store::zakaz_tovar_count() != lines_before ||
        store::klient_count() != customers ||
        (customer.position >= 0 && !new_customer &&
         (customer.position > static_cast<std::int32_t>(customers) ||
          ids_[klient_t][static_cast<std::size_t>(customer.position)] != customer_id)))
        throw Desync("an order not where the log says");
    // The first call that changes anything; the checks above have passed, so a Desync thrown by
    // them leaves the tables as they were.
    store::append_order(order, lines, details, customer);
    ids_[line_t].insert(ids_[line_t].end(), line_ids.begin(), line_ids.end());
    ids_[details_t].push_back(details_id);
    if (new_customer) ids_[klient_t].push_back(customer_id);
    ids_[zakaz_t].push_back(order_id);
}

// Replays the change of one order: its record, lines, details and perhaps its customer. Log
// entries give the lines' positions but not the moves that follow when lines are dropped, so those
// are derived here from what the store does.
void Replica::apply_change(const Element* first, std::size_t count) {
    // The order's own element must come first, as write_step writes it, because the other parts
    // are checked against its position.
    if (count == 0 || first[0].table != zakaz_t) throw Desync("a change without its order");
    const std::int64_t k = first[0].pos;
    if (k < 0 || k >= static_cast<std::int64_t>(ids_[zakaz_t].size()) ||
        ids_[zakaz_t][static_cast<std::size_t>(k)] != first[0].id ||
        store::zakaz_count() != ids_[zakaz_t].size() ||
        store::zakaz_tovar_count() != ids_[line_t].size() ||
        ids_[details_t].size() != ids_[zakaz_t].size() ||
        store::klient_count() != ids_[klient_t].size())
        throw Desync("a changed order not where the log says");
    const auto order = record_of<store::zakaz>(first[0].rec);
    std::vector<store::zakaz_tovar> lines;
    std::vector<const Element*> line_elements;
    // Starts from the present details, so an entry without an element for them leaves them
    // unchanged.
    store::dostavka details = store::details_of(static_cast<std::int32_t>(k));
    store::CustomerChange customer;
    std::int64_t customer_id = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const Element& e = first[i];
        if (e.table == line_t) {
            lines.push_back(record_of<store::zakaz_tovar>(e.rec));
            // The elements are kept beside the decoded lines because their positions and ids are
            // checked once the old places are known.
            line_elements.push_back(&e);
        } else if (e.table == details_t && e.pos == k &&
                   ids_[details_t][static_cast<std::size_t>(k)] == e.id) {
            details = record_of<store::dostavka>(e.rec);
        } else if (e.table == klient_t) {
            customer.position = static_cast<std::int32_t>(e.pos);
            customer.record = record_of<store::klient>(e.rec);
            customer_id = e.id;
        } else {
            throw Desync("a changed order's part not where the log says");
        }
    }
    // The places of the order's old lines, as store::change_order finds them.
    std::vector<std::int32_t> slots;
    const auto& rows = store::zakaz_tovars;
    for (std::size_t i = 0; i < rows.count(); ++i)
        if (rows[i].zakaz == k) slots.push_back(static_cast<std::int32_t>(i));
    // New lines first reuse the order's old places, and further ones go to the end. With old
    // places {4,7,9} in a table of 20 lines, four new lines belong at 4, 7, 9 and 20; two new
    // lines take 4 and 7 and leave 9 free.
    const std::size_t kept = std::min(slots.size(), lines.size());
    const std::size_t lines_before = rows.count();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::int64_t at =
            i < kept ? slots[i] : static_cast<std::int64_t>(lines_before + i - kept);
        // A reused place must also hold the id the log names. For a line at the end the id is new,
        // so there is nothing to compare.
        if (line_elements[i]->pos != at ||
            (i < kept && ids_[line_t][static_cast<std::size_t>(at)] != line_elements[i]->id))
            throw Desync("a changed order's line not where the log says");
    }
    const std::size_t customers = ids_[klient_t].size();
    const bool new_customer = customer.position == static_cast<std::int32_t>(customers);
    if (customer.position >= 0 && !new_customer &&
        (customer.position > static_cast<std::int32_t>(customers) ||
         ids_[klient_t][static_cast<std::size_t>(customer.position)] != customer_id))
        throw Desync("a changed order's customer not where the log says");
    // change_order reports here which lines it moved to fill freed places; ids_ has to repeat
    // exactly those moves.
    std::vector<store::LineMove> moves;
    store::change_order(static_cast<std::int32_t>(k), order, lines, details, customer, &moves);
    auto& line_ids = ids_[line_t];
    if (lines.size() < slots.size()) {
        // The rows of the places the order no longer needs go; the lines
        // that fill them move as the store moved them, ids and all.
        std::vector<std::int64_t> freed;
        // The freed ids are saved before the moves below write other ids over them.
        for (std::size_t i = kept; i < slots.size(); ++i)
            freed.push_back(line_ids[static_cast<std::size_t>(slots[i])]);
        std::vector<std::size_t> landed;
        // Replayed in the store's order, because a move reads whatever id stands at its source by
        // then.
        for (const store::LineMove& m : moves) {
            line_ids[m.to] = line_ids[m.from];
            landed.push_back(m.to);
        }
        line_ids.resize(store::zakaz_tovar_count());
        last_change_.freed = std::move(freed);
        last_change_.moved.clear();
        // A place may be listed more than once, so duplicates go. The ids are read after the last
        // move and the cut, so each place is paired with the line that finally stands there;
        // places past the new end are dropped.
        std::sort(landed.begin(), landed.end());
        landed.erase(std::unique(landed.begin(), landed.end()), landed.end());
        for (const std::size_t p : landed)
            if (p < line_ids.size()) last_change_.moved.emplace_back(line_ids[p], p);
    } else {
        for (std::size_t i = kept; i < lines.size(); ++i) line_ids.push_back(line_elements[i]->id);
        // Emptied so that write_step does not repeat the deletions and moves of an earlier change.
        last_change_ = {};
    }
    if (new_customer) ids_[klient_t].push_back(customer_id);
}

// Handles two forms of element. With ids, rows were made from pos on and the ids are added;
// without ids, the rows from pos on were deleted. With 5 ids held, an element at 5 with three ids
// brings them to 8.
void Replica::apply_details(const Element& e) {
    auto& ids = ids_[details_t];
    // Gives the store its details records first, so that dostavka_count below is the upper limit
    // for the new ids.
    store::sync_details();
    if (!e.ids.empty()) {
        if (e.pos != static_cast<std::int64_t>(ids.size()) ||
            e.pos + static_cast<std::int64_t>(e.ids.size()) >
                static_cast<std::int64_t>(store::dostavka_count()))
            throw Desync("details not where the log says");
        ids.insert(ids.end(), e.ids.begin(), e.ids.end());
    } else {
        // pos may not exceed the present size, so the resize can cut but not pad the list with
        // zeros.
        if (e.pos < 0 || e.pos > static_cast<std::int64_t>(ids.size()))
            throw Desync("details not where the log says");
        ids.resize(static_cast<std::size_t>(e.pos));
    }
}

void Replica::apply_shift(const Element& e) {
    const std::optional<store::CivilDate> day = store::parse_date(e.day);
    // Tested before shift_ is assigned, so a date that cannot be read leaves the old shift in
    // place.
    if (!day) throw Desync("a shift in the log without its day");
    shift_ = day;
    store::set_shift(shift_);
}

// Applies one step of an entry; count must be at least 1, because the first element decides. The
// rows of an order or a change depend on one another and are taken as a group, while other
// operations are applied element by element.
void Replica::apply(const Element* first, std::size_t count) {
    const std::string& op = first->op;
    if (op == "order") return apply_order(first, count);
    if (op == "change") return apply_change(first, count);
    for (std::size_t i = 0; i < count; ++i) {
        const Element& e = first[i];
        if (e.op == "append") {
            apply_append(e);
        } else if (e.op == "edit") {
            apply_edit(e);
        } else if (e.op == "remove") {
            apply_remove(e);
        } else if (e.op == "details") {
            apply_details(e);
        } else if (e.op == "shift") {
            apply_shift(e);
        } else {
            throw Desync("an element the program does not know in the log");
        }
    }
}

// ---- catching up ------------------------------------------------------------

Result Replica::entries_after(std::int64_t seq) {
    // One row per element, in entry order and then in the elements' own order. The LEFT JOIN keeps
    // an entry whose rows hold no objects as a single row with NULLs, so catch_up still sees it
    // and reloads. The CASE keeps other JSON shapes away from jsonb_to_recordset. catch_up reads
    // the columns by number, so their order counts.
    return c_->exec(
        "SELECT l.seq, l.operation, jsonb_typeof(l.rows->0) = 'object', x.step, x.op, "
        "x.\"table\", x.pos, x.id, x.rec, x.ids, x.day FROM log l LEFT JOIN LATERAL ROWS FROM "
        "(jsonb_to_recordset(CASE WHEN jsonb_typeof(l.rows->0) = 'object' THEN l.rows END) "
        "AS (step integer, op text, \"table\" text, pos bigint, id bigint, rec text, ids jsonb, "
        "day text)) WITH ORDINALITY AS x(step, op, \"table\", pos, id, rec, ids, day, ord) ON true "
        "WHERE l.seq > $1 ORDER BY l.seq, x.ord",
        {Param(std::to_string(seq))});
}

void Replica::prefetch_entries(std::int64_t after) {
    // Fetches ahead without applying. The starting seq is kept beside the result, because catch_up
    // may use it just as long as seen_ is still that number.
    prefetched_ = entries_after(after);
    prefetched_after_ = after;
}

// Brings the tables up to the newest entry and returns how many entries that took. change_once
// calls it under the shop's lock, so no other change can slip in between it and the action.
int Replica::catch_up() {
    if (stale_) {
        prefetched_.reset();
        // start moves seen_, so the old value is kept to count the entries the reload passed over.
        const std::int64_t before = seen_;
        start();
        return static_cast<int>(
            c_->exec("SELECT count(*) FROM log WHERE seq > $1 AND seq <= $2",
                     {Param(std::to_string(before)), Param(std::to_string(seen_))})
                .number(0, 0));
    }
    // Taken out whether it fits or not, so a prefetched result serves at most once.
    std::optional<Result> fetched = std::exchange(prefetched_, std::nullopt);
    const Result r = fetched && prefetched_after_ == seen_ ? *fetched : entries_after(seen_);
    if (r.rows() == 0) return 0;
    int entries = 0;
    bool whole = false;
    std::int64_t last = 0;
    // A first pass that applies nothing: it counts the entries and looks for any that cannot be
    // replayed. One such entry is enough to load the shop anew, as the later ones build on it.
    for (int i = 0; i < r.rows(); ++i) {
        const std::int64_t seq = r.number(i, 0);
        // The rows are sorted by seq, so each new number begins another entry.
        if (seq != last) ++entries;
        last = seq;
        if (whole_shop_operation(r.value(i, 1)) || r.value(i, 2) != "t" || r.is_null(i, 4) ||
            !known_op(r.value(i, 4)))
            whole = true;
    }
    if (whole) {
        start();
        return entries;
    }
    // Everything is decoded before the first element is applied, so bad hex or an unknown table
    // name is found while the tables are still untouched.
    std::vector<Element> elements(static_cast<std::size_t>(r.rows()));
    std::vector<std::int64_t> seqs(elements.size());
    try {
        for (int i = 0; i < r.rows(); ++i) {
            Element& e = elements[static_cast<std::size_t>(i)];
            seqs[static_cast<std::size_t>(i)] = r.number(i, 0);
            e.step = r.is_null(i, 3) ? 0 : static_cast<int>(r.number(i, 3));
            e.op = r.value(i, 4);
            e.table = table_index(r.value(i, 5));
            e.pos = r.is_null(i, 6) ? -1 : r.number(i, 6);
            e.id = r.is_null(i, 7) ? 0 : r.number(i, 7);
            if (!r.is_null(i, 8)) e.rec = bytes_of_hex(r.value(i, 8));
            if (!r.is_null(i, 9)) e.ids = numbers_of(r.value(i, 9));
            if (!r.is_null(i, 10)) e.day = r.value(i, 10);
        }
        for (std::size_t i = 0; i < elements.size();) {
            std::size_t j = i + 1;
            // Collects the neighbours with the same entry and step. An entry with one element of
            // step 1 and four of step 2 makes two calls, with counts 1 and 4.
            while (j < elements.size() && seqs[j] == seqs[i] &&
                   elements[j].step == elements[i].step)
                ++j;
            apply(&elements[i], j - i);
            // Set after each group, even when the entry has more of them. A failure in between
            // does not leave this number in use, since the handlers below reload or set stale_.
            seen_ = seqs[i];
            i = j;
        }
    } catch (const Desync&) {
        // The tables went their own way (a change made beside the log, or
        // an entry this program reads otherwise): the server's rows count.
        start();
        return entries;
    } catch (...) {
        stale_ = true;  // part of an entry applied
        throw;
    }
    seen_ = last;
    return entries;
}

// ---- a change -----------------------------------------------------------------

void Replica::write_details(std::vector<Element>& out) {
    auto& ids = ids_[details_t];
    const std::size_t orders = ids_[zakaz_t].size();
    if (ids.size() == orders) return;
    const TableDef& t = tables()[details_t];
    if (ids.size() > orders) {
        // More rows than orders: those past the last order go. The element carries no ids, which
        // apply_details reads as a cut at pos.
        c_->exec("DELETE FROM dostavka WHERE pos >= $1", {Param(std::to_string(orders))});
        Element e;
        e.op = "details";
        e.table = details_t;
        e.pos = static_cast<std::int64_t>(orders);
        apply_details(e);
        out.push_back(std::move(e));
        return;
    }
    // The orders without details on the server have none in memory either
    // (store::sync_details): one statement makes all their rows.
    store::sync_details();
    // The rows made below hold empty details, so any real details in memory at these positions
    // would be lost on the server. That case ends in a Desync.
    for (std::size_t p = ids.size(); p < orders; ++p)
        if (store::details_say_something(store::details_of(static_cast<std::int32_t>(p))))
            throw Desync("details in memory that the server lacks");
    const std::string none = bytes_of(store::no_details());
    std::string sql = "INSERT INTO dostavka (pos";
    std::string values = "SELECT g";
    // $1 and $2 are the first and last position, so the columns start at $3. With 5 ids and 8
    // orders the range is 5 to 7, three rows.
    int n = 2;
    for (const Column& col : t.columns) {
        sql += ", " + quoted(col.name);
        values += ", $" + std::to_string(++n);
    }
    sql += ", raw) " + values + ", $" + std::to_string(++n) +
           "::bytea FROM generate_series($1::integer, $2::integer) AS g ORDER BY g "
           "RETURNING pos, id";
    std::vector<Param> params = record_params(t, none);
    params.insert(params.begin(),
                  {Param(std::to_string(ids.size())), Param(std::to_string(orders - 1))});
    const Result r = c_->exec(sql.c_str(), params);
    std::vector<std::pair<std::int64_t, std::int64_t>> made;
    made.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) made.emplace_back(r.number(i, 0), r.number(i, 1));
    // The order of RETURNING rows is not promised, so they are sorted by position; the element
    // lists its ids from pos upward.
    std::sort(made.begin(), made.end());
    Element e;
    e.op = "details";
    e.table = details_t;
    e.pos = static_cast<std::int64_t>(ids.size());
    for (const auto& [pos, id] : made) e.ids.push_back(id);
    if (e.ids.size() != orders - ids.size()) throw Desync("details not made");
    apply_details(e);
    out.push_back(std::move(e));
}

// Removes a record on the server and then in memory. One element is logged for the record itself;
// a desk that replays it finds the dependent rows through its own going_with.
void Replica::write_remove(std::size_t table, std::int32_t k, std::vector<Element>& out) {
    if (table == details_t)
        throw std::invalid_argument("the details of an order go with the order");
    if (k < 0 || static_cast<std::size_t>(k) >= ids_[table].size())
        throw std::invalid_argument("a removal of a record that is not there");
    // The count before the removal, which the follow statements need as $2 to tell references to
    // real records from other values.
    const auto old_count = static_cast<std::int64_t>(ids_[table].size());
    const auto gone = going_with(table, k);
    const std::vector<Param> at = {Param(std::to_string(k)), Param(std::to_string(old_count))};
    // The row and those that go with it; the later rows move up.
    for (std::size_t t = 0; t < gone.size(); ++t) {
        if (gone[t].empty()) continue;
        const TableDef& def = tables()[t];
        std::vector<std::int64_t> going;
        for (const std::int32_t p : gone[t]) {
            // The store holds a record for which no server row is known here, so there is no id to
            // delete by.
            if (static_cast<std::size_t>(p) >= ids_[t].size())
                throw Desync("rows not where the log says");
            going.push_back(ids_[t][static_cast<std::size_t>(p)]);
        }
        // Deletes by id and counts the result: fewer deletions than ids mean that some rows had
        // already gone beside the log.
        const std::string del = "WITH d AS (DELETE FROM " + quoted(def.name) +
                                " WHERE id = ANY($1::bigint[]) RETURNING 1) SELECT count(*) FROM d";
        if (c_->exec(del.c_str(), {Param(id_array(going))}).number(0, 0) !=
            static_cast<std::int64_t>(going.size()))
            throw Desync("rows removed beside the log");
        // Runs after the deletion, so the rows that move up find their new places empty.
        c_->exec(close_gaps_sql(def).c_str(),
                 {Param(int_array(gone[t])), Param(std::to_string(gone[t].front()))});
    }
    // References that remove their holder are followed too: the holders of record k are gone by
    // now, but those that name later records must still drop by one.
    for (const store::Reference& ref : store::reference_graph) {
        if (static_cast<std::size_t>(ref.target) != table) continue;
        c_->exec(follow_holders_sql(ref).c_str(), at);
    }
    Element e;
    e.op = "remove";
    e.table = table;
    e.pos = k;
    // Read before apply_remove takes the id out of the list.
    e.id = ids_[table][static_cast<std::size_t>(k)];
    apply_remove(e);
    out.push_back(std::move(e));
}

// Writes one step's rows to the server, then passes the resulting elements to the apply functions
// used for other desks' entries. Memory thus changes by the same code on each desk, and its checks
// cover this desk's own changes as well.
void Replica::write_step(const Plan::Step& step, std::vector<Element>& out) {
    using StepKind = Plan::Step::Kind;
    const auto table = static_cast<std::size_t>(step.table);
    // Writes one record's row: appended at `pos`, or over the row of `id`
    // at `pos`.
    const auto write = [&](const char* op, std::size_t t, std::int64_t pos, std::int64_t id,
                           std::string rec) {
        const TableDef& def = tables()[t];
        // Checked before the columns are read from the bytes, as record_params is given a bare
        // pointer without a length.
        if (rec.size() != def.record_size)
            throw std::invalid_argument(std::string("a record of ") + def.name + " of " +
                                        std::to_string(rec.size()) + " bytes");
        std::vector<Param> params = record_params(def, rec);
        Element e;
        e.op = op;
        e.table = t;
        e.pos = pos;
        // An id of 0 asks for a new row, whose id the server returns. Any other id writes over
        // that row, provided that it still stands at pos.
        if (id == 0) {
            params.insert(params.begin(), Param(std::to_string(pos)));
            const Result r = c_->exec(insert_sql(def).c_str(), params);
            e.id = r.number(0, 0);
        } else {
            params.insert(params.begin(), {Param(std::to_string(id)), Param(std::to_string(pos))});
            const Result r = c_->exec(update_sql(def).c_str(), params);
            if (r.rows() != 1) throw Desync("a row not where the log says");
            e.id = id;
        }
        e.rec = std::move(rec);
        out.push_back(std::move(e));
    };
    const auto id_at = [&](std::size_t t, std::int64_t pos) {
        // A position that does not exist is a mistake in the plan, not a difference from the
        // server, so it is no Desync and the action is not tried again.
        if (pos < 0 || pos >= static_cast<std::int64_t>(ids_[t].size()))
            throw std::invalid_argument(std::string("no record at position ") +
                                        std::to_string(pos) + " of " + tables()[t].name);
        return ids_[t][static_cast<std::size_t>(pos)];
    };
    // A customer's change: appended as the next customer, or written over
    // an existing one; any other position changes nothing (as in the store).
    const auto write_customer = [&](const char* op, const store::CustomerChange& c) {
        const std::size_t customers = ids_[klient_t].size();
        if (c.position < 0 || static_cast<std::size_t>(c.position) > customers) return;
        write(op, klient_t, c.position,
              static_cast<std::size_t>(c.position) == customers ? 0 : id_at(klient_t, c.position),
              bytes_of(c.record));
    };
    // An index and not a pointer, because out may reallocate while rows are added.
    const std::size_t first = out.size();
    switch (step.kind) {
        case StepKind::append:
            if (table == zakaz_t || table == details_t)
                throw std::invalid_argument("an order and its details come with Plan::order");
            write("append", table, static_cast<std::int64_t>(ids_[table].size()), 0, step.record);
            apply_append(out.back());
            return;
        case StepKind::edit:
            write("edit", table, step.position, id_at(table, step.position), step.record);
            apply_edit(out.back());
            return;
        case StepKind::remove:
            write_remove(table, step.position, out);
            return;
        case StepKind::order: {
            // ids_ does not change until apply_order runs, so these sizes hold for the whole step
            // and line i goes to lines + i.
            const std::size_t lines = ids_[line_t].size(), orders = ids_[zakaz_t].size();
            for (std::size_t i = 0; i < step.lines.size(); ++i)
                write("order", line_t, static_cast<std::int64_t>(lines + i), 0,
                      bytes_of(step.lines[i]));
            write("order", details_t, static_cast<std::int64_t>(orders), 0, bytes_of(step.details));
            write_customer("order", step.customer);
            write("order", zakaz_t, static_cast<std::int64_t>(orders), 0, bytes_of(step.order));
            apply_order(&out[first], out.size() - first);
            return;
        }
        case StepKind::change: {
            const std::int32_t k = step.position;
            // Written first, because apply_change expects the order at the head of its group.
            write("change", zakaz_t, k, id_at(zakaz_t, k), bytes_of(step.order));
            std::vector<std::int32_t> slots;
            const auto& rows = store::zakaz_tovars;
            for (std::size_t i = 0; i < rows.count(); ++i)
                if (rows[i].zakaz == k) slots.push_back(static_cast<std::int32_t>(i));
            // The same rule for places as in apply_change, which checks each line against it; the
            // two must be changed together. Reused places update the row they hold and the rest
            // become new rows at the end.
            const std::size_t kept = std::min(slots.size(), step.lines.size());
            const std::size_t lines_before = ids_[line_t].size();
            for (std::size_t i = 0; i < step.lines.size(); ++i) {
                const bool in_place = i < kept;
                const std::int64_t at =
                    in_place ? slots[i] : static_cast<std::int64_t>(lines_before + i - kept);
                write("change", line_t, at, in_place ? id_at(line_t, at) : 0,
                      bytes_of(step.lines[i]));
            }
            write("change", details_t, k, id_at(details_t, k), bytes_of(step.details));
            write_customer("change", step.customer);
            // Besides updating memory, this fills last_change_, from which the statements below
            // are made. It has to come before them.
            apply_change(&out[first], out.size() - first);
            // The rows follow the lines as the store moved them: the freed
            // ones go, the moved ones take their new places in one
            // statement (the places are unique only at its end).
            if (!last_change_.freed.empty()) {
                c_->exec("DELETE FROM zakaz_tovar WHERE id = ANY($1::bigint[])",
                         {Param(id_array(last_change_.freed))});
            }
            if (!last_change_.moved.empty()) {
                std::vector<std::int64_t> moved_ids;
                std::vector<std::int32_t> places;
                for (const auto& [id, p] : last_change_.moved) {
                    moved_ids.push_back(id);
                    places.push_back(static_cast<std::int32_t>(p));
                }
                const Result r = c_->exec(
                    "WITH u AS (UPDATE zakaz_tovar SET pos = v.pos FROM unnest($1::bigint[], "
                    "$2::integer[]) AS v(id, pos) WHERE zakaz_tovar.id = v.id RETURNING 1) "
                    "SELECT count(*) FROM u",
                    {Param(id_array(moved_ids)), Param(int_array(places))});
                // A smaller count means that a row to be moved was missing on the server.
                if (r.number(0, 0) != static_cast<std::int64_t>(moved_ids.size()))
                    throw Desync("lines moved beside the log");
            }
            return;
        }
    }
}

namespace {

// A token no other change of any desk has: random bits, the process and a
// count.
std::string new_token() {
    // Seeded once per process. The process number is also part of the text, and the count rises
    // with each call, so two tokens of one process differ whatever the random bits are.
    static std::mt19937_64 bits = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(),
                           static_cast<unsigned>(::getpid())};
        return std::mt19937_64(seed);
    }();
    static std::uint64_t count = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%016llx%016llx-%d-%llu",
                  static_cast<unsigned long long>(bits()), static_cast<unsigned long long>(bits()),
                  static_cast<int>(::getpid()), static_cast<unsigned long long>(++count));
    return text;
}

}  // namespace

// Tells, after an Unknown, whether the change reached the log, by looking for its token. If the
// query itself throws, pending_seq_ is kept and the question can be asked again. If the change was
// not taken, stale_ stays set and the next use loads the tables anew.
bool Replica::resolve(const std::string& token) {
    const Result r = c_->exec("SELECT seq FROM log WHERE token = $1", {Param(token)});
    const bool taken = r.rows() != 0;
    // The tables hold the change already, on top of the entries before it,
    // which were all there were while the lock was held.
    if (taken && stale_ && r.number(0, 0) == pending_seq_) {
        seen_ = pending_seq_;
        stale_ = false;
    }
    pending_seq_ = 0;
    return taken;
}

// Runs an action as one logged change, with one more try on freshly loaded tables. The action may
// therefore be called twice and should have no effect outside the plan it is given.
Replica::Outcome Replica::change(const std::string& operation,
                                 const std::function<void(Plan&)>& act) {
    if (stale_) start();
    // One token serves both tries, since the second runs after the first has failed without
    // committing.
    const std::string token = new_token();
    try {
        try {
            return change_once(operation, act, token);
        } catch (const Error& e) {
            // A position already taken: rows were written beside the log (by
            // another tool), so the log no longer tells this desk the tables.
            // It reads them anew and works the action out once more on them.
            if (e.sqlstate() != "23505") throw;
        } catch (const Desync&) {
        }
        // The first try's transaction has gone out of scope here, so the reload sees the server
        // without it. A failure of the second try is not retried.
        start();
        return change_once(operation, act, token);
    } catch (const Unknown&) {
        throw;  // the tables hold the change, which may be on the server
    } catch (...) {
        // Nothing of the change is on the server: the tables are made what
        // the server holds again, where it can still be reached.
        if (stale_ && !c_->lost()) {
            try {
                // An Error from the reload is dropped so that the caller gets the first failure.
                // stale_ is then still set, and the next change or catch_up tries the load again.
                start();
            } catch (const Error&) {
            }
        }
        throw;
    }
}

Replica::Outcome Replica::change_once(const std::string& operation,
                                      const std::function<void(Plan&)>& act,
                                      const std::string& token) {
    // The order matters: the lock lasts as long as the transaction, so the transaction comes
    // first, and catching up under the lock gives the action the newest positions, which stay
    // valid until the commit.
    Transaction tx(*c_);
    lock_shop(*c_);
    catch_up();
    // The first order into empty order tables begins the shift today: the
    // action counts its clock from it, and the server records it with the
    // order. Any other outcome leaves the server's shift.
    const bool first_order = ids_[zakaz_t].empty();
    if (first_order) store::begin_shift();
    struct ShiftKept {
        // A reference, so the value put back is the one shift_ has when the scope is left.
        const std::optional<store::CivilDate>& server;
        bool armed;
        // Covers a refusal, an empty plan and an exception from the action: in each the store goes
        // back to the server's shift.
        ~ShiftKept() {
            if (armed) store::set_shift(server);
        }
    } kept{shift_, first_order};
    Plan plan;
    act(plan);
    // Nothing has been written to the tables yet, so they stay valid and the outcome carries no
    // entry number.
    if (plan.refused()) return {false, plan.refusal(), 0, 0};
    if (plan.steps().empty()) return {true, {}, 0, 0};

    // From here on the store's tables take each step as the server does;
    // should the change not be committed, they are loaded anew.
    stale_ = true;
    const bool begins = first_order && std::any_of(plan.steps().begin(), plan.steps().end(),
                                                   [](const Plan::Step& s) {
                                                       return s.kind == Plan::Step::Kind::order;
                                                   });
    // A failure from here on loads the shop anew, its shift with it.
    kept.armed = false;
    // The plan has steps but no order, so the shift begun for the action is taken back by hand,
    // the guard being disarmed.
    if (first_order && !begins) store::set_shift(shift_);
    std::vector<Element> elements;
    // Comes before the plan's steps, which rely on one details row for each order.
    write_details(elements);
    if (begins) {
        Element e;
        e.op = "shift";
        // The element must name some table, because table_index refuses an unknown name on replay;
        // apply_shift itself does not look at it.
        e.table = zakaz_t;
        e.pos = 0;
        e.day = store::date_text(store::shift_date());
        c_->exec("UPDATE shift SET day = $1::date", {Param(e.day)});
        apply_shift(e);
        elements.push_back(std::move(e));
    }
    // The details' and the shift's elements are step 0, the plan's steps
    // 1, 2, ...
    int step = 0;
    for (const Plan::Step& s : plan.steps()) {
        const std::size_t first = elements.size();
        write_step(s, elements);
        ++step;
        // Elements written by one plan step share its number. A plan with an append and then an
        // order of two lines gives one element of step 1, then two lines, the details, perhaps a
        // customer and the order as step 2.
        for (std::size_t i = first; i < elements.size(); ++i) elements[i].step = step;
    }

    // One bit per table, bit k for tables()[k], returned to the caller and used for the names in
    // the notification.
    unsigned changed = 0;
    std::string rows = "[";
    for (const Element& e : elements) {
        changed |= 1u << e.table;
        // A removal logs one element but can change other tables too: those with one record per
        // record of it and those that refer to it. Their bits are set whether or not a row there
        // really changed.
        if (e.op == "remove") {
            for (const store::OnePer& one : store::one_per_tables)
                if (static_cast<std::size_t>(one.of) == e.table)
                    changed |= 1u << static_cast<unsigned>(one.holder);
            for (const store::Reference& ref : store::reference_graph)
                if (static_cast<std::size_t>(ref.target) == e.table)
                    changed |= 1u << static_cast<unsigned>(ref.holder);
        }
        if (rows.size() > 1) rows += ", ";
        // Built by hand without escaping, as the values are numbers, fixed names, hex digits and a
        // date. Parts that are zero or empty are left out, and catch_up gives them the same
        // defaults when it reads them.
        rows += "{\"step\": " + std::to_string(e.step) + ", \"op\": \"" + e.op +
                "\", \"table\": \"" + tables()[e.table].name +
                "\", \"pos\": " + std::to_string(e.pos);
        if (e.id) rows += ", \"id\": " + std::to_string(e.id);
        if (!e.ids.empty()) rows += ", \"ids\": " + id_array(e.ids, '[', ']');
        if (!e.rec.empty()) rows += ", \"rec\": \"" + hex_of(e.rec) + "\"";
        if (!e.day.empty()) rows += ", \"day\": \"" + e.day + "\"";
        rows += "}";
    }
    rows += "]";
    const Result entry = c_->exec(
        "INSERT INTO log (desk, operation, rows, token) VALUES ($1, $2, $3::jsonb, $4) "
        "RETURNING seq",
        {Param(desk_), Param(operation), Param(rows), Param(token)});
    const std::int64_t seq = entry.number(0, 0);
    // The entry's number, a space, then the table names with commas between, such as "17
    // tovar,klient".
    std::string payload = std::to_string(seq) + " ";
    bool comma = false;
    for (std::size_t k = 0; k < tables().size(); ++k) {
        if (!(changed & (1u << k))) continue;
        if (comma) payload += ",";
        payload += tables()[k].name;
        comma = true;
    }
    // PostgreSQL delivers a notification when its transaction commits, so a desk that is woken
    // finds the entry already in the log.
    c_->exec("SELECT pg_notify($1, $2)", {Param(channel()), Param(payload)});
    try {
        tx.commit();
    } catch (const Error& e) {
        // Lost with the commit under way: taken or not, the server knows.
        if (!c_->lost()) throw;
        // Kept for resolve, which can then accept the tables as they are if the entry was taken.
        // stale_ stays true until that is known.
        pending_seq_ = seq;
        throw Unknown(e.what(), token);
    }
    // The tables took every step as it was written. The lock kept other entries out since
    // catch_up, so this entry directly follows the ones they held.
    stale_ = false;
    seen_ = seq;
    return {true, {}, seq, changed};
}

// ---- the snapshot ------------------------------------------------------------

namespace {

constexpr char snapshot_magic[] = "molvaran desk snapshot 1\n";

// n bytes of the file at `at`; false when it ends before them.
bool read_fully(int fd, void* p, std::size_t n, std::uint64_t at) {
    char* to = static_cast<char*>(p);
    std::size_t done = 0;
    while (done < n) {
        // pread takes the offset as an argument and leaves the descriptor's own position alone, so
        // several threads can read one file at once. A short read continues where it ended, an
        // interrupted one is repeated, and end of file or an error gives false.
        const ssize_t r = ::pread(fd, to + done, n - done, static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

// The log's marks of the shop's history: the first entry, and the entry
// `seq`, each with its time ("" where there is none).
std::string history_marks(Connection& c, std::int64_t seq) {
    const Result r = c.exec(
        "SELECT (SELECT seq::text || ' ' || extract(epoch FROM at)::text FROM log ORDER BY seq "
        "LIMIT 1), (SELECT extract(epoch FROM at)::text FROM log WHERE seq = $1)",
        {Param(std::to_string(seq))});
    // Schema, first entry and the time of entry seq, joined by "|". A different schema, or a log
    // that was begun anew or no longer has this entry with the same time, gives different marks.
    std::string marks = c.shop_schema();
    for (int k = 0; k < 2; ++k) marks += "|" + std::string(r.is_null(0, k) ? "" : r.value(0, k));
    return marks;
}

}  // namespace

// The file: the magic line, the schema's version, the last entry's seq, the
// history marks (their size first), the records and ids counts of every
// table, then every table's records and ids, in the order of the tables.
bool Replica::save_snapshot(const std::string& path) const {
    // Tables that may not match the server are not saved, since the marks would vouch for them.
    if (stale_) return false;
    std::string marks;
    try {
        marks = history_marks(*c_, seen_);
    } catch (const Error&) {
        return false;
    }
    std::string out(snapshot_magic);
    const auto put = [&out](const void* p, std::size_t n) {
        out.append(static_cast<const char*>(p), n);
    };
    // Numbers and records are written as they lie in memory, so the file suits programs with the
    // same byte order and record layout.
    const auto put_u64 = [&put](std::uint64_t v) { put(&v, sizeof v); };
    put_u64(static_cast<std::uint64_t>(schema_version));
    put_u64(static_cast<std::uint64_t>(seen_));
    put_u64(marks.size());
    put(marks.data(), marks.size());
    std::size_t k = 0;
    store::for_each_table([&](const auto& t) {
        // Records and ids are counted apart, because details may have records in memory without a
        // row on the server yet.
        put_u64(t.count());
        put_u64(ids_[k++].size());
    });
    k = 0;
    store::for_each_table([&](const auto& t) {
        using R = typename std::remove_reference_t<decltype(t)>::record_type;
        put(t.data(), t.count() * sizeof(R));
        put(ids_[k].data(), ids_[k].size() * sizeof(std::int64_t));
        ++k;
    });
    return static_cast<bool>(store::write_own_file_atomically(path, out.data(), out.size()));
}

struct Replica::Snapshot : SnapshotHead {
    // The types must follow the order of store::for_each_table, in which save_snapshot writes, and
    // the numbers used with std::get in take_snapshot.
    std::tuple<
        store::Table<store::tovar>::storage_type, store::Table<store::pizzeria>::storage_type,
        store::Table<store::mashine>::storage_type, store::Table<store::zakaz>::storage_type,
        store::Table<store::product>::storage_type, store::Table<store::zakaz_tovar>::storage_type,
        store::Table<store::klient>::storage_type, store::Table<store::dostavka>::storage_type>
        rows;
    std::vector<std::vector<std::int64_t>> ids;
};

// Defined here because delete needs the complete Snapshot type.
void Replica::SnapshotDeleter::operator()(Snapshot* s) const { delete s; }

namespace {

// The snapshot's file opened for reading, its head read and checked: the
// magic line, the schema's version, the last entry's seq, the history
// marks. -1 when there is none of this program's, or what is at its name is
// no plain file (a FIFO or a device must not hold up the start: it is
// opened without waiting, and not read). `at` is where the counts begin.
int open_snapshot(const std::string& path, Replica::SnapshotHead& head, std::uint64_t& at) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat kind {};
    std::uint64_t version = 0, marks_size = 0;
    // Without the array's closing zero, which save_snapshot does not write either.
    char magic[sizeof snapshot_magic - 1];
    at = 0;
    const auto get = [&](void* p, std::size_t n) {
        const bool ok = read_fully(fd, p, n, at);
        at += n;
        return ok;
    };
    // The file's kind is tested before anything is read, and each later test relies on the bytes
    // before it. The limit on the marks' size comes before the resize, so a damaged number cannot
    // ask for a huge string.
    if (::fstat(fd, &kind) != 0 || !S_ISREG(kind.st_mode) || !get(magic, sizeof magic) ||
        std::memcmp(magic, snapshot_magic, sizeof magic) != 0 || !get(&version, 8) ||
        version != static_cast<std::uint64_t>(schema_version) || !get(&head.seq, 8) ||
        !get(&marks_size, 8) || marks_size > 4096) {
        ::close(fd);
        return -1;
    }
    head.marks.resize(marks_size);
    if (!get(head.marks.data(), head.marks.size())) {
        ::close(fd);
        return -1;
    }
    // From here on the caller owns the descriptor and must close it.
    return fd;
}

}  // namespace

std::optional<Replica::SnapshotHead> Replica::read_snapshot_head(const std::string& path) {
    SnapshotHead head;
    std::uint64_t at = 0;
    const int fd = open_snapshot(path, head, at);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    // Gives the head without the rows, so it can be compared with the server before or while the
    // large part is read.
    return head;
}

bool Replica::snapshot_is_current(const SnapshotHead& head) {
    schema_ = c_->shop_schema();
    // Current means of the same history, not up to date: entries after head.seq may exist, and
    // catch_up applies them later.
    return head.marks == history_marks(*c_, static_cast<std::int64_t>(head.seq));
}

// Reads the rows into storage of their own and touches neither the connection nor the store's
// tables; take_snapshot puts them in place. Any flaw in the file gives nullptr, and the caller can
// load from the server instead.
Replica::SnapshotPtr Replica::read_snapshot(const std::string& path) {
    SnapshotPtr s(new Snapshot);
    std::uint64_t at = 0;
    const int fd = open_snapshot(path, *s, at);
    if (fd < 0) return nullptr;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const auto read_at = [fd](void* p, std::size_t n, std::uint64_t from) {
        return read_fully(fd, p, n, from);
    };
    // Two numbers per table: records at 2k and ids at 2k + 1.
    std::uint64_t counts[2 * store::table_count];
    if (!read_at(counts, sizeof counts, at)) return nullptr;
    at += sizeof counts;

    // Each table's storage, and where its bytes begin.
    struct Part {
        void* records;
        std::size_t record_bytes;
        std::int64_t* ids;
        std::uint64_t at;
    };
    std::vector<Part> parts;
    s->ids.resize(store::table_count);
    bool ok = true;
    std::size_t k = 0;
    const auto make = [&](auto& storage) {
        using R = typename std::remove_reference_t<decltype(storage)>::value_type;
        const std::uint64_t n = counts[2 * k], n_ids = counts[2 * k + 1];
        // Dividing the limit instead of multiplying n keeps the test itself from overflowing. More
        // ids than records cannot come from matching tables, so that is refused too.
        if (!ok || n > store::max_table_bytes / sizeof(R) || n_ids > n) {
            ok = false;
            return;
        }
        try {
            // Leaves room for later appends without moving the whole table at once: 1000 records
            // reserve 1000 + 500 + 16 = 1516.
            storage.reserve(n + n / 2 + 16);
            storage.resize(n);
            s->ids[k].resize(n_ids);
        } catch (const std::bad_alloc&) {
            ok = false;
            return;
        }
        store::advise_large_pages(storage.data(), n * sizeof(R));
        // The pointers stay valid because neither vector is resized again before the reads are
        // done.
        parts.push_back({storage.data(), n * sizeof(R), s->ids[k].data(), at});
        at += n * sizeof(R) + n_ids * sizeof(std::int64_t);
        ++k;
    };
    // The comma fold runs from left to right, so k and the offset advance in the order in which
    // the tables lie in the file.
    std::apply([&](auto&... storage) { (make(storage), ...); }, s->rows);
    struct stat st {};
    // The file must end exactly where the counts say, so a cut or overlong file is refused before
    // its rows are read.
    if (!ok || ::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != at)
        return nullptr;
    // The big tables read at once, in pieces of 8 MiB or more, each piece
    // in a thread of its own.
    struct Piece {
        char* to;
        std::size_t bytes;
        std::uint64_t at;
    };
    std::vector<Piece> pieces;
    constexpr std::size_t piece_bytes = std::size_t{8} << 20;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        // 20 MiB of records make two pieces of 10 MiB; a table under 16 MiB stays in one.
        const std::size_t n = std::max<std::size_t>(1, p.record_bytes / piece_bytes);
        for (std::size_t j = 0; j < n; ++j) {
            // Whole pages to each but the last.
            const std::size_t from = j ? p.record_bytes * j / n & ~std::size_t{4095} : 0;
            // Rounded down to 4096 by the same formula as the next piece's start, so pieces meet
            // without gap or overlap; the last one runs to the end of the records.
            const std::size_t to =
                j + 1 == n ? p.record_bytes : p.record_bytes * (j + 1) / n & ~std::size_t{4095};
            pieces.push_back({static_cast<char*>(p.records) + from, to - from, p.at + from});
        }
        pieces.push_back({reinterpret_cast<char*>(p.ids), s->ids[i].size() * sizeof(std::int64_t),
                          p.at + p.record_bytes});
    }
    // Chars and not bools: vector<bool> packs flags into shared bytes, which threads could not set
    // independently.
    std::vector<char> done(pieces.size(), 0);
    const auto read_piece = [&](std::size_t i) {
        done[i] = read_at(pieces[i].to, pieces[i].bytes, pieces[i].at);
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        // A small piece is read right here, where starting a thread would cost more than it gains.
        if (pieces[i].bytes < store::big_storage) {
            read_piece(i);
            continue;
        }
        try {
            threads.emplace_back(read_piece, i);
        } catch (const std::system_error&) {
            // When the system gives no further thread, the piece is read by this one, so the load
            // becomes slower but does not fail.
            read_piece(i);
        }
    }
    // Piece 0 is left for this thread, which reads it while the others are at work.
    read_piece(0);
    // Joined before any return, because leaving closes the descriptor and may free the storage the
    // threads write to.
    for (std::thread& t : threads) t.join();
    if (std::find(done.begin(), done.end(), 0) != done.end()) return nullptr;
    return s;
}

bool Replica::take_snapshot(SnapshotPtr s, const SnapshotHead* current) {
    // The head found current may have been another file's, written over
    // this one since: the head read with the rows must be the same.
    if (!s) return false;
    // A caller that passes `current` has already had that head checked, so the server is not asked
    // again; without it the check is made here. Nothing has been replaced yet when this returns
    // false.
    if (current ? s->seq != current->seq || s->marks != current->marks : !snapshot_is_current(*s))
        return false;
    store::set_memory_only(true);
    schema_ = c_->shop_schema();
    auto& rows = s->rows;
    // The numbers follow the tuple in Snapshot, one table each.
    store::replace_records(store::tovars, std::move(std::get<0>(rows)));
    store::replace_records(store::pizzerias, std::move(std::get<1>(rows)));
    store::replace_records(store::mashines, std::move(std::get<2>(rows)));
    store::replace_records(store::zakazs, std::move(std::get<3>(rows)));
    store::replace_records(store::products, std::move(std::get<4>(rows)));
    store::replace_records(store::zakaz_tovars, std::move(std::get<5>(rows)));
    store::replace_records(store::klients, std::move(std::get<6>(rows)));
    store::replace_records(store::dostavkas, std::move(std::get<7>(rows)));
    // Adds missing details records in memory, as start does after its load.
    store::sync_details();
    ids_ = std::move(s->ids);
    // The tables are as old as the snapshot, and catch_up brings the entries after this one.
    seen_ = static_cast<std::int64_t>(s->seq);
    stale_ = false;
    // The shift is not in the file, so it is read from the server.
    take_shift();
    return true;
}

}  // namespace server
