// libFuzzer target: hostile data files and a random operator.
//
// Each input becomes six data files of arbitrary bytes in the working
// directory, then the program starts on them as its entry point would
// (FormShow of the main window) and an operator works through all three
// windows with actions drawn from the rest of the input: every radio button,
// add and delete rows, cell clicks and edits with arbitrary texts, the report,
// load, save, refresh, close and start again, the order window and the goods
// editor with picks, typed texts and numbers of every size. Handlers run
// through the application's Dispatch, as the message loop runs them, so an
// exception ends in the error box exactly as it does in the program.
//
// Besides what the sanitizers catch, after every action the target checks
// what must hold whatever the input: the chosen lists show exactly their
// entries, every message box has a readable text, every filled grid has a row
// per record and only UTF-8 text, and a save or load that reported nothing
// left the files and the tables equal. A broken check prints the actions of
// the input and aborts, which libFuzzer reports as a crash.
//
// The windows are created once per process; before each input the tables,
// the windows' state and their controls are put back as at start-up, so that
// every input runs the same on its own.
//
// MOLVARAN_FUZZ_TRACE=1 prints every action and message as it happens.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QModelIndex>
#include <QTest>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "forms/mainUnit.h"
#include "forms/tovarUnit.h"
#include "forms/zakazUnit.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/input_layout.h"
#include "platform/ui.h"
#include "codec/cp1251.h"
#include "store/clock.h"
#include "store/records.h"
#include "store/tables.h"

namespace {

using fuzz::FuzzInput;

bool trace = false;

// ---------------------------------------------------------------------------
// Failure reports

std::vector<std::string> steps;  // what the current input did so far

void note(std::string step) {
    if (trace) std::fprintf(stderr, "action: %s\n", step.c_str());
    steps.push_back(std::move(step));
}

std::filesystem::path home_dir;  // the fuzzer's own working directory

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

bool has_cyrillic(std::string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == 0xD0 || c == 0xD1) return true;  // U+0400 to U+047F
    }
    return false;
}

// ---------------------------------------------------------------------------
// Message boxes: recorded, never shown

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

// Messages and errors shown since it was made.
class Boxes {
public:
    Boxes() : count_(sink.count()), errors_(sink.errors()) {}
    bool none() const { return sink.count() == count_; }
    bool no_error() const { return sink.errors() == errors_; }

private:
    std::size_t count_;
    std::size_t errors_;
};

void run(const std::function<void()>& handler) { ui::Application->Dispatch(handler); }

// ---------------------------------------------------------------------------
// The controls as they were created, to put them back before each input

struct Initial {
    std::vector<std::pair<ui::TLabeledEdit*, std::string>> edits;
    std::vector<std::pair<ui::TComboBox*, std::string>> combos;
    std::vector<ui::TListBox*> lists;
    int rows = 0, cols = 0, fixed = 0;
    std::vector<int> widths;
};
Initial initial;

void remember_controls(const ui::TWinControl* parent) {
    for (ui::TControl* c : parent->Controls()) {
        if (auto* e = dynamic_cast<ui::TLabeledEdit*>(c)) initial.edits.emplace_back(e, e->Text());
        if (auto* b = dynamic_cast<ui::TComboBox*>(c)) initial.combos.emplace_back(b, b->Text());
        if (auto* l = dynamic_cast<ui::TListBox*>(c)) initial.lists.push_back(l);
        if (auto* w = dynamic_cast<ui::TWinControl*>(c)) remember_controls(w);
    }
}

void restore_controls() {
    for (auto& [edit, text] : initial.edits) edit->SetText(text);
    for (auto& [combo, text] : initial.combos) {
        combo->Items().Clear();
        combo->SetText(text);
    }
    for (ui::TListBox* list : initial.lists) list->Items().Clear();

    ui::TStringGrid& g = *mainF->SG;
    g.SetRowCount(1);
    g.SetColCount(1);
    g.SetCells(0, 0, "");
    g.SetRowCount(initial.rows);
    g.SetColCount(initial.cols);
    for (int c = 0; c < initial.cols; ++c) {
        g.SetColWidths(c, initial.widths[static_cast<std::size_t>(c)]);
        for (int r = 0; r < initial.rows; ++r) g.SetCells(c, r, "");
    }
    if (initial.fixed < g.RowCount()) g.SetFixedRows(initial.fixed);
    g.SetCurrent(0, initial.fixed);
    mainF->submitB->SetEnabled(true);
    mainF->addB->SetEnabled(true);
    mainF->zakazRB->SetChecked(true);
}

// The state the order window and the goods editor keep for the whole run.
void restore_unit_state() {
    pending_pizzeria = -1;
    pending_size = 0;
    pending_sum = 0;
    for (std::uint32_t k = 0; k < pending_capacity; ++k) pending_tovars[k] = pending_counts[k] = 0;

    chosen_type = -1;
    chosen_pizzeria = -1;
    product_map.clear();
    for (std::int32_t& p : chosen_products) p = -1;
    chosen_count = 0;
}

