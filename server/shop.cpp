#include "server/shop.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "codec/cp1251.h"
#include "server/lock.h"
#include "server/schema.h"
#include "store/file_io.h"
#include "store/shift.h"
#include "store/tables.h"

namespace server {
namespace {

std::string quoted(const char* name) { return std::string("\"") + name + "\""; }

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

std::string path_in(const std::string& dir, const char* file) {
    return dir.empty() || dir.back() == '/' ? dir + file : dir + "/" + file;
}

}  // namespace

// ---- the rows of COPY's binary format ---------------------------------------

namespace {

// A fault of the server's rows, not of the connection.
struct BadRows : Error {
    using Error::Error;
};

constexpr char copy_signature[] = "PGCOPY\n\377\r\n";  // and its zero byte: 11 in all
constexpr std::size_t signature_size = 11;
constexpr std::uint32_t int4_oid = 23;

std::uint16_t be16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(u[0] << 8 | u[1]);
}
std::uint32_t be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t{u[0]} << 24 | std::uint32_t{u[1]} << 16 | std::uint32_t{u[2]} << 8 |
           std::uint32_t{u[3]};
}
std::uint64_t be64(const char* p) { return std::uint64_t{be32(p)} << 32 | be32(p + 4); }
std::int32_t sbe32(const char* p) { return static_cast<std::int32_t>(be32(p)); }
std::int64_t sbe64(const char* p) { return static_cast<std::int64_t>(be64(p)); }

// The bytes of an integer[] of n elements, none null, in the binary form:
// dimensions, flags, element type, size and lower bound, then each
// element's length and value.
constexpr std::size_t array_bytes(std::size_t n) { return 20 + 8 * n; }

std::size_t max_length_of(const Column& c) {
    switch (c.kind) {
        case Kind::text:
            return 4 * c.width;  // at most `width` characters of UTF-8
        case Kind::int8:
            return 2;  // smallint
        case Kind::int32:
            return 4;  // integer
        case Kind::uint32:
            return 8;  // bigint
        case Kind::ints:
            return array_bytes(c.width / 4);
    }
    return 0;
}

}  // namespace

std::string CopyReader::copy_sql(const TableDef& t, std::uint64_t first, std::uint64_t end) {
    // In the order the rows lie on the server, which spares the server a
    // sort: the reader puts each at its position.
    std::string sql = "COPY (SELECT id, pos";
    for (const Column& c : t.columns) sql += ", " + quoted(c.name);
    sql += ", raw FROM " + quoted(t.name);
    if (first) sql += " WHERE ctid >= '(" + std::to_string(first) + ",0)'::tid";
    if (end)
        sql += std::string(first ? " AND" : " WHERE") + " ctid < '(" + std::to_string(end) +
               ",0)'::tid";
    return sql + ") TO STDOUT (FORMAT binary)";
}

CopyReader::CopyReader(const TableDef& t) : t_(t) {
    max_length_.push_back(8);  // id, bigint
    max_length_.push_back(4);  // pos, integer
    for (const Column& c : t.columns) max_length_.push_back(max_length_of(c));
    max_length_.push_back(t.record_size);  // raw, bytea
    names_.push_back("id");
    names_.push_back("pos");
    for (const Column& c : t.columns) names_.push_back(c.name);
    names_.push_back("raw");
    views_.resize(t.columns.size());
}

void CopyReader::fail(const std::string& why) const {
    throw BadRows(std::string("table ") + t_.name + ", row " + std::to_string(n_ + 1) +
                  " of the server's: " + why);
}

void CopyReader::feed(std::string_view piece) {
    if (carry_.empty()) {
        const std::size_t used = take(piece.data(), piece.size());
        carry_.assign(piece.substr(used));
        return;
    }
    carry_.append(piece);
    const std::size_t used = take(carry_.data(), carry_.size());
    carry_.erase(0, used);
}

