#include "server/shop.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "server/lock.h"
#include "server/schema.h"
#include "store/file_io.h"
#include "store/shift.h"
#include "store/tables.h"

namespace server {
namespace {

std::string quoted(const char* name) { return std::string("\"") + name + "\""; }

std::string select_sql(const TableDef& t) {
    std::string sql = "SELECT id, pos";
    for (const Column& c : t.columns) sql += ", " + quoted(c.name);
    return sql + ", raw FROM " + quoted(t.name) + " ORDER BY pos";
}

// An insert of `rows` rows at once, each with its position, its typed
// columns and raw as parameters.
std::string insert_sql(const TableDef& t, std::size_t rows) {
    std::string sql = "INSERT INTO " + quoted(t.name) + " (pos";
    for (const Column& c : t.columns) sql += ", " + quoted(c.name);
    sql += ", raw) VALUES ";
    int n = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        sql += r ? ", ($" : "($";
        sql += std::to_string(++n);
        for (std::size_t k = 0; k < t.columns.size(); ++k) sql += ", $" + std::to_string(++n);
        sql += ", $" + std::to_string(++n) + "::bytea)";
    }
    return sql;
}

// A field of COPY's text format made plain: its backslash sequences undone.
void unescape(std::string_view field, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char ch = field[i];
        if (ch != '\\' || i + 1 == field.size()) {
            out += ch;
            continue;
        }
        const char e = field[++i];
        switch (e) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case 'x': {
                int v = 0, k = 0;
                for (; k < 2 && i + 1 < field.size() &&
                       std::isxdigit(static_cast<unsigned char>(field[i + 1]));
                     ++k) {
                    const char h = field[++i];
                    v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                }
                out += k ? static_cast<char>(v) : 'x';
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    for (int k = 0; k < 2 && i + 1 < field.size() && field[i + 1] >= '0' &&
                                    field[i + 1] <= '7';
                         ++k)
                        v = v * 8 + (field[++i] - '0');
                    out += static_cast<char>(v);
                } else {
                    out += e;  // \\ and any other character stand for themselves
                }
        }
    }
}

// A table's rows through COPY, which the server sends as a stream of lines
// rather than as one result of every value.
TableRows read_table(Connection& c, const TableDef& t) {
    TableRows rows;
    const std::size_t cols = t.columns.size();
    std::vector<std::string> fields(cols + 3);
    std::vector<std::string_view> values(cols);
    std::string raw;
    std::size_t i = 0;
    c.copy_out("COPY (" + select_sql(t) + ") TO STDOUT", [&](std::string_view line) {
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        std::size_t f = 0;
        bool null_raw = false;
        for (std::size_t start = 0;; ++f) {
            const std::size_t tab = line.find('\t', start);
            const std::string_view field = line.substr(
                start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
            if (f < fields.size()) {
                if (f == cols + 2 && field == "\\N") {
                    null_raw = true;
                } else {
                    unescape(field, fields[f]);
                }
            }
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        if (f + 1 != fields.size())
            throw Error(std::string("table ") + t.name + ": a row of " + std::to_string(f + 1) +
                        " values");
        const auto number = [&](const std::string& v) {
            std::int64_t n = 0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || end != v.data() + v.size())
                throw Error("the server sent \"" + v + "\" where a number belongs");
            return n;
        };
        rows.ids.push_back(number(fields[0]));
        if (number(fields[1]) != static_cast<std::int64_t>(i))
            throw Error(std::string("table ") + t.name + ": the row after position " +
                        std::to_string(static_cast<std::int64_t>(i) - 1) + " has position " +
                        fields[1] + "; the positions must be 0, 1, 2, ...");
        for (std::size_t k = 0; k < cols; ++k) values[k] = fields[k + 2];
        std::optional<std::string_view> old;
        if (!null_raw) {
            raw = from_bytea_hex(fields[cols + 2]);
            old = raw;
        }
        if (rows.bytes.size() < (i + 1) * t.record_size)
            rows.bytes.resize(
                std::max<std::size_t>(2 * rows.bytes.size(), (i + 1) * t.record_size));
        try {
            rebuild_record(t, values, old, rows.bytes.data() + i * t.record_size);
        } catch (const std::invalid_argument& e) {
            throw Error(std::string("table ") + t.name + ", position " + std::to_string(i) + ": " +
                        e.what());
        }
        ++i;
    });
    rows.bytes.resize(i * t.record_size);
    return rows;
}

template <class R>
void replace_table(store::Table<R>& table, const TableRows& rows) {
    const std::size_t n = rows.bytes.size() / sizeof(R);
    typename store::Table<R>::storage_type fresh;
    try {
        // Room to grow, as a load from the files leaves: the appends of
        // the desks' entries do not move the whole table.
        fresh.reserve(n + n / 2 + 16);
        fresh.resize(n);
    } catch (const std::bad_alloc&) {
        store::throw_no_memory(table.file_name());
    } catch (const std::length_error&) {
        store::throw_no_memory(table.file_name());
    }
    if (n) std::memcpy(static_cast<void*>(fresh.data()), rows.bytes.data(), n * sizeof(R));
    // As a load from memory: the change hooks run, and the file no longer
    // holds the table.
    store::replace_records(table, std::move(fresh));
}

std::string path_in(const std::string& dir, const char* file) {
    return dir.empty() || dir.back() == '/' ? dir + file : dir + "/" + file;
}

}  // namespace