// ---------------------------------------------------------------------------
// Start-up, once per process

std::filesystem::path work_dir;

void remove_work_dir() {
    std::error_code ec;
    std::filesystem::current_path(home_dir, ec);
    if (!work_dir.empty()) std::filesystem::remove_all(work_dir, ec);
}

void remove_dead_work_dirs(const std::filesystem::path& base) {
    const std::string prefix = "molvaran-fuzz-";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid <= 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
            std::filesystem::remove_all(entry.path(), ec);
        }
    }
}

void quiet_qt(QtMsgType, const QMessageLogContext&, const QString& msg) {
    if (trace) std::fprintf(stderr, "qt: %s\n", msg.toUtf8().constData());
}

void start_once() {
    static bool started = false;
    if (started) return;
    started = true;

    trace = std::getenv("MOLVARAN_FUZZ_TRACE") != nullptr;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(quiet_qt);

    // The data files live in a directory of this process; in memory where
    // there is a memory file system, since every save syncs the disk.
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec) || access(base.c_str(), W_OK) != 0) {
        base = std::filesystem::temp_directory_path();
    }
    // libFuzzer often ends a process without running its exit handlers, so
    // each process also removes the directories of processes that are gone.
    remove_dead_work_dirs(base);
    std::string pattern =
        (base / ("molvaran-fuzz-" + std::to_string(getpid()) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    work_dir = pattern;
    home_dir = std::filesystem::current_path();
    std::filesystem::current_path(work_dir);
    std::atexit(remove_work_dir);

    ui::SetMessageSink(&sink);
    store::set_message_hook([](const std::string& text) { ui::ShowMessage(text); });
    static int argc = 1;
    static char arg0[] = "fuzz_operator";
    static char* argv[] = {arg0, nullptr};
    ui::Application->Initialize(argc, argv);
    ui::Application->CreateForm(mainF);
    ui::Application->CreateForm(zakazF);
    ui::Application->CreateForm(tovarF);

    // The windows count as shown, and behave so, but are never drawn:
    // painting would take most of the time of every action.
    for (ui::TForm* f : ui::Application->Forms()) {
        f->Widget()->setAttribute(Qt::WA_DontShowOnScreen);
        remember_controls(f);
    }
    const ui::TStringGrid& g = *mainF->SG;
    initial.rows = g.RowCount();
    initial.cols = g.ColCount();
    initial.fixed = g.FixedRows();
    for (int c = 0; c < initial.cols; ++c) initial.widths.push_back(g.ColWidths(c));

    // The main window is on screen, as in the program. Its first showing
    // loads from the empty directory; each input loads again.
    run([] { mainF->Show(); });
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------------------
// Texts and numbers the operator types

// Words with and without Windows-1251 equivalents: Cyrillic, the euro sign
// (which it has), CJK, an emoji and a combining mark (which it has not).
constexpr std::array<const char*, 12> words = {"пицца", "Маргарита", "нет",       "none",
                                               "ё",     "€",         "中文",      "😀",
                                               "й",     "\xC2\xA0",  "e\xCC\x81", "\xD0"};

std::string raw_number_text(FuzzInput& in) {
    switch (in.below(9)) {
        case 0:
            return std::to_string(static_cast<int>(in.byte()) - 30);
        case 1:
            return std::to_string(in.int32());
        case 2:
            return std::to_string(static_cast<std::int64_t>(in.int32()) * 7919);  // past 32 bits
        case 3: {
            static constexpr std::array<const char*, 12> edges = {
                "2147483647", "-2147483648",          "2147483648", "-2147483649", "0",  "-0",
                "4294967295", "99999999999999999999", "1e3",        "0x10",        "10", "11"};
            return edges[in.below(edges.size())];
        }
        case 4: {
            static constexpr std::array<const char*, 6> around = {" ", "+", "-", "  ", "\t", "--"};
            std::string n = std::to_string(static_cast<int>(in.byte()));
            return in.byte() & 1 ? around[in.below(around.size())] + n
                                 : n + around[in.below(around.size())];
        }
        case 5: {
            std::string digits(1 + in.below(40), '9');
            for (char& d : digits) d = static_cast<char>('0' + in.below(10));
            return digits;
        }
        case 6:
            return "";
        case 7:
            return std::to_string(static_cast<int>(in.byte() % 40));
        default:
            return in.bytes(in.below(12));
    }
}

std::string raw_any_text(FuzzInput& in) {
    switch (in.below(7)) {
        case 0:
            return raw_number_text(in);
        case 1:
            return in.bytes(in.below(48));
        case 2: {
            // Long: a short piece repeated, cut anywhere, UTF-8 sequences too.
            const std::string piece = in.byte() & 1 ? std::string(words[in.below(words.size())])
                                                    : in.bytes(1 + in.below(6));
            const std::size_t n = in.u16() % 400;
            std::string s;
            while (!piece.empty() && s.size() < n) s += piece;
            if (s.size() > n) s.resize(n);
            return s;
        }
        case 3: {
            std::string s;
            for (unsigned k = 1 + in.below(4); k > 0; --k) {
                s += words[in.below(words.size())];
                if (in.byte() & 1) s += ' ';
            }
            return s;
        }
        case 4:
            return "";
        default:
            return in.bytes(in.u16() % 200);
    }
}

// No keyboard types a NUL character, and no record text holds one; every
// other byte, invalid UTF-8 included, is fair game.
std::string typeable(std::string s) {
    std::erase(s, '\0');
    return s;
}

std::string number_text(FuzzInput& in) { return typeable(raw_number_text(in)); }
std::string any_text(FuzzInput& in) { return typeable(raw_any_text(in)); }

// ---------------------------------------------------------------------------
// The tables and the files

template <class R>
std::string bytes_of(const store::Table<R>& t) {
    return std::string(reinterpret_cast<const char*>(t.data()), t.count() * sizeof(R));
}

bool read_file(const char* name, std::string& out) {
    std::ifstream f(name, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

std::array<std::string, 6> table_bytes() {
    return {bytes_of(store::tovars), bytes_of(store::pizzerias), bytes_of(store::mashines),
            bytes_of(store::zakazs), bytes_of(store::products),  bytes_of(store::zakaz_tovars)};
}

constexpr std::array<std::size_t, 6> record_sizes = {
    sizeof(store::tovar), sizeof(store::pizzeria), sizeof(store::mashine),
    sizeof(store::zakaz), sizeof(store::product),  sizeof(store::zakaz_tovar)};

// After a save that reported nothing: every file holds its table, and no
// temporary file is left beside them.
void expect_files_hold_tables(const char* after) {
    const auto tables = table_bytes();
    for (std::size_t i = 0; i < 6; ++i) {
        std::string file;
        expect(
            read_file(fuzz::data_files[i], file),
            std::string(after) + " reported nothing, but " + fuzz::data_files[i] + " is missing");
        expect(file == tables[i], std::string(after) + " reported nothing, but " +
                                      fuzz::data_files[i] + " does not hold its table");
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
        const std::string name = entry.path().filename().string();
        bool known = false;
        for (const char* d : fuzz::data_files) known = known || name == d;
        expect(known, std::string(after) + " left a stray file: " + name);
    }
}

// After a load that reported nothing: every table holds the whole records
// of its file.
void expect_tables_hold_files(const char* after) {
    const auto tables = table_bytes();
    for (std::size_t i = 0; i < 6; ++i) {
        std::string file;
        if (!read_file(fuzz::data_files[i], file)) {
            fail(std::string(after) + " reported nothing, but " + fuzz::data_files[i] +
                 " is missing");
        }
        file.resize(file.size() / record_sizes[i] * record_sizes[i]);
        expect(file == tables[i], std::string(after) + " reported nothing, but the table of " +
                                      fuzz::data_files[i] + " is not the file's records");
    }
}

void write_data_file(const char* name, const std::string& bytes) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ---------------------------------------------------------------------------
// The main window's grid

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

struct View {
    ui::TRadioButton* TmainF::*radio;
    std::uint32_t (*count)();
    int columns;
};
const std::array<View, 5> views = {{
    {&TmainF::zakazRB, store::zakaz_count, 8},
    {&TmainF::pizzeriaRB, store::pizzeria_count, 4},
    {&TmainF::machineRB, store::mashine_count, 4},
    {&TmainF::prodRB, store::product_count, 5},
    {&TmainF::tovarRB, store::tovar_count, 7},
}};

const View* shown_view() {
    for (const View& v : views) {
        if ((mainF->*v.radio)->Checked()) return &v;
    }
    return nullptr;
}

// The grid was just filled by the view of the selected radio button.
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
        expect(chosen_products[k] == -1, "a chosen product slot past chosen_count is used" + at);
    }
    const int product_lines = tovarF->addLB->Items().Count();
    expect(static_cast<std::size_t>(product_lines) == product_map.size(),
           "the goods editor's product list and product_map differ in length" + at);
}

// ---------------------------------------------------------------------------
// The operator's hands

void click_widget(ui::TControl* c) {
    QWidget* w = c->Widget();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void press_key(ui::TControl* c, Qt::Key key) { QTest::keyClick(c->Widget(), key); }

// Types a text key by key, each character as the text of its key press.
void type_keys(QWidget* w, const std::string& text) {
    const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (const char32_t c : q.toUcs4()) {
        const QString t = QString::fromUcs4(&c, 1);
        const int key = c < 0x80 && std::isalnum(static_cast<int>(c))
                            ? std::toupper(static_cast<int>(c))
                            : static_cast<int>(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, t);
        QCoreApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, t);
        QCoreApplication::sendEvent(w, &release);
    }
}

void press_button(ui::TButton* b) {
    run([b] { b->Click(); });
}

// Picks item k from the drop-down list, as the operator's click in it does.
bool pick_item(ui::TComboBox* combo, FuzzInput& in, std::string& step) {
    auto* box = static_cast<QComboBox*>(combo->Widget());
    const int n = combo->Items().Count();
    if (n == 0) {
        step += " (empty)";
        return false;
    }
    const int k = static_cast<int>(in.u16() % static_cast<unsigned>(n));
    step += " " + std::to_string(k);
    QWidget* popup = box->view()->parentWidget();
    QMetaObject::invokeMethod(popup, "itemSelected", Qt::DirectConnection,
                              Q_ARG(QModelIndex, box->model()->index(k, box->modelColumn())));
    // The change handler may refill the combo's items, never its choice.
    expect(combo->ItemIndex() == k || combo->Items().Count() != n,
           step + ": a pick from the drop-down list did not make the item current");
    return true;
}

// Types a text into a combo's field: the field takes it and the change event
// follows, as for each typed character.
void type_into(ui::TComboBox* combo, const std::string& text) {
    auto* box = static_cast<QComboBox*>(combo->Widget());
    QLineEdit* field = box->lineEdit();
    const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    field->setText(q);
    emit field->textEdited(q);
}

// Line k of a list (or -1, no line), as a click on it would select it.
int choose_line(ui::TListBox* list, FuzzInput& in) {
    const int n = list->Items().Count();
    const int k = n == 0 ? -1 : static_cast<int>(in.u16() % static_cast<unsigned>(n + 1)) - 1;
    list->SetItemIndex(k);
    return k;
}

// A real mouse click on line k of a list box.
void click_line(ui::TListBox* list, int k) {
    auto* w = static_cast<QListWidget*>(list->Widget());
    QListWidgetItem* item = w->item(k);
    if (!item) return;
    w->scrollToItem(item);
    QCoreApplication::processEvents();
    const QRect r = w->visualItemRect(item);
    QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
}

void show_order_window() {
    if (!zakazF->Visible()) run([] { mainF->zakazBClick(mainF->zakazB); });
}

void show_goods_editor() {
    if (!tovarF->Visible()) run([] { tovarF->Show(); });
}

// ---------------------------------------------------------------------------
// Actions

using Act = void (*)(FuzzInput&, std::string& step);

struct Action {
    const char* name;
    Act act;
};

// Main window

void radio(FuzzInput& in, std::string& step) {
    static constexpr std::array<ui::TRadioButton * TmainF::*, 5> radios = {
        &TmainF::zakazRB, &TmainF::pizzeriaRB, &TmainF::machineRB, &TmainF::prodRB,
        &TmainF::tovarRB};
    ui::TRadioButton* rb = mainF->*radios[in.below(radios.size())];
    step += " " + rb->Name();
    const bool was = rb->Checked();
    const bool orders = rb == mainF->zakazRB;
    Boxes boxes;
    click_widget(rb);
    expect(rb->Checked(), "a clicked radio button is not selected");
    // Selecting a button shows its view; pressing the mouse on the selected
    // orders button shows the orders anew; the others do nothing then.
    if ((!was || orders) && boxes.no_error()) expect_view_filled(step.c_str());
}

void add_row(FuzzInput&, std::string& step) {
    const View* v = shown_view();
    const bool fills = v && v->radio != &TmainF::zakazRB && v->radio != &TmainF::tovarRB;
    Boxes boxes;
    press_button(mainF->addB);
    if (fills && boxes.no_error()) expect_view_filled(step.c_str());
    if (boxes.none()) expect_files_hold_tables(step.c_str());
}

// Makes a cell current, as a click on it would; the fixed header row cannot
// be current.
void set_grid_cell(FuzzInput& in, std::string& step) {
    ui::TStringGrid& g = *mainF->SG;
    const int rows = g.RowCount() - g.FixedRows();
    const int col = static_cast<int>(in.u16() % static_cast<unsigned>(std::max(1, g.ColCount())));
    const int row =
        g.FixedRows() + static_cast<int>(in.u16() % static_cast<unsigned>(std::max(1, rows)));
    step += " " + std::to_string(col) + "," + std::to_string(row);
    if (g.ColCount() > 0 && rows > 0) g.SetCurrent(col, row);
}

void delete_row(FuzzInput& in, std::string& step) {
    set_grid_cell(in, step);
    Boxes boxes;
    const std::uint32_t before = shown_view() ? shown_view()->count() : 0;
    press_button(mainF->deleteB);
    if (shown_view() && shown_view()->count() != before && boxes.no_error()) {
        expect_view_filled(step.c_str());
    }
    if (boxes.none()) expect_files_hold_tables(step.c_str());
}

void grid_click(FuzzInput& in, std::string& step) {
    set_grid_cell(in, step);
    Boxes boxes;
    run([] { mainF->SGClick(mainF->SG); });
    const ui::TStringGrid& g = *mainF->SG;
    if (boxes.no_error()) {
        expect(mainF->editLE->Text() == g.Cells(g.Col(), g.Row()),
               step + ": the editor box does not hold the clicked cell's text");
    }
}

void grid_mouse_click(FuzzInput& in, std::string& step) {
    ui::TStringGrid& g = *mainF->SG;
    const int col = static_cast<int>(in.u16() % static_cast<unsigned>(std::max(1, g.ColCount())));
    const int row = static_cast<int>(in.u16() % static_cast<unsigned>(std::max(1, g.RowCount())));
    step += " " + std::to_string(col) + "," + std::to_string(row);
    QWidget* target = nullptr;
    ui::TRect r;
    if (!g.CellTarget(col, row, &target, &r) || !target) return;
    QCoreApplication::processEvents();
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier,
                      QPoint(r.left + r.width / 2, r.top + r.height / 2));
}

void edit_text(FuzzInput& in, std::string& step) {
    const std::string text = any_text(in);
    step += " " + quoted(text);
    mainF->editLE->SetText(text);
}

void type_into_edit(FuzzInput& in, std::string& step) {
    const std::string text = typeable(in.bytes(in.below(6)));
    step += " " + quoted(text);
    type_keys(mainF->editLE->Widget(), text);
}

// An edit in the pizzerias view saves the pizzerias at once.
void expect_pizzerias_saved(const Boxes& boxes, const std::string& step) {
    if (!mainF->pizzeriaRB->Checked() || !boxes.none()) return;
    std::string file;
    expect(read_file(fuzz::data_files[1], file) && file == bytes_of(store::pizzerias),
           step + ": a pizzeria edit reported nothing, but pizzeria.dat does not hold the table");
}

void submit(FuzzInput&, std::string& step) {
    Boxes boxes;
    press_button(mainF->submitB);
    expect_pizzerias_saved(boxes, step);
}

void enter_in_edit(FuzzInput&, std::string& step) {
    Boxes boxes;
    press_key(mainF->editLE, Qt::Key_Return);
    expect_pizzerias_saved(boxes, step);
}

void report(FuzzInput&, std::string& step) {
    Boxes boxes;
    press_button(mainF->pizzaB);
    if (!boxes.no_error()) return;
    std::int64_t pizzas = 0;
    for (const store::tovar& t : store::tovars) pizzas += t.type == 1;
    expect(mainF->SG->RowCount() == pizzas + 1,
           step + ": the report has " + std::to_string(mainF->SG->RowCount()) + " rows for " +
               std::to_string(pizzas) + " pizzas");
    expect(mainF->SG->ColCount() == 5, "the report does not have 5 columns");
    expect_grid_is_text();
}

void load(FuzzInput&, std::string& step) {
    Boxes boxes;
    press_button(mainF->loadB);
    if (boxes.none()) expect_tables_hold_files(step.c_str());
}

void save(FuzzInput&, std::string& step) {
    Boxes boxes;
    press_button(mainF->saveB);
    if (boxes.none()) expect_files_hold_tables(step.c_str());
}

void refresh(FuzzInput&, std::string& step) {
    const View* v = shown_view();
    Boxes boxes;
    press_button(mainF->reloadB);
    if (v && v->radio != &TmainF::tovarRB && boxes.no_error()) expect_view_filled(step.c_str());
}

void order_button(FuzzInput&, std::string&) { press_button(mainF->zakazB); }

// What the program does when the main window closes (save, then release the
// tables), followed by the next start of the program on the saved files.
void close_and_start_again(FuzzInput&, std::string& step) {
    const auto before = table_bytes();
    Boxes boxes;
    run([] {
        ui::TCloseAction action = ui::TCloseAction::caFree;
        mainF->FormClose(mainF, action);
    });
    for (const std::string& t : table_bytes()) {
        expect(t.empty(), step + ": a table is not empty after the close");
    }
    const bool saved = boxes.none();
    if (zakazF->Visible()) run([] { zakazF->Close(); });
    if (tovarF->Visible()) run([] { tovarF->Close(); });
    restore_unit_state();
    restore_controls();
    run([] { mainF->FormShow(mainF); });
    // A close that reported nothing saved every table whole.
    if (saved && boxes.none()) {
        expect(table_bytes() == before, step + ": the next start does not find what was saved");
    }
}

void set_clock(FuzzInput& in, std::string& step) {
    const int minute = in.u16() % 1440;
    step += " " + std::to_string(minute);
    store::set_clock_source(store::fixed_clock(minute));
}

void clear_data_file(const char* name) {
    std::error_code ec;
    std::filesystem::remove_all(name, ec);
}

// A data file changed on disk behind the program's back: new bytes, gone,
// write-protected, or a directory in its place.
void change_file(FuzzInput& in, std::string& step) {
    const char* name = fuzz::data_files[in.below(6)];
    step += std::string(" ") + name;
    switch (in.below(8)) {
        case 0:
            step += " removed";
            clear_data_file(name);
            return;
        case 1:
            step += " made a directory";
            clear_data_file(name);
            std::filesystem::create_directory(name);
            return;
        case 2:
            step += " write-protected";
            chmod(name, 0444);
            return;
        default:
            break;
    }
    const std::string bytes = in.bytes(in.u16() % (fuzz::max_file_bytes + 1));
    step += " " + std::to_string(bytes.size()) + " bytes";
    clear_data_file(name);
    write_data_file(name, bytes);
}

// Order window

void order_pizzeria_pick(FuzzInput& in, std::string& step) {
    show_order_window();
    pick_item(zakazF->pizzeriaCB, in, step);
}

void order_pizzeria_type(FuzzInput& in, std::string& step) {
    show_order_window();
    const std::string text = any_text(in);
    step += " " + quoted(text);
    type_into(zakazF->pizzeriaCB, text);
}

void order_combo_key(FuzzInput& in, std::string& step) {
    show_order_window();
    const bool down = in.byte() & 1;
    step += down ? " Down" : " Up";
    press_key(zakazF->pizzeriaCB, down ? Qt::Key_Down : Qt::Key_Up);
}

void order_goods_select(FuzzInput& in, std::string& step) {
    show_order_window();
    step += " " + std::to_string(choose_line(zakazF->showLB, in));
}

void order_goods_click(FuzzInput& in, std::string& step) {
    show_order_window();
    const int k = choose_line(zakazF->showLB, in);
    step += " " + std::to_string(k);
    if (in.byte() & 1) {
        step += " (mouse)";
        click_line(zakazF->showLB, k);
    } else {
        run([] { zakazF->showLBClick(zakazF->showLB); });
    }
}

void order_add(FuzzInput&, std::string&) {
    show_order_window();
    press_button(zakazF->addB);
}

void order_count(FuzzInput& in, std::string& step) {
    show_order_window();
    const std::string text = in.byte() % 4 ? number_text(in) : any_text(in);
    step += " " + quoted(text);
    zakazF->countLE->SetText(text);
}

void order_selected_select(FuzzInput& in, std::string& step) {
    show_order_window();
    step += " " + std::to_string(choose_line(zakazF->selectedLB, in));
}

void order_selected_click(FuzzInput& in, std::string& step) {
    show_order_window();
    const int k = choose_line(zakazF->selectedLB, in);
    step += " " + std::to_string(k);
    if (in.byte() & 1) {
        step += " (mouse)";
        click_line(zakazF->selectedLB, k);
    } else {
        run([] { zakazF->selectedLBClick(zakazF->selectedLB); });
    }
}

void order_remove(FuzzInput&, std::string&) {
    show_order_window();
    press_button(zakazF->Button1);
}

void order_text(FuzzInput& in, std::string& step) {
    show_order_window();
    static constexpr std::array<ui::TLabeledEdit * TzakazF::*, 3> edits = {
        &TzakazF::LEname, &TzakazF::numberLE, &TzakazF::timeLE};
    ui::TLabeledEdit* edit = zakazF->*edits[in.below(edits.size())];
    const std::string text =
        edit == zakazF->timeLE && in.byte() % 4 ? number_text(in) : any_text(in);
    step += " " + edit->Name() + " " + quoted(text);
    edit->SetText(text);
}

void order_send(FuzzInput&, std::string& step) {
    show_order_window();
    const std::uint32_t orders = store::zakaz_count();
    const std::uint32_t lines = store::zakaz_tovar_count();
    const std::uint32_t entries = pending_size;
    press_button(zakazF->sendB);
    if (store::zakaz_count() != orders) {
        expect(store::zakaz_count() == orders + 1, step + ": more than one order stored");
        expect(store::zakaz_tovar_count() == lines + entries,
               step + ": the order lines are not one per entry");
        const store::zakaz& z = store::zakazs[orders];
        expect(store::mashines.has(z.mashine), step + ": the order names no vehicle");
        for (std::uint32_t k = lines; k < store::zakaz_tovar_count(); ++k) {
            expect(store::zakaz_tovars[k].zakaz == static_cast<std::int32_t>(orders),
                   step + ": an order line does not name its order");
        }
        expect(pending_size == 0 && !zakazF->Visible(),
               step + ": the order window was not emptied and closed after the order");
    } else {
        expect(store::zakaz_tovar_count() == lines, step + ": order lines without their order");
    }
}

// A whole order in one go, as an operator takes one: a pizzeria, a run of
// goods lines with their quantities, perhaps a removal, the wait, "заказать".
// Reaches the states a random walk seldom does (25 entries, submissions).
void order_whole(FuzzInput& in, std::string& step) {
    show_order_window();
    pick_item(zakazF->pizzeriaCB, in, step);
    // A click on a goods line adds it; "добавить" adds the selected line
    // again, so the limit of 25 entries is within reach.
    const unsigned adds = 1 + in.below(30);
    step += ", " + std::to_string(adds) + " adds";
    for (unsigned k = 0; k < adds; ++k) {
        const std::uint8_t how = in.byte();
        if (how % 8 == 0) zakazF->countLE->SetText(number_text(in));
        if (how % 4 == 1 || zakazF->showLB->ItemIndex() < 0) {
            choose_line(zakazF->showLB, in);
            run([] { zakazF->showLBClick(zakazF->showLB); });
        } else {
            press_button(zakazF->addB);
        }
    }
    if (in.byte() % 3 == 0) {
        step += ", one removed";
        choose_line(zakazF->selectedLB, in);
        press_button(zakazF->Button1);
    }
    if (in.byte() % 2 == 0) {
        const std::string wait = number_text(in);
        step += ", wait " + quoted(wait);
        zakazF->timeLE->SetText(wait);
    }
    order_send(in, step);
}

void order_close(FuzzInput&, std::string&) {
    if (zakazF->Visible()) run([] { zakazF->Close(); });
}

// Goods editor

void goods_type_pick(FuzzInput& in, std::string& step) {
    show_goods_editor();
    pick_item(tovarF->typeCB, in, step);
}

void goods_type_type(FuzzInput& in, std::string& step) {
    show_goods_editor();
    const std::string text = any_text(in);
    step += " " + quoted(text);
    type_into(tovarF->typeCB, text);
}

void goods_pizzeria_pick(FuzzInput& in, std::string& step) {
    show_goods_editor();
    pick_item(tovarF->pizzeriaCB, in, step);
}

void goods_pizzeria_type(FuzzInput& in, std::string& step) {
    show_goods_editor();
    const std::string text = any_text(in);
    step += " " + quoted(text);
    type_into(tovarF->pizzeriaCB, text);
}

void goods_combo_key(FuzzInput& in, std::string& step) {
    show_goods_editor();
    ui::TComboBox* combo = in.byte() & 1 ? tovarF->typeCB : tovarF->pizzeriaCB;
    const bool down = in.byte() & 1;
    step += " " + combo->Name() + (down ? " Down" : " Up");
    press_key(combo, down ? Qt::Key_Down : Qt::Key_Up);
}

void goods_product_select(FuzzInput& in, std::string& step) {
    show_goods_editor();
    const int k = choose_line(tovarF->addLB, in);
    step += " " + std::to_string(k);
    if (in.byte() & 1) {
        step += " (mouse)";
        click_line(tovarF->addLB, k);
    }
}

void goods_choose(FuzzInput&, std::string&) {
    show_goods_editor();
    press_button(tovarF->addB);
}

void goods_chosen_select(FuzzInput& in, std::string& step) {
    show_goods_editor();
    step += " " + std::to_string(choose_line(tovarF->selectedLB, in));
}

void goods_remove(FuzzInput&, std::string&) {
    show_goods_editor();
    press_button(tovarF->delB);
}

void goods_text(FuzzInput& in, std::string& step) {
    show_goods_editor();
    static constexpr std::array<ui::TLabeledEdit * TtovarF::*, 5> edits = {
        &TtovarF::nameLE, &TtovarF::short_nameLE, &TtovarF::manyyLE, &TtovarF::manyLE,
        &TtovarF::timeLE};
    const unsigned which = in.below(edits.size());
    ui::TLabeledEdit* edit = tovarF->*edits[which];
    const std::string text = which >= 2 && in.byte() % 4 ? number_text(in) : any_text(in);
    step += " " + edit->Name() + " " + quoted(text);
    edit->SetText(text);
}

void goods_save(FuzzInput&, std::string& step) {
    show_goods_editor();
    const std::uint32_t before = store::tovar_count();
    press_button(tovarF->saveB);
    if (store::tovar_count() == before) return;
    expect(store::tovar_count() == before + 1, step + ": more than one goods record stored");
    const store::tovar& t = store::tovars[before];
    // The used product slots first, then -1 in every slot not used.
    bool unused_seen = false;
    for (const std::int32_t slot : t.products) {
        if (slot == -1)
            unused_seen = true;
        else
            expect(!unused_seen, step + ": a used product slot after an unused one");
    }
    expect(!tovarF->Visible(), step + ": the editor stayed open after storing the goods");
}

// A whole goods item in one go: type, pizzeria, a few products, perhaps a
// removal, "ок".
void goods_whole(FuzzInput& in, std::string& step) {
    show_goods_editor();
    pick_item(tovarF->typeCB, in, step);
    pick_item(tovarF->pizzeriaCB, in, step);
    const unsigned picks = 1 + in.below(7);
    step += ", " + std::to_string(picks) + " products";
    for (unsigned k = 0; k < picks; ++k) {
        choose_line(tovarF->addLB, in);
        press_button(tovarF->addB);
    }
    if (in.byte() % 2 == 0) {
        step += ", one removed";
        choose_line(tovarF->selectedLB, in);
        press_button(tovarF->delB);
    }
    goods_save(in, step);
}

void goods_close(FuzzInput&, std::string&) {
    if (tovarF->Visible()) run([] { tovarF->Close(); });
}

const Action actions[] = {
    {"radio", radio},
    {"radio", radio},
    {"add row", add_row},
    {"delete row", delete_row},
    {"grid click", grid_click},
    {"grid mouse click", grid_mouse_click},
    {"edit text", edit_text},
    {"edit text", edit_text},
    {"type into edit", type_into_edit},
    {"submit", submit},
    {"Enter in edit", enter_in_edit},
    {"report", report},
    {"load", load},
    {"save", save},
    {"refresh", refresh},
    {"order button", order_button},
    {"close and start again", close_and_start_again},
    {"clock", set_clock},
    {"change file", change_file},

    {"order: pizzeria pick", order_pizzeria_pick},
    {"order: pizzeria typed", order_pizzeria_type},
    {"order: pizzeria key", order_combo_key},
    {"order: goods select", order_goods_select},
    {"order: goods click", order_goods_click},
    {"order: goods click", order_goods_click},
    {"order: add", order_add},
    {"order: count", order_count},
    {"order: selected select", order_selected_select},
    {"order: selected click", order_selected_click},
    {"order: remove", order_remove},
    {"order: text", order_text},
    {"order: send", order_send},
    {"order: send", order_send},
    {"order: whole order", order_whole},
    {"order: close", order_close},

    {"goods: type pick", goods_type_pick},
    {"goods: type typed", goods_type_type},
    {"goods: pizzeria pick", goods_pizzeria_pick},
    {"goods: pizzeria typed", goods_pizzeria_type},
    {"goods: combo key", goods_combo_key},
    {"goods: product select", goods_product_select},
    {"goods: product select", goods_product_select},
    {"goods: choose", goods_choose},
    {"goods: choose", goods_choose},
    {"goods: chosen select", goods_chosen_select},
    {"goods: remove", goods_remove},
    {"goods: text", goods_text},
    {"goods: save", goods_save},
    {"goods: whole item", goods_whole},
    {"goods: close", goods_close},
};
constexpr unsigned action_count = sizeof actions / sizeof actions[0];

// ---------------------------------------------------------------------------
// One input

void start_program(FuzzInput& in) {
    if (zakazF->Visible()) run([] { zakazF->Close(); });
    if (tovarF->Visible()) run([] { tovarF->Close(); });
    QCoreApplication::processEvents();
    store::release_all();
    restore_unit_state();
    restore_controls();

    const int minute = in.u16() % 1440;
    store::set_clock_source(store::fixed_clock(minute));
    const std::uint8_t missing = in.byte();
    std::size_t lengths[6];
    for (std::size_t& n : lengths) n = in.u16() % (fuzz::max_file_bytes + 1);
    std::string start = "start at minute " + std::to_string(minute) + ", files";
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string bytes = in.bytes(lengths[i]);
        clear_data_file(fuzz::data_files[i]);
        if (missing & (1u << i)) {
            start += " -";
        } else {
            write_data_file(fuzz::data_files[i], bytes);
            start += " " + std::to_string(bytes.size());
        }
    }
    note(start);

    Boxes boxes;
    run([] { mainF->FormShow(mainF); });
    if (boxes.none()) expect_tables_hold_files("the first load");
    if (boxes.no_error()) expect_view_filled("start-up");
    expect_invariants("start-up");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    start_once();
    // The program finds its files in the working directory; between inputs
    // the fuzzer reads and writes its own files relative to its directory.
    std::filesystem::current_path(work_dir);
    steps.clear();
    FuzzInput in(data, size);
    start_program(in);
    for (int n = 0; n < fuzz::max_actions && !in.empty(); ++n) {
        const Action& a = actions[in.below(action_count)];
        std::string step = a.name;
        steps.push_back(step);
        const auto t0 = std::chrono::steady_clock::now();
        a.act(in, step);
        steps.back() = step;
        // The events the actions posted (the grid redraws its view from
        // them) are handled now and then: handling them after every action
        // would take most of the time of the run.
        if (n % 8 == 7) QCoreApplication::processEvents();
        if (trace) {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - t0)
                                .count();
            std::fprintf(stderr,
                         "action: %s (%lld us) [goods %u, pizzerias %u, vehicles %u, orders %u, "
                         "products %u, lines %u; entries %u, chosen %d]\n",
                         step.c_str(), static_cast<long long>(us), store::tovar_count(),
                         store::pizzeria_count(), store::mashine_count(), store::zakaz_count(),
                         store::product_count(), store::zakaz_tovar_count(), pending_size,
                         chosen_count);
        }
        expect_invariants(step.c_str());
    }
    QCoreApplication::processEvents();
    std::filesystem::current_path(home_dir);
    return 0;
}
