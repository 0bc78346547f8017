#include "fuzz/checks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/cp1251.h"
#include "forms/testAccess.h"
#include "forms/tovarUnit.h"
#include "forms/zakazUnit.h"
#include "store/journal.h"
#include "store/records.h"
#include "store/shift.h"
#include "store/tables.h"

namespace fuzz {

bool trace = false;
std::filesystem::path home_dir;

// ---------------------------------------------------------------------------
// Failure reports

namespace {

std::vector<std::string> steps;  // what the current input did so far

}  // namespace

void clear_steps() { steps.clear(); }

void note(std::string step) {
    if (trace) std::fprintf(stderr, "action: %s\n", step.c_str());
    steps.push_back(std::move(step));
}

void begin_step(const std::string& step) { steps.push_back(step); }

void end_step(const std::string& step) { steps.back() = step; }

[[noreturn]] void fail(const std::string& what) {
    // The fuzzer writes the input where it was told, relative to its own
    // directory.
    std::error_code ec;
    std::filesystem::current_path(home_dir, ec);
    std::fprintf(stderr, "\n*** broken: %s\n*** actions of this input:\n", what.c_str());
    for (const std::string& s : steps) std::fprintf(stderr, "  %s\n", s.c_str());
    std::fflush(stderr);
    std::abort();
}

void expect(bool ok, const std::string& what) {
    if (!ok) fail(what);
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '"' || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// ---------------------------------------------------------------------------
// Message boxes: recorded, never shown

namespace {

bool has_cyrillic(std::string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == 0xD0 || c == 0xD1) return true;  // U+0400 to U+047F
    }
    return false;
}

class RecordingSink : public ui::MessageSink {
public:
    void message(const std::string& text) override { add("message", text); }
    void error(const std::string& text) override { add("error", text); }

    std::size_t count() const { return count_; }
    std::size_t errors() const { return errors_; }

private:
    void add(const char* kind, const std::string& text) {
        if (trace) std::fprintf(stderr, "%s: %s\n", kind, text.c_str());
        // The operator must be able to read every box: no empty text (an
        // exception that is not the layer's shows as an empty error box),
        // and nothing that is not UTF-8, which the box would garble.
        expect(!text.empty(), std::string("an empty ") + kind + " box");
        expect(codec::is_valid_utf8(text),
               std::string("a ") + kind + " box that is not UTF-8: " + quoted(text));
        // Every text of the program is Russian; a box without a Cyrillic
        // letter is some library's exception text ("vector::_M_range_check",
        // "std::bad_alloc") that escaped to the operator.
        expect(has_cyrillic(text),
               std::string("a ") + kind + " box the operator cannot read: " + quoted(text));
        ++count_;
        if (kind[0] == 'e') ++errors_;
    }

    std::size_t count_ = 0;
    std::size_t errors_ = 0;
};

RecordingSink sink;

}  // namespace

void record_message_boxes() { ui::SetMessageSink(&sink); }

Boxes::Boxes() : count_(sink.count()), errors_(sink.errors()) {}
bool Boxes::none() const { return sink.count() == count_; }
bool Boxes::no_error() const { return sink.errors() == errors_; }

// ---------------------------------------------------------------------------
// The tables and the files