// Takes the whole parts at p (the header, rows, the end mark); returns the
// bytes they fill. A part cut short waits for the next piece.
std::size_t CopyReader::take(const char* p, std::size_t size) {
    std::size_t at = 0;
    if (!header_) {
        if (size < signature_size + 8) {
            if (std::memcmp(p, copy_signature, std::min(size, signature_size)) != 0)
                fail("the rows are not in COPY's binary format");
            return 0;
        }
        if (std::memcmp(p, copy_signature, signature_size) != 0)
            fail("the rows are not in COPY's binary format");
        // Bits 0 to 16 mark what this reader does not know (16: oids sent).
        const std::uint32_t flags = be32(p + signature_size);
        if (flags & 0x1ffffu) fail("the binary format's flags ask for what is not known here");
        const std::uint32_t extension = be32(p + signature_size + 4);
        if (extension > 1u << 16)
            fail("a header extension of " + std::to_string(extension) + " bytes");
        if (size < signature_size + 8 + extension) return 0;
        at = signature_size + 8 + extension;
        header_ = true;
    }
    const std::size_t values = max_length_.size();
    while (at < size) {
        if (ended_) fail("bytes after the rows' end mark");
        if (size - at < 2) break;
        const auto count = static_cast<std::int16_t>(be16(p + at));
        if (count == -1) {
            ended_ = true;
            at += 2;
            continue;
        }
        if (count < 0 || static_cast<std::size_t>(count) != values)
            fail(std::to_string(count) + " values where " + std::to_string(values) + " belong");
        // The row's extent, each length checked before its bytes are
        // waited for.
        std::size_t end = at + 2;
        bool whole = true;
        for (std::size_t k = 0; k < values; ++k) {
            if (size - end < 4) {
                whole = false;
                break;
            }
            const std::int32_t len = sbe32(p + end);
            end += 4;
            if (len == -1) {
                if (k + 1 != values) fail("a null in column " + std::string(names_[k]));
                continue;
            }
            if (len < 0) fail("a length of " + std::to_string(len));
            if (static_cast<std::size_t>(len) > max_length_[k])
                fail("a value of " + std::to_string(len) + " bytes in column " +
                     std::string(names_[k]) + ", where at most " + std::to_string(max_length_[k]) +
                     " belong");
            if (size - end < static_cast<std::size_t>(len)) {
                whole = false;
                break;
            }
            end += static_cast<std::size_t>(len);
        }
        if (!whole) break;
        row(p + at + 2);
        at = end;
    }
    return at;
}

