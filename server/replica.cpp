#include "server/replica.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tuple>

#include "server/columns.h"
#include "server/schema.h"
#include "store/tables.h"

namespace server {
namespace {

// The tables the store holds, by their index in tables().
constexpr std::size_t store_tables = 6;

std::string quoted(const char* name) { return std::string("\"") + name + "\""; }

// An entry's rows, as the server takes them apart: one result row per
// element of the entry that names `t`, with the table's columns.
std::string entry_rows_sql(const TableDef& t) {
    std::string sql = "SELECT l.seq, x.ord, x.e->>'op', r.id, r.pos";
    for (const Column& c : t.columns) sql += ", r." + quoted(c.name);
    sql +=
        ", r.raw FROM log l CROSS JOIN LATERAL jsonb_array_elements(l.rows) WITH ORDINALITY "
        "AS x(e, ord) CROSS JOIN LATERAL jsonb_populate_record(NULL::";
    sql += quoted(t.name);
    sql += ", x.e->'row') AS r WHERE l.seq > $1 AND l.seq <= $2 AND x.e->>'table' = $3";
    return sql;
}

std::string insert_returning_sql(const TableDef& t) {
    std::string cols = "pos", vals = "$1";
    int n = 1;
    for (const Column& c : t.columns) {
        cols += ", " + quoted(c.name);
        vals += ", $" + std::to_string(++n);
    }
    cols += ", raw";
    vals += ", $" + std::to_string(++n) + "::bytea";
    return "INSERT INTO " + quoted(t.name) + " (" + cols + ") VALUES (" + vals +
           ") RETURNING id, to_jsonb(" + quoted(t.name) + ".*)::text";
}

// Operations whose entries this program applies row by row.
bool appends_rows(std::string_view operation) {
    return operation == "append" || operation == "order" || operation == "goods";
}

template <class R>
void append_bytes(store::Table<R>& table, const std::string& record) {
    R r;
    std::memcpy(&r, record.data(), sizeof r);
    store::append(table, r);
}

struct Desync : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

Replica::Replica(Connection& c, std::string desk)
    : c_(c), desk_(std::move(desk)), ids_(tables().size()), extra_(tables().size()) {}

void Replica::start() {
    schema_ = c_.shop_schema();
    ShopSnapshot s = load_shop(c_);
    for (std::size_t k = 0; k < s.tables.size(); ++k) {
        ids_[k] = std::move(s.tables[k].ids);
        extra_[k] = k < store_tables ? std::string() : std::move(s.tables[k].bytes);
    }
    seen_ = s.seq;
}

void Replica::apply_append(std::size_t table, std::int64_t id, std::int64_t pos,
                           const std::string& record) {
    if (pos != static_cast<std::int64_t>(ids_[table].size()))
        throw Desync("a row appended at position " + std::to_string(pos) + " of " +
                     std::to_string(ids_[table].size()));
    switch (table) {
        case 0:
            append_bytes(store::tovars, record);
            break;
        case 1:
            append_bytes(store::pizzerias, record);
            break;
        case 2:
            append_bytes(store::mashines, record);
            break;
        case 3:
            append_bytes(store::zakazs, record);
            break;
        case 4:
            append_bytes(store::products, record);
            break;
        case 5:
            append_bytes(store::zakaz_tovars, record);
            break;
        default:
            extra_[table] += record;
            break;
    }
    ids_[table].push_back(id);
}

int Replica::catch_up() {
    const Result entries = c_.exec("SELECT seq, operation FROM log WHERE seq > $1 ORDER BY seq",
                                   {Param(std::to_string(seen_))});
    if (entries.rows() == 0) return 0;
    const std::int64_t last = entries.number(entries.rows() - 1, 0);
    for (int i = 0; i < entries.rows(); ++i) {
        if (!appends_rows(entries.value(i, 1))) {
            start();
            return entries.rows();
        }
    }
    // Every element of the entries, of every table, in the log's order.
    struct Element {
        std::int64_t seq, ord;
        std::size_t table;
        std::int64_t id, pos;
        std::string record;
    };
    std::vector<Element> elements;
    for (std::size_t k = 0; k < tables().size(); ++k) {
        const TableDef& t = tables()[k];
        const Result r =
            c_.exec(entry_rows_sql(t).c_str(),
                    {Param(std::to_string(seen_)), Param(std::to_string(last)), Param(t.name)});
        const std::size_t cols = t.columns.size();
        std::vector<std::string_view> values(cols);
        for (int row = 0; row < r.rows(); ++row) {
            if (r.value(row, 2) != "append") {
                start();
                return entries.rows();
            }
            for (std::size_t j = 0; j < cols; ++j)
                values[j] = r.value(row, static_cast<int>(j + 5));
            std::optional<std::string> raw;
            if (!r.is_null(row, static_cast<int>(cols + 5)))
                raw = from_bytea_hex(r.value(row, static_cast<int>(cols + 5)));
            std::string record(t.record_size, '\0');
            try {
                rebuild_record(t, values, raw, record.data());
            } catch (const std::invalid_argument& e) {
                throw Error(std::string("log entry ") + std::string(r.value(row, 0)) + ": " +
                            e.what());
            }
            elements.push_back(Element{r.number(row, 0), r.number(row, 1), k, r.number(row, 3),
                                       r.number(row, 4), std::move(record)});
        }
    }
    std::sort(elements.begin(), elements.end(), [](const Element& a, const Element& b) {
        return std::tie(a.seq, a.ord) < std::tie(b.seq, b.ord);
    });
    try {
        for (const Element& e : elements) apply_append(e.table, e.id, e.pos, e.record);
    } catch (const Desync&) {
        // The tables went their own way (a change made beside the log):
        // the server's rows are what counts.
        start();
        return entries.rows();
    }
    seen_ = last;
    return entries.rows();
}

bool Replica::change(const std::string& operation, const Action& act) {
    if (!appends_rows(operation)) throw std::invalid_argument("no such change: " + operation);
    try {
        return change_once(operation, act);
    } catch (const Error& e) {
        // A position already taken: rows were written beside the log (by
        // another tool), so the log no longer tells this desk the tables.
        // It reads them anew and works the action out once more on them.
        if (e.sqlstate() != "23505") throw;
    }
    start();
    return change_once(operation, act);
}

bool Replica::change_once(const std::string& operation, const Action& act) {
    Transaction tx(c_);
    c_.exec(
        "SELECT pg_advisory_xact_lock((1297044566::bigint << 32) | oid::bigint) "
        "FROM pg_namespace WHERE nspname = current_schema()");
    catch_up();
    const std::optional<std::vector<Append>> appends = act();
    if (!appends) return false;

    // Each table's new rows follow its last one, in the order given.
    std::vector<std::size_t> next(tables().size());
    for (std::size_t k = 0; k < tables().size(); ++k) next[k] = ids_[k].size();
    std::string rows = "[";
    std::vector<std::int64_t> new_ids;
    std::vector<std::int64_t> positions;
    for (const Append& a : *appends) {
        if (a.table >= tables().size()) throw std::invalid_argument("no such table");
        const TableDef& t = tables()[a.table];
        if (a.record.size() != t.record_size)
            throw std::invalid_argument(std::string("a record of ") + t.name + " of " +
                                        std::to_string(a.record.size()) + " bytes");
        std::vector<Param> params;
        params.reserve(t.columns.size() + 2);
        positions.push_back(static_cast<std::int64_t>(next[a.table]++));
        params.emplace_back(std::to_string(positions.back()));
        for (std::string& v : typed_values(t, a.record.data())) params.emplace_back(std::move(v));
        params.push_back(needs_raw(t, a.record.data()) ? Param(to_bytea_hex(a.record))
                                                       : std::nullopt);
        const Result r = c_.exec(insert_returning_sql(t).c_str(), params);
        new_ids.push_back(r.number(0, 0));
        if (rows.size() > 1) rows += ", ";
        rows += std::string("{\"table\": \"") + t.name + "\", \"op\": \"append\", \"row\": ";
        rows += r.value(0, 1);
        rows += "}";
    }
    rows += "]";
    const Result entry =
        c_.exec("INSERT INTO log (desk, operation, rows) VALUES ($1, $2, $3::jsonb) RETURNING seq",
                {Param(desk_), Param(operation), Param(rows)});
    const std::int64_t seq = entry.number(0, 0);
    c_.exec("SELECT pg_notify($1, $2)", {Param(channel()), Param(std::to_string(seq))});
    tx.commit();

    // Committed: now the change is this desk's too.
    for (std::size_t i = 0; i < appends->size(); ++i) {
        const Append& a = (*appends)[i];
        apply_append(a.table, new_ids[i], positions[i], a.record);
    }
    seen_ = seq;
    return true;
}

}  // namespace server
