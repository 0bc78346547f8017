/*
 * Turns files of fixed-size records into CSV and back, and checks the tables of one directory
 * against each other, with a Layout giving the record size and the fields. Export loads a file and
 * hands it to the in-memory form, which builds the full text before a byte goes out. Import parses
 * the CSV, matches the header to fields, fills zeroed records, and replaces the file only when no
 * cell was refused. The directory check loads the tables, then passes views of them and its count
 * of findings to the check in memory. Helpers return a reason as text, which the callers prefix
 * with the place it concerns.
 */
#include "tools/data/commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "codec/cp1251.h"
#include "store/file_io.h"
#include "tools/data/csv.h"

namespace data {
namespace {

// The undefined byte of Windows-1251: there is no character to export it as.
constexpr unsigned char no_character = 0x98;

// Words a failed result for a complaint. The statuses that break out of the switch rely on the
// errno value in `error`.
std::string io_reason(const store::IoResult& r) {
    switch (r.status) {
        case store::IoStatus::ok:
            return "ok";
        case store::IoStatus::too_large:
            return "the file is too large";
        case store::IoStatus::open_failed:
        case store::IoStatus::refused:
        case store::IoStatus::read_failed:
        case store::IoStatus::write_failed:
            break;
    }
    // A zero `error` means no system call failed, so there is no strerror text to give and the
    // cause is worded as a change during the read.
    return r.error ? std::strerror(r.error) : "the file changed while it was read";
}

// Owns the bytes that the check's string_views point into, so it has to outlive them.
struct Loaded {
    store::IoResult io;
    std::vector<char> bytes;  // the whole records
    std::size_t count = 0;
};

Loaded load(const Layout& layout, const std::string& path) {
    Loaded l;
    // The buffer can be sized only once the record count is known, so the callback allocates it
    // and returns where the records go. If the callback is not run, `count` stays 0 and `bytes`
    // empty.
    l.io = store::read_records(path, layout.record_size, [&](std::size_t n) {
        l.count = n;
        l.bytes.assign(n * layout.record_size, 0);
        return l.bytes.data();
    });
    return l;
}

// Why a text area cannot be exported so that import gives it back, or empty.
std::string unexportable(const Field& f, const char* area, std::size_t& len) {
    // The search is bounded by the field width because a full area has no zero to stop at. With a
    // width of 20, a zero at offset 5 gives len 5; 20 non-zero bytes are refused, as import takes
    // at most 19.
    const void* nul = std::memchr(area, 0, f.width);
    len = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - area) : f.width;
    if (!nul) {
        return "the text fills all " + std::to_string(f.width) +
               " bytes with no terminating zero, one more than import accepts";
    }
    // Only the text before the first zero is examined. What follows it is not exported, and import
    // leaves zeros there.
    for (std::size_t i = 0; i < len; ++i) {
        if (static_cast<unsigned char>(area[i]) == no_character) {
            return "the text holds byte 0x98 at offset " + std::to_string(i) +
                   ", which is no Windows-1251 character";
        }
    }
    return {};
}

// A place in the CSV for a complaint, line and column counted from 1. `name` is borrowed, not
// copied; it points into a layout's field.
struct Where {
    std::size_t line;
    std::size_t column;
    const std::string* name;  // null for a header cell
};

std::string at(const Where& w) {
    std::string s = "line " + std::to_string(w.line) + ", column " + std::to_string(w.column);
    if (w.name) s += " (" + *w.name + ")";
    return s;
}

// Parses a cell into a numeric field; returns the reason it does not fit.
std::optional<std::string> parse_number(const Field& f, const std::string& text,
                                        std::int64_t& value) {
    if (text.empty()) return "empty cell; a whole number is needed";
    // One leading minus is allowed, a plus or a space is not. For "-" alone digits is 1, equal to
    // the size, so it is refused as having no digits.
    std::size_t digits = text[0] == '-' ? 1 : 0;
    if (digits == text.size()) return "\"" + text + "\" is not a whole number";
    for (std::size_t i = digits; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return "\"" + text + "\" is not a whole number";
    }
    const std::string range = std::string(" is out of range for ") + kind_name(f.kind) + " (" +
                              std::to_string(min_of(f.kind)) + ".." +
                              std::to_string(max_of(f.kind)) + ")";
    // Parsing goes to 64 bits first, whatever the field's kind. A number too long even for that,
    // such as 99999999999999999999, gets the same range message as one that only misses the
    // field's own limits below.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) return text + range;
    if (ec != std::errc() || end != text.data() + text.size()) {
        return "\"" + text + "\" is not a whole number";
    }
    if (value < min_of(f.kind) || value > max_of(f.kind)) return text + range;
    return std::nullopt;
}

// Why a text does not convert to Windows-1251: its first character that has
// no Windows-1251 byte, or the first byte that is not UTF-8.
std::string unconvertible(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        // Steps by whole UTF-8 sequences, so that a character is tested and quoted complete; a
        // length of 0 marks a byte that starts no valid sequence.
        const std::size_t n = codec::utf8_sequence_length(text, i);
        if (n == 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(text[i]));
            return std::string("byte ") + hex + " (byte " + std::to_string(i + 1) +
                   " of the cell) is not UTF-8";
        }
        // Single-byte sequences are ASCII, which Windows-1251 shares, so only longer ones need the
        // test.
        if (n > 1 && !codec::fits_cp1251(text.substr(i, n))) {
            std::string why = "\"";
            why.append(text, i, n).append("\" has no Windows-1251 character");
            return why;
        }
        i += n;
    }
    // Reached only when the scan finds no culprit although the conversion reported a loss; the
    // caller still gets a non-empty reason.
    return "the text has no Windows-1251 form";
}