ShopSnapshot read_shop(Connection& c) {
    check_schema(c);
    const bool own = PQtransactionStatus(c.raw()) == PQTRANS_IDLE;
    std::optional<Transaction> tx;
    if (own) tx.emplace(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    ShopSnapshot s;
    for (const TableDef& t : tables()) s.tables.push_back(read_table(c, t));
    s.seq = c.exec("SELECT coalesce(max(seq), 0) FROM log").number(0, 0);
    if (tx) tx->commit();
    return s;
}

ShopSnapshot load_shop(Connection& c) {
    ShopSnapshot s = read_shop(c);
    // Storage for every table first, so that running out of memory leaves
    // all of them as they were.
    replace_table(store::tovars, s.tables[0]);
    replace_table(store::pizzerias, s.tables[1]);
    replace_table(store::mashines, s.tables[2]);
    replace_table(store::zakazs, s.tables[3]);
    replace_table(store::products, s.tables[4]);
    replace_table(store::zakaz_tovars, s.tables[5]);
    replace_table(store::klients, s.tables[6]);
    replace_table(store::dostavkas, s.tables[7]);
    return s;
}

int push_dir(const std::string& dir, Connection& c, std::ostream& out, std::ostream& err) {
    // Every file is read whole before anything goes to the server.
    std::vector<std::string> files;
    for (const TableDef& t : tables()) {
        const std::string path = path_in(dir, t.file);
        std::string bytes;
        const store::IoResult r = store::read_records(path, t.record_size, [&](std::size_t n) {
            bytes.resize(n * t.record_size);
            return bytes.data();
        });
        if (!r && !(r.status == store::IoStatus::open_failed && r.error == ENOENT)) {
            err << "molvaran-data: cannot read " << path
                << (r.error ? std::string(": ") + std::strerror(r.error) : std::string())
                << "; nothing pushed\n";
            return 1;
        }
        if (r && r.file_bytes % t.record_size != 0) {
            err << "molvaran-data: " << path << " ends in a partial record of "
                << r.file_bytes % t.record_size << " bytes, which the server cannot hold"
                << "; the program drops it at its next save. Nothing pushed\n";
            return 1;
        }
        files.push_back(std::move(bytes));
    }
    // The shift goes with the orders, read as the program reads its record.
    const std::optional<store::CivilDate> shift =
        store::read_shift_file(path_in(dir, store::shift_file_name));

    try {
        const std::string schema = c.shop_schema();
        Transaction tx(c);
        const int v = schema_version_of(c);
        if (v > schema_version) {
            check_schema(c);  // refuses with the reason
        }
        if (v < schema_version) migrate_schema(c);
        lock_shop(c);
        for (const TableDef& t : tables()) {
            const std::string sql = "SELECT EXISTS (SELECT FROM " + quoted(t.name) + ")";
            if (c.exec(sql.c_str()).value(0, 0) == "t") {
                err << "molvaran-data: schema " << schema << " already holds a shop (table "
                    << t.name
                    << " has rows); push goes into an empty schema only. Nothing pushed\n";
                return 1;
            }
        }
        if (c.exec("SELECT EXISTS (SELECT FROM log)").value(0, 0) == "t") {
            err << "molvaran-data: schema " << schema
                << " already holds a shop (its log has entries); nothing pushed\n";
            return 1;
        }
        std::string counts = "{";
        std::size_t total = 0;
        for (std::size_t k = 0; k < files.size(); ++k) {
            const TableDef& t = tables()[k];
            const std::size_t n = files[k].size() / t.record_size;
            // Many rows to a statement: a round trip per row would make the
            // upload of a big shop a matter of minutes.
            const std::size_t per_row = t.columns.size() + 2;
            const std::size_t batch = std::min<std::size_t>(500, 65535 / per_row);
            std::vector<Param> params;
            params.reserve(batch * per_row);
            for (std::size_t first = 0; first < n; first += batch) {
                const std::size_t rows = std::min(batch, n - first);
                params.clear();
                for (std::size_t i = first; i < first + rows; ++i) {
                    const char* rec = files[k].data() + i * t.record_size;
                    params.emplace_back(std::to_string(i));
                    for (std::string& value : typed_values(t, rec))
                        params.emplace_back(std::move(value));
                    params.push_back(needs_raw(t, rec) ? Param(to_bytea_hex({rec, t.record_size}))
                                                       : std::nullopt);
                }
                c.exec(insert_sql(t, rows).c_str(), params);
            }
            if (k) counts += ", ";
            counts += "\"" + std::string(t.name) + "\": " + std::to_string(n);
            total += n;
        }
        counts += "}";
        if (shift) c.exec("UPDATE shift SET day = $1::date", {Param(store::date_text(*shift))});
        c.exec("INSERT INTO log (desk, operation, rows) VALUES ($1, 'push', $2::jsonb)",
               {Param("molvaran-data push"), Param(counts)});
        tx.commit();
        out << "pushed " << total << " records of " << files.size() << " tables into schema "
            << schema << "\n";
        return 0;
    } catch (const Error& e) {
        err << "molvaran-data: " << e.what() << "\nnothing pushed\n";
        return 1;
    }
}

int pull_dir(Connection& c, const std::string& dir, std::ostream& out, std::ostream& err) {
    ShopSnapshot s;
    std::string schema;
    std::optional<store::CivilDate> shift;
    try {
        schema = c.shop_schema();
        check_schema(c);  // brought up to date outside the reading transaction
        Transaction tx(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        s = read_shop(c);
        const Result day = c.exec("SELECT to_char(day, 'YYYY-MM-DD') FROM shift");
        if (day.rows() == 1 && !day.is_null(0, 0)) shift = store::parse_date(day.value(0, 0));
        tx.commit();
    } catch (const Error& e) {
        err << "molvaran-data: " << e.what() << "\nnothing pulled\n";
        return 1;
    }
    std::size_t total = 0;
    for (std::size_t k = 0; k < s.tables.size(); ++k) {
        const TableDef& t = tables()[k];
        const std::string path = path_in(dir, t.file);
        const store::IoResult r =
            store::write_file_atomically(path, s.tables[k].bytes.data(), s.tables[k].bytes.size());
        if (!r) {
            err << "molvaran-data: cannot write " << path
                << (r.error ? std::string(": ") + std::strerror(r.error) : std::string()) << "\n";
            return 1;
        }
        total += s.tables[k].ids.size();
    }
    // The shift's record beside the files, as the program keeps it; none
    // where the server records none.
    const std::string shift_path = path_in(dir, store::shift_file_name);
    if (shift ? !store::write_shift_file(*shift, shift_path)
              : !store::remove_shift_file(shift_path)) {
        err << "molvaran-data: cannot write " << shift_path << "\n";
        return 1;
    }
    out << "pulled " << total << " records of " << s.tables.size() << " tables from schema "
        << schema << "\n";
    return 0;
}

}  // namespace server