// One whole row, its lengths already checked against their maxima.
void CopyReader::row(const char* p) {
    const auto next = [&p](std::int32_t& len) {
        len = sbe32(p);
        const char* v = p + 4;
        p = v + (len > 0 ? len : 0);
        return v;
    };
    std::int32_t len = 0;
    const char* v = next(len);
    if (len != 8) fail("an id of " + std::to_string(len) + " bytes, not a bigint");
    const std::int64_t id = sbe64(v);
    v = next(len);
    if (len != 4) fail("a position of " + std::to_string(len) + " bytes, not an integer");
    const std::int32_t pos = sbe32(v);
    if (pos < 0) fail("the position " + std::to_string(pos));
    if ((n_ + 1) * t_.record_size > store::max_table_bytes)
        fail("more rows than a table of the program can hold");
    if (rows_.bytes.size() < (n_ + 1) * t_.record_size)
        rows_.bytes.resize(std::max<std::size_t>(2 * rows_.bytes.size(), 64 * t_.record_size));
    char* record = rows_.bytes.data() + n_ * t_.record_size;

    const std::size_t cols = t_.columns.size();
    for (std::size_t k = 0; k < cols; ++k) {
        const Column& c = t_.columns[k];
        v = next(len);
        const auto size = static_cast<std::size_t>(len);
        const auto wrong_size = [&](const char* type) {
            fail("column " + std::string(c.name) + ": " + std::to_string(len) +
                 " bytes, not a value of type " + type);
        };
        char* field = record + c.offset;
        switch (c.kind) {
            case Kind::text: {
                // As build_field: Windows-1251, cut to the area less its end
                // mark, the rest zero.
                const std::string_view text(v, size);
                views_[k] = text;
                std::memset(field, 0, c.width);
                bool plain = true;
                for (const char ch : text) plain = plain && static_cast<unsigned char>(ch) < 0x80;
                if (plain) {
                    std::memcpy(field, v, std::min(size, c.width - 1));
                    break;
                }
                if (!codec::is_valid_utf8(text))
                    fail("column " + std::string(c.name) + ": a text that is not UTF-8");
                const std::string bytes = codec::utf8_to_cp1251(text);
                bytes.copy(field, std::min(bytes.size(), c.width - 1));
                break;
            }
            case Kind::int8: {
                if (size != 2) wrong_size("smallint");
                const auto n = static_cast<std::int16_t>(be16(v));
                if (n < -128 || n > 127)
                    fail("column " + std::string(c.name) + ": " + std::to_string(n) +
                         " is out of range");
                *field = static_cast<char>(static_cast<std::int8_t>(n));
                break;
            }
            case Kind::int32: {
                if (size != 4) wrong_size("integer");
                const std::int32_t n = sbe32(v);
                std::memcpy(field, &n, 4);
                break;
            }
            case Kind::uint32: {
                if (size != 8) wrong_size("bigint");
                const std::int64_t n = sbe64(v);
                if (n < 0 || n > std::int64_t{0xffffffff})
                    fail("column " + std::string(c.name) + ": " + std::to_string(n) +
                         " is out of range");
                const auto u = static_cast<std::uint32_t>(n);
                std::memcpy(field, &u, 4);
                break;
            }
            case Kind::ints: {
                const std::size_t n = c.width / 4;
                if (size != array_bytes(n))
                    wrong_size(("integer[" + std::to_string(n) + "]").c_str());
                // One dimension of n elements from 1, no null, of integers.
                if (be32(v) != 1 || be32(v + 4) != 0 || be32(v + 8) != int4_oid ||
                    be32(v + 12) != n || be32(v + 16) != 1)
                    fail("column " + std::string(c.name) + ": not an array of " +
                         std::to_string(n) + " integers");
                for (std::size_t i = 0; i < n; ++i) {
                    const char* e = v + 20 + 8 * i;
                    if (sbe32(e) != 4)
                        fail("column " + std::string(c.name) + ": an element of " +
                             std::to_string(sbe32(e)) + " bytes");
                    const std::int32_t x = sbe32(e + 4);
                    std::memcpy(field + 4 * i, &x, 4);
                }
                break;
            }
        }
    }
    v = next(len);
    if (len >= 0) {
        if (static_cast<std::size_t>(len) != t_.record_size)
            fail("raw of " + std::to_string(len) + " bytes, not of the record's " +
                 std::to_string(t_.record_size));
        // The old bytes stand for each field whose typed column still says
        // what they say (rebuild_record, which compares the text forms:
        // the server's own texts, the numbers as the record now holds them).
        const std::vector<std::string> forms = typed_values(t_, record);
        for (std::size_t k = 0; k < cols; ++k)
            if (t_.columns[k].kind != Kind::text) views_[k] = forms[k];
        try {
            rebuild_record(t_, views_, std::string_view(v, static_cast<std::size_t>(len)), record);
        } catch (const std::invalid_argument& e) {
            fail(e.what());
        }
    }
    rows_.ids.push_back(id);
    pos_.push_back(pos);
    ++n_;
}

TableRows CopyReader::finish() {
    CopyReader* self = this;
    return merge({&self, 1});
}

std::size_t CopyReader::rows(std::span<CopyReader* const> parts) {
    std::size_t n = 0;
    for (CopyReader* r : parts) {
        if (!r->ended_ || !r->carry_.empty())
            r->fail(r->carry_.empty() && r->header_ ? "the rows stop before their end mark"
                                                    : "the rows stop within a row");
        n += r->n_;
    }
    return n;
}