// Stores a cell into a text field; returns the reason it does not fit.
std::optional<std::string> put_text(const Field& f, const std::string& text, char* area) {
    bool lossless = true;
    const std::string bytes = codec::utf8_to_cp1251(text, &lossless);
    if (!lossless) return unconvertible(text);
    // A zero inside the text would end it early when the field is read back, losing the rest.
    if (bytes.find('\0') != std::string::npos) return "the text holds a zero byte";
    // Windows-1251 uses one byte per character, so the byte count is also the character count. One
    // byte of the width is kept for the terminating zero: a width of 20 takes 19 characters.
    if (bytes.size() > f.width - 1) {
        return "the text is " + std::to_string(bytes.size()) +
               " characters long; the field holds at most " + std::to_string(f.width - 1);
    }
    // Relies on the caller passing a zeroed area: neither the terminating zero nor the padding is
    // written here.
    std::copy(bytes.begin(), bytes.end(), area);  // the rest stays zero
    return std::nullopt;
}

}  // namespace

int export_table(const Layout& layout, const std::string& path, std::ostream& out,
                 std::ostream& err) {
    const Loaded l = load(layout, path);
    if (!l.io) {
        err << "cannot read " << path << ": " << io_reason(l.io) << "\n";
        return 1;
    }
    return export_records(layout, std::string_view(l.bytes.data(), l.bytes.size()), path, out, err);
}

int export_records(const Layout& layout, std::string_view records, const std::string& name,
                   std::ostream& out, std::ostream& err) {
    // The division rounds down, so bytes after the last whole record would be left out.
    const std::size_t count = records.size() / layout.record_size;
    std::string csv;
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        if (i) csv.push_back(',');
        csv += layout.fields[i].name;
    }
    csv.push_back('\n');

    // A refused text does not stop the loop, so one run lists all of them. The CSV built meanwhile
    // has gaps, but it is dropped below when the count is not zero.
    int refused = 0;
    for (std::size_t r = 0; r < count; ++r) {
        const char* rec = records.data() + r * layout.record_size;
        for (std::size_t i = 0; i < layout.fields.size(); ++i) {
            const Field& f = layout.fields[i];
            if (i) csv.push_back(',');
            if (f.kind != Kind::text) {
                csv += std::to_string(read_number(f, rec));
                continue;
            }
            std::size_t len = 0;
            const std::string why = unexportable(f, rec + f.offset, len);
            if (!why.empty()) {
                err << name << ": record " << r << ", field " << f.name << ": " << why << "\n";
                ++refused;
                continue;
            }
            put_csv_field(csv, codec::cp1251_to_utf8(std::string_view(rec + f.offset, len)));
        }
        csv.push_back('\n');
    }
    if (refused) {
        err << "nothing exported: " << refused
            << " text(s) above cannot be written as CSV that imports back unchanged\n";
        return 1;
    }
    out << csv;
    // Flushing before the test brings a failure in buffered output into the stream state, so that
    // it reaches the exit status.
    out.flush();
    if (!out) {
        err << "cannot write the CSV\n";
        return 1;
    }
    return 0;
}