namespace {

template <class R>
std::string bytes_of(const store::Table<R>& t) {
    // The records held, then those the table stands for past them.
    std::string bytes(reinterpret_cast<const char*>(t.data()), t.count() * sizeof(R));
    for (std::size_t i = t.count(); i < t.length(); ++i) {
        bytes.append(reinterpret_cast<const char*>(&t[i]), sizeof(R));
    }
    return bytes;
}

bool read_file(const char* name, std::string& out) {
    std::ifstream f(name, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// The record size of each table, in the store's order.
std::array<std::size_t, data_file_count> record_sizes() {
    std::array<std::size_t, data_file_count> sizes{};
    std::size_t i = 0;
    store::for_each_table([&](const auto& table) {
        sizes[i++] = sizeof(typename std::remove_cvref_t<decltype(table)>::record_type);
    });
    return sizes;
}

}  // namespace

const std::array<const char*, data_file_count>& data_files() {
    static const std::array<const char*, data_file_count> names = [] {
        std::array<const char*, data_file_count> out{};
        std::size_t i = 0;
        store::for_each_table([&](const auto& table) {
            if (i < out.size()) out[i] = table.file_name();
            ++i;
        });
        if (i != out.size()) {
            std::fprintf(stderr, "fuzz_operator: the store has %zu tables, the input %zu files\n",
                         i, out.size());
            std::abort();
        }
        return out;
    }();
    return names;
}

std::array<std::string, data_file_count> table_bytes() {
    std::array<std::string, data_file_count> bytes;
    std::size_t i = 0;
    store::for_each_table([&](const auto& table) { bytes[i++] = bytes_of(table); });
    return bytes;
}

// Whether the table of file i is one of the order desk's that holds nothing a
// missing file would not give back (no customers, orders without details):
// its file is then not written.
bool desk_table_says_nothing(std::size_t i, const std::string& table) {
    if (i == static_cast<std::size_t>(store::TableId::klient)) return table.empty();
    if (i != static_cast<std::size_t>(store::TableId::dostavka)) return false;
    const store::dostavka none = store::no_details();
    for (std::size_t at = 0; at + sizeof none <= table.size(); at += sizeof none) {
        if (std::memcmp(table.data() + at, &none, sizeof none) != 0) return false;
    }
    return true;
}

void expect_files_hold_tables(const char* after) {
    const auto tables = table_bytes();
    for (std::size_t i = 0; i < data_file_count; ++i) {
        std::string file;
        struct stat st {};
        if (::lstat(data_files()[i], &st) != 0 && desk_table_says_nothing(i, tables[i])) continue;
        expect(read_file(data_files()[i], file),
               std::string(after) + " reported nothing, but " + data_files()[i] + " is missing");
        expect(file == tables[i], std::string(after) + " reported nothing, but " + data_files()[i] +
                                      " does not hold its table");
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
        const std::string name = entry.path().filename().string();
        if (name == store::journal_file_name) {
            // The journal stays beside the data files, empty once the write
            // it guarded is complete.
            std::string journal;
            expect(read_file(store::journal_file_name, journal) && journal.empty(),
                   std::string(after) + " reported nothing, but left a record in " + name);
            continue;
        }
        if (name == store::shift_file_name) {
            // The record of the shift, made with its first order or at a
            // start with orders: always one whole date.
            expect(store::read_shift_file().has_value(),
                   std::string(after) + " left a damaged record in " + name);
            continue;
        }
        bool known = false;
        for (const char* d : data_files()) known = known || name == d;
        expect(known, std::string(after) + " left a stray file: " + name);
    }
}

void expect_tables_hold_files(const char* after) {
    const auto tables = table_bytes();
    const auto sizes = record_sizes();
    for (std::size_t i = 0; i < data_file_count; ++i) {
        std::string file;
        if (!read_file(data_files()[i], file)) {
            // A shop from before the order desk: its tables start empty.
            if (desk_table_says_nothing(i, tables[i])) continue;
            fail(std::string(after) + " reported nothing, but " + data_files()[i] + " is missing");
        }
        file.resize(file.size() / sizes[i] * sizes[i]);
        if (i == static_cast<std::size_t>(store::TableId::dostavka)) {
            // One record per order: the file's extra records are dropped,
            // and orders beyond its end have none.
            const store::dostavka none = store::no_details();
            std::string want = file.substr(0, std::min(file.size(), tables[i].size()));
            while (want.size() < tables[i].size()) {
                want.append(reinterpret_cast<const char*>(&none), sizeof none);
            }
            file = want;
        }
        expect(file == tables[i], std::string(after) + " reported nothing, but the table of " +
                                      data_files()[i] + " is not the file's records");
    }
}

void expect_pizzerias_saved(const Boxes& boxes, const std::string& step) {
    if (!mainF->pizzeriaRB->Checked() || !boxes.none()) return;
    std::string file;
    expect(read_file(store::pizzerias.file_name(), file) && file == bytes_of(store::pizzerias),
           step + ": a pizzeria edit reported nothing, but " + store::pizzerias.file_name() +
               " does not hold the table");
}

// ---------------------------------------------------------------------------
// The main window's grid

namespace {

const std::array<View, 6> views = {{
    {&TmainF::zakazRB, store::zakaz_count, 8},
    {&TmainF::pizzeriaRB, store::pizzeria_count, 4},
    {&TmainF::machineRB, store::mashine_count, 4},
    {&TmainF::prodRB, store::product_count, 5},
    {&TmainF::tovarRB, store::tovar_count, 7},
    {&TmainF::klientRB, store::klient_count, 7},
}};

}  // namespace

const View* shown_view() {
    for (const View& v : views) {
        if ((mainF->*v.radio)->Checked()) return &v;
    }
    return nullptr;
}

void expect_grid_is_text() {
    const ui::TStringGrid& g = *mainF->SG;
    for (int r = 0; r < g.RowCount(); ++r) {
        for (int c = 0; c < g.ColCount(); ++c) {
            if (!codec::is_valid_utf8(g.Cells(c, r))) {
                fail("grid cell " + std::to_string(c) + "," + std::to_string(r) +
                     " is not UTF-8: " + quoted(g.Cells(c, r)));
            }
        }
    }
}

void expect_view_filled(const char* after) {
    const View* v = shown_view();
    expect(v != nullptr, std::string("no radio button selected after ") + after);
    const ui::TStringGrid& g = *mainF->SG;
    const auto rows = static_cast<std::int64_t>(v->count()) + 1;
    expect(g.RowCount() == rows, std::string(after) + ": the grid has " +
                                     std::to_string(g.RowCount()) + " rows for " +
                                     std::to_string(rows - 1) + " records");
    expect(g.ColCount() == v->columns,
           std::string(after) + ": the grid has " + std::to_string(g.ColCount()) + " columns");
    expect(g.FixedRows() == (rows > 1 ? 1 : 0), std::string(after) + ": wrong fixed rows");
    expect_grid_is_text();
}

// ---------------------------------------------------------------------------
// What holds after every action

void expect_invariants(const char* after) {
    const std::string at = std::string(" after ") + after;
    const std::uint32_t pending_size = ZakazAccess::size(*zakazF);
    const std::int32_t chosen_count = TovarAccess::count(*tovarF);
    expect(pending_size <= pending_capacity, "pending_size past the capacity" + at);
    // A submitted order empties the entries and hides the window, whose
    // lines are rebuilt at its next showing; only a window on screen must
    // show its entries.
    const int order_lines = zakazF->selectedLB->Items().Count();
    expect(!zakazF->Visible() || order_lines == static_cast<int>(pending_size),
           "the order window lists " + std::to_string(order_lines) + " lines for " +
               std::to_string(pending_size) + " entries" + at);

    expect(chosen_count >= 0 && chosen_count <= store::product_slots,
           "chosen_count out of range" + at);
    const int chosen_lines = tovarF->selectedLB->Items().Count();
    expect(chosen_lines == chosen_count, "the goods editor lists " + std::to_string(chosen_lines) +
                                             " products for " + std::to_string(chosen_count) +
                                             " chosen" + at);
    for (int k = chosen_count; k < store::product_slots; ++k) {
        expect(TovarAccess::products(*tovarF)[static_cast<std::size_t>(k)] == -1,
               "a chosen product slot past chosen_count is used" + at);
    }
    const int product_lines = tovarF->addLB->Items().Count();
    expect(static_cast<std::size_t>(product_lines) == TovarAccess::product_map(*tovarF).size(),
           "the goods editor's product list and product_map differ in length" + at);
}

}  // namespace fuzz