void CopyReader::merge_into(std::span<CopyReader* const> parts, char* records, std::int64_t* ids) {
    const std::size_t n = rows(parts);
    if (parts.empty()) return;
    const TableDef& t = parts.front()->t_;
    std::vector<char> placed(n, 0);
    for (CopyReader* r : parts) {
        for (std::size_t i = 0; i < r->n_; ++i) {
            const auto p = static_cast<std::size_t>(r->pos_[i]);
            if (p >= n || placed[p])
                throw BadRows(std::string("table ") + t.name + ": a row has position " +
                              std::to_string(p) + (p < n ? ", as another row has" : "") +
                              " among " + std::to_string(n) +
                              " rows; the positions must be 0, 1, 2, ...");
            placed[p] = 1;
            std::memcpy(records + p * t.record_size, r->rows_.bytes.data() + i * t.record_size,
                        t.record_size);
            ids[p] = r->rows_.ids[i];
        }
    }
    // n rows at distinct positions below n: each position once.
}

TableRows CopyReader::merge(std::span<CopyReader* const> parts) {
    const std::size_t n = rows(parts);
    if (parts.empty()) return {};
    // Usually one reader, its rows come in position order: they are taken
    // as they stand.
    if (parts.size() == 1) {
        CopyReader& r = *parts.front();
        bool in_order = true;
        for (std::size_t i = 0; i < r.n_ && in_order; ++i)
            in_order = r.pos_[i] == static_cast<std::int32_t>(i);
        if (in_order) {
            r.rows_.bytes.resize(r.n_ * r.t_.record_size);
            return std::move(r.rows_);
        }
    }
    TableRows sorted;
    sorted.bytes.resize(n * parts.front()->t_.record_size);
    sorted.ids.resize(n);
    merge_into(parts, sorted.bytes.data(), sorted.ids.data());
    return sorted;
}

namespace {

// A part of a large table's rows (its blocks from `first` to before `end`,
// to the table's end when 0), read over a connection of its own.
struct Part {
    std::size_t table = 0;
    std::uint64_t first = 0, end = 0;
    std::unique_ptr<CopyReader> reader;
    bool read = false;            // whole, over its own connection
    std::exception_ptr bad_rows;  // the rows were refused
};

// A table of this many blocks or more is read in parts, at most this many
// in all, each over a connection of its own (measured at 10^5 orders on a
// local server: 4 MiB parts, at most 12, read the shop in some 160 ms, 8 MiB
// and 8 in some 220 ms, one connection in some 850 ms). A server that
// refuses the connections leaves the parts to the one connection.
std::atomic<std::uint64_t> blocks_per_part{512};
constexpr std::size_t max_parts = 12;

// The rows of a part over a new connection in the snapshot of the main
// one's transaction. A fault of the rows is kept for the main thread; a
// connection that cannot be had leaves the part to the main connection.
void read_part(const std::string& server, const std::string& snapshot, Part& part) {
    try {
        Connection w(server);
        Transaction tx(w, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        w.exec(("SET TRANSACTION SNAPSHOT '" + snapshot + "'").c_str());
        const TableDef& t = tables()[part.table];
        w.copy_out(CopyReader::copy_sql(t, part.first, part.end),
                   [&](std::string_view piece) { part.reader->feed(piece); });
        tx.commit();
        part.read = true;
    } catch (const BadRows&) {
        part.bad_rows = std::current_exception();
    } catch (const Error&) {
        part.reader = std::make_unique<CopyReader>(tables()[part.table]);
    } catch (...) {
        part.bad_rows = std::current_exception();  // out of memory
    }
}

// The parts of the tables of `blocks` blocks each; none for a small shop.
std::vector<Part> parts_of(const std::vector<std::uint64_t>& blocks) {
    const std::uint64_t per_part = std::max<std::uint64_t>(1, blocks_per_part.load());
    std::size_t wanted = 0;
    for (const std::uint64_t b : blocks) wanted += static_cast<std::size_t>(b / per_part);
    std::vector<Part> parts;
    if (wanted < 2) return parts;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        std::size_t n = static_cast<std::size_t>(blocks[k] / per_part);
        if (n == 0) continue;
        if (wanted > max_parts) n = std::max<std::size_t>(1, n * max_parts / wanted);
        for (std::size_t j = 0; j < n; ++j) {
            Part p;
            p.table = k;
            p.first = blocks[k] * j / n;
            p.end = j + 1 == n ? 0 : blocks[k] * (j + 1) / n;
            p.reader = std::make_unique<CopyReader>(tables()[k]);
            parts.push_back(std::move(p));
        }
    }
    return parts;
}

bool snapshot_name(std::string_view s) {
    return !s.empty() && s.size() < 64 && std::all_of(s.begin(), s.end(), [](char ch) {
        return std::isxdigit(static_cast<unsigned char>(ch)) || ch == '-';
    });
}

}  // namespace