int import_table(const Layout& layout, const std::string& path, std::string_view csv,
                 std::ostream& err) {
    const auto refuse = [&](const std::string& what) {
        err << what << "\n" << path << " not written\n";
        return 1;
    };

    std::vector<Row> rows;
    try {
        parse_csv(csv, rows);
    } catch (const CsvError& e) {
        // Past the header the column has a field name to go with its number.
        const Field* f = nullptr;
        // Rows parsed before the error are still in `rows`, so the header can name the column. The
        // error may lie in the header itself or beyond its last column, and the header cell may
        // name no field; then only the number is given.
        if (!rows.empty() && e.column <= rows[0].cells.size()) {
            f = layout.field(rows[0].cells[e.column - 1].text);
        }
        return refuse(at(Where{e.line, e.column, f ? &f->name : nullptr}) + ": " + e.what());
    }
    if (rows.empty())
        return refuse("line 1: no header row; it names the fields of " + layout.name +
                      " given in each row");

    // The header names the columns; each field at most once.
    std::vector<const Field*> columns;
    // Maps a field name to the column that first gave it, for the message on a repeat.
    std::map<std::string, std::size_t> seen;
    for (std::size_t c = 0; c < rows[0].cells.size(); ++c) {
        const Cell& h = rows[0].cells[c];
        const Where w{h.line, c + 1, nullptr};
        const Field* f = layout.field(h.text);
        if (!f) {
            std::string known;
            for (const Field& k : layout.fields) known += (known.empty() ? "" : ", ") + k.name;
            return refuse(at(w) + ": \"" + h.text + "\" is no field of " + layout.name +
                          " (fields: " + known + ")");
        }
        if (const auto [it, fresh] = seen.emplace(h.text, c + 1); !fresh) {
            return refuse(at(w) + ": field \"" + h.text + "\" is named again (first in column " +
                          std::to_string(it->second) + ")");
        }
        columns.push_back(f);
    }

    // One record per row after the header; the empty case was refused above, so the subtraction
    // cannot wrap. Starting from zeros matters: a field the header leaves out becomes 0 or an
    // empty text, and put_text counts on it. A header alone yields an empty file.
    std::vector<char> bytes((rows.size() - 1) * layout.record_size, 0);
    int refused = 0;
    constexpr int max_reported = 20;
    // The limit is tested between rows, not cells, so the list can run past it: with 19 refused, a
    // row with 3 bad cells brings it to 22.
    for (std::size_t r = 1; r < rows.size() && refused < max_reported; ++r) {
        const Row& row = rows[r];
        if (row.cells.size() != columns.size()) {
            // Points at the first column that is lacking or extra. With 5 header columns, a row of
            // 3 gives column 4 with its field name; a row of 7 gives column 6, which has no name.
            const std::size_t c = std::min(row.cells.size(), columns.size()) + 1;
            const std::string* name = c <= columns.size() ? &columns[c - 1]->name : nullptr;
            err << at(Where{row.line, c, name}) << ": the row has " << row.cells.size()
                << " column(s), the header names " << columns.size() << "\n";
            ++refused;
            continue;
        }
        char* rec = bytes.data() + (r - 1) * layout.record_size;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const Field& f = *columns[c];
            const Cell& cell = row.cells[c];
            std::optional<std::string> why;
            if (f.kind == Kind::text) {
                why = put_text(f, cell.text, rec + f.offset);
            } else {
                std::int64_t v = 0;
                why = parse_number(f, cell.text, v);
                // Written only after the range check, so the value fits the field's kind.
                if (!why) write_number(f, rec, v);
            }
            if (why) {
                err << at(Where{cell.line, c + 1, &f.name}) << ": " << *why << "\n";
                ++refused;
            }
        }
    }
    // One bad cell holds back the whole table; the good rows are not written without it.
    if (refused) return refuse("nothing imported");

    const store::IoResult w = store::write_file_atomically(path, bytes.data(), bytes.size());
    if (!w) {
        err << "cannot write " << path << ": " << io_reason(w) << "\n";
        return 1;
    }
    return 0;
}