namespace {

// Every table's rows in the readers that read them, in one snapshot, and
// the last log entry it includes.
struct ShopReaders {
    std::int64_t seq = 0;
    std::vector<std::vector<std::unique_ptr<CopyReader>>> tables;
    std::vector<CopyReader*> of(std::size_t k) const {
        std::vector<CopyReader*> v;
        for (const auto& r : tables[k]) v.push_back(r.get());
        return v;
    }
};

std::unique_ptr<CopyReader> read_whole(Connection& c, const TableDef& t) {
    auto reader = std::make_unique<CopyReader>(t);
    c.copy_out(CopyReader::copy_sql(t), [&](std::string_view piece) { reader->feed(piece); });
    return reader;
}

ShopReaders read_readers(Connection& c) {
    check_schema(c);
    ShopReaders s;
    s.tables.resize(tables().size());
    if (PQtransactionStatus(c.raw()) != PQTRANS_IDLE) {
        // In the caller's transaction, on its connection alone.
        for (std::size_t k = 0; k < tables().size(); ++k)
            s.tables[k].push_back(read_whole(c, tables()[k]));
        s.seq = c.exec("SELECT coalesce(max(seq), 0) FROM log").number(0, 0);
        return s;
    }
    Transaction tx(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    // The transaction's snapshot is taken here, with the log's end.
    std::string sql = "SELECT coalesce(max(seq), 0), current_setting('block_size')::bigint";
    for (const TableDef& t : tables()) sql += ", pg_relation_size('" + quoted(t.name) + "')";
    const Result sizes = c.exec((sql + " FROM log").c_str());
    s.seq = sizes.number(0, 0);
    const std::int64_t block = std::max<std::int64_t>(1, sizes.number(0, 1));
    std::vector<std::uint64_t> blocks;
    for (std::size_t k = 0; k < tables().size(); ++k)
        blocks.push_back(static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, sizes.number(0, static_cast<int>(k) + 2)) / block));

    std::vector<Part> parts = c.server().empty() ? std::vector<Part>() : parts_of(blocks);
    std::string snapshot;
    if (!parts.empty()) {
        snapshot = std::string(c.exec("SELECT pg_export_snapshot()").value(0, 0));
        if (!snapshot_name(snapshot))
            throw Error("the server named its snapshot \"" + snapshot + "\"");
    }
    {
        // Joined before the parts go, whatever happens.
        std::vector<std::jthread> workers;
        for (Part& p : parts) {
            try {
                workers.emplace_back(read_part, std::cref(c.server()), std::cref(snapshot),
                                     std::ref(p));
            } catch (const std::system_error&) {
                break;  // the rest is read here
            }
        }
        std::vector<bool> split(tables().size(), false);
        for (const Part& p : parts) split[p.table] = true;
        for (std::size_t k = 0; k < tables().size(); ++k)
            if (!split[k]) s.tables[k].push_back(read_whole(c, tables()[k]));
    }
    for (Part& p : parts) {
        if (p.bad_rows) std::rethrow_exception(p.bad_rows);
        if (!p.read) {
            const TableDef& t = tables()[p.table];
            c.copy_out(CopyReader::copy_sql(t, p.first, p.end),
                       [&](std::string_view piece) { p.reader->feed(piece); });
        }
        s.tables[p.table].push_back(std::move(p.reader));
    }
    tx.commit();
    return s;
}

// A table's storage holding the readers' rows, with room to grow as a load
// from the files leaves it: the appends of the desks' entries do not move
// the whole table.
template <class R>
typename store::Table<R>::storage_type storage_of(const store::Table<R>& table,
                                                  std::span<CopyReader* const> readers,
                                                  std::vector<std::int64_t>& ids) {
    const std::size_t n = CopyReader::rows(readers);
    typename store::Table<R>::storage_type fresh;
    try {
        fresh.reserve(n + n / 2 + 16);
        fresh.resize(n);
        ids.resize(n);
    } catch (const std::bad_alloc&) {
        store::throw_no_memory(table.file_name());
    } catch (const std::length_error&) {
        store::throw_no_memory(table.file_name());
    }
    store::advise_large_pages(fresh.data(), n * sizeof(R));
    CopyReader::merge_into(readers, reinterpret_cast<char*>(fresh.data()), ids.data());
    return fresh;
}

}  // namespace

void set_part_blocks(std::uint64_t blocks) { blocks_per_part = blocks; }

ShopSnapshot read_shop(Connection& c) {
    ShopReaders r = read_readers(c);
    ShopSnapshot s;
    s.seq = r.seq;
    for (std::size_t k = 0; k < r.tables.size(); ++k)
        s.tables.push_back(CopyReader::merge(r.of(k)));
    return s;
}

ShopSnapshot load_shop(Connection& c) {
    const ShopReaders r = read_readers(c);
    ShopSnapshot s;
    s.seq = r.seq;
    s.tables.resize(r.tables.size());
    // Storage for every table first, so that a fault or running out of
    // memory leaves all of them as they were.
    auto tovar = storage_of(store::tovars, r.of(0), s.tables[0].ids);
    auto pizzeria = storage_of(store::pizzerias, r.of(1), s.tables[1].ids);
    auto mashine = storage_of(store::mashines, r.of(2), s.tables[2].ids);
    auto zakaz = storage_of(store::zakazs, r.of(3), s.tables[3].ids);
    auto product = storage_of(store::products, r.of(4), s.tables[4].ids);
    auto line = storage_of(store::zakaz_tovars, r.of(5), s.tables[5].ids);
    auto klient = storage_of(store::klients, r.of(6), s.tables[6].ids);
    auto dostavka = storage_of(store::dostavkas, r.of(7), s.tables[7].ids);
    // As a load from memory: the change hooks run, and the file no longer
    // holds the table.
    store::replace_records(store::tovars, std::move(tovar));
    store::replace_records(store::pizzerias, std::move(pizzeria));
    store::replace_records(store::mashines, std::move(mashine));
    store::replace_records(store::zakazs, std::move(zakaz));
    store::replace_records(store::products, std::move(product));
    store::replace_records(store::zakaz_tovars, std::move(line));
    store::replace_records(store::klients, std::move(klient));
    store::replace_records(store::dostavkas, std::move(dostavka));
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

std::optional<store::CivilDate> recorded_shift(Connection& c) {
    const Result day = c.exec("SELECT to_char(day, 'YYYY-MM-DD') FROM shift");
    if (day.rows() != 1 || day.is_null(0, 0)) return std::nullopt;
    return store::parse_date(day.value(0, 0));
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
        shift = recorded_shift(c);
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