int check_dir(const std::string& dir, std::ostream& out, std::ostream& err) {
    struct stat dst {};
    if (::stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) {
        err << dir << " is not a directory\n";
        return 2;
    }
    // Sized once up front and kept until the return: `tables` holds views into these buffers,
    // which must not be freed or moved before check_tables is done.
    std::vector<Loaded> loaded(layouts().size());
    std::vector<TableContents> tables(layouts().size());
    std::size_t findings = 0;
    for (std::size_t k = 0; k < layouts().size(); ++k) {
        const Layout& l = layouts()[k];
        const std::string path = dir + "/" + l.file;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            // A shop from before the order desk has no files of its tables.
            if (!(l.optional() && errno == ENOENT)) {
                out << l.file << ": missing (" << std::strerror(errno)
                    << "); read as an empty table\n";
                ++findings;
            }
            // Set for any failed stat, also where no finding was listed, so that the count
            // comparison skips this table.
            tables[k].missing = true;
            continue;
        }
        Loaded& t = loaded[k];
        t = load(l, path);
        if (!t.io) {
            out << l.file << ": cannot be read: " << io_reason(t.io) << "\n";
            // The remainder comes from the size stat gave, as load keeps only whole records. With
            // 100-byte records, 250 bytes give 2 records and a rest of 50. The whole ones are
            // still checked.
            ++findings;
        } else if (const auto rest = static_cast<std::size_t>(st.st_size) % l.record_size) {
            out << l.file << ": " << st.st_size << " bytes: " << t.count << " whole "
                << l.record_size << "-byte records and a partial record of " << rest
                << " bytes at the end\n";
            ++findings;
        }
        tables[k].records = std::string_view(t.bytes.data(), t.count * l.record_size);
    }
    return check_tables(tables, dir, out, err, findings);
}

int check_tables(const std::vector<TableContents>& contents, const std::string& where,
                 std::ostream& out, std::ostream& err, std::size_t findings) {
    std::map<std::string, TableContents> tables;
    for (std::size_t k = 0; k < layouts().size(); ++k) {
        // Keyed by name because references and one-per-record rules name their tables. Layouts
        // beyond the end of `contents` count as missing.
        tables[layouts()[k].name] = k < contents.size() ? contents[k] : TableContents{{}, true};
    }
    const auto count_of = [&](const std::string& name) {
        return tables[name].records.size() / layout_named(name)->record_size;
    };
    const auto finding = [&](const std::string& line) {
        out << line << "\n";
        ++findings;
    };

    // A table of one record per record of another: the two counts agree.
    // Without its file (a shop from before the desk) every record has none.
    for (const Layout& l : layouts()) {
        if (l.one_per().empty() || tables[l.name].missing) continue;
        const std::size_t have = count_of(l.name);
        const std::size_t want = count_of(std::string(l.one_per()));
        const std::string& other = layout_named(l.one_per())->file;
        // Record numbers in the message count from 0: 3 records for 5 lists 3 to 4. As have is
        // less than want, want is at least 1 and want - 1 cannot wrap.
        if (have < want) {
            finding(l.file + ": " + std::to_string(have) + " records for the " +
                    std::to_string(want) + " of " + other + "; records " + std::to_string(have) +
                    " to " + std::to_string(want - 1) + " of " + other +
                    " have none and are read as empty");
        } else if (have > want) {
            finding(l.file + ": " + std::to_string(have) + " records for the " +
                    std::to_string(want) + " of " + other + "; records " + std::to_string(want) +
                    " to " + std::to_string(have - 1) + " belong to none and go at the next save");
        }
    }

    // File by file, record by record, in field order.
    for (const Layout& l : layouts()) {
        const std::string_view bytes = tables[l.name].records;
        const std::size_t n = bytes.size() / l.record_size;
        for (std::size_t r = 0; r < n; ++r) {
            const char* rec = bytes.data() + r * l.record_size;
            for (const Reference& ref : l.references) {
                const Field& f = *l.field(ref.field);
                const auto count = static_cast<std::int64_t>(count_of(ref.target));
                const std::int64_t v = read_number(f, rec);
                // Tested before the range, since the value for none may lie outside it.
                if (ref.has_none && v == ref.none) continue;
                // The lower bound comes first, so the difference is not negative. With first 1 and
                // 3 records, 1 to 3 pass and 4 fails, as 4 - 1 is not below 3. An empty or missing
                // target has count 0, so every value but none is listed.
                if (v >= ref.first && v - ref.first < count) continue;
                std::string line = l.file + ": record " + std::to_string(r) + ", field " + f.name +
                                   ": " + std::to_string(v) + " names no record of " +
                                   layout_named(ref.target)->file + " (" + std::to_string(count) +
                                   " records";
                line += ref.first == 1 ? ", numbered from 1" : ", positions from 0";
                if (ref.has_none) line += "; " + std::to_string(ref.none) + " for none";
                finding(line + ")");
            }
        }
    }

    // The total includes what the caller had already listed, so a damaged file alone is enough for
    // status 1.
    if (findings) {
        err << findings << " finding(s) in " << where << "\n";
        return 1;
    }
    out << "no findings in " << where << "\n";
    return 0;
}

}  // namespace data
