/*
 * Plays the operator of the program's windows on choices drawn from a FuzzInput. An action opens
 * the window it needs, drives the real controls by widget events or by their handlers, appends
 * what it chose to `step`, and in many cases compares the tables, the data files or the grid with
 * what the press should have led to. remember_start_state has to run once, after the forms exist
 * and before any input touches them, because restore_start_state puts the controls back from that
 * record. Counts and look-ups that a check needs are taken before the press, since the press
 * changes them. action_table pairs the actions with their names, and actions() hands it out.
 */
#include "fuzz/actions.h"

#include <sys/stat.h>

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
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/mainUnit.h"
#include "forms/testAccess.h"
#include "forms/tovarUnit.h"
#include "forms/zakazUnit.h"
#include "fuzz/checks.h"
#include "fuzz/texts.h"
#include "store/clock.h"
#include "store/customers.h"
#include "store/records.h"
#include "store/tables.h"

namespace fuzz {

// Form handlers and methods called directly go through here, so they run under the application's
// Dispatch. Mouse and key events sent to widgets do not need it.
void run(const std::function<void()>& handler) { ui::Application->Dispatch(handler); }

// ---------------------------------------------------------------------------
// The data files

void clear_data_file(const char* name) {
    // remove_all also takes a directory, which change_file may have left under this name. With the
    // error code a failure is dropped instead of thrown, and a name that is already gone is no
    // error.
    std::error_code ec;
    std::filesystem::remove_all(name, ec);
}

void write_data_file(const char* name, const std::string& bytes) {
    // Binary mode keeps the bytes exactly as given, and trunc drops the old contents. A directory
    // under the name would keep the stream from opening, so change_file clears the name first.
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ---------------------------------------------------------------------------
// The controls as they were created, to put them back before each input

namespace {

// What restore_controls needs. The pointers are borrowed from the forms, so the controls must live
// as long as this record. For edits and combos the text is kept; for lists only the pointer, as
// they are put back empty.
struct Initial {
    std::vector<std::pair<ui::TLabeledEdit*, std::string>> edits;
    std::vector<std::pair<ui::TComboBox*, std::string>> combos;
    std::vector<ui::TListBox*> lists;
    // The size of the main grid and its number of fixed rows; `widths` holds one entry per column,
    // so it must be at least `cols` long when the grid is restored.
    int rows = 0, cols = 0, fixed = 0;
    std::vector<int> widths;
};
// Filled by appending, without clearing first: a second remember_start_state would enter each
// control twice.
Initial initial;

// Walks the tree of controls depth first, so boxes nested inside group boxes are found too.
void remember_controls(const ui::TWinControl* parent) {
    for (ui::TControl* c : parent->Controls()) {
        if (auto* e = dynamic_cast<ui::TLabeledEdit*>(c)) initial.edits.emplace_back(e, e->Text());
        if (auto* b = dynamic_cast<ui::TComboBox*>(c)) initial.combos.emplace_back(b, b->Text());
        if (auto* l = dynamic_cast<ui::TListBox*>(c)) initial.lists.push_back(l);
        // Tested apart from the casts above, not as an alternative to them, so that any control
        // able to hold children is searched.
        if (auto* w = dynamic_cast<ui::TWinControl*>(c)) remember_controls(w);
    }
}

void restore_controls() {
    for (auto& [edit, text] : initial.edits) edit->SetText(text);
    for (auto& [combo, text] : initial.combos) {
        // The items go first and the text last, so the remembered text stands whatever clearing
        // the items does to the field.
        combo->Items().Clear();
        combo->SetText(text);
    }
    // No list contents were recorded: each list starts an input empty.
    for (ui::TListBox* list : initial.lists) list->Items().Clear();

    ui::TStringGrid& g = *mainF->SG;
    // Shrinks to a single blank cell before growing back, so the remembered size is built up from
    // the same point whatever grid the last input left. The loop below then blanks every cell.
    g.SetRowCount(1);
    g.SetColCount(1);
    g.SetCells(0, 0, "");
    g.SetRowCount(initial.rows);
    g.SetColCount(initial.cols);
    for (int c = 0; c < initial.cols; ++c) {
        g.SetColWidths(c, initial.widths[static_cast<std::size_t>(c)]);
        for (int r = 0; r < initial.rows; ++r) g.SetCells(c, r, "");
    }
    // Set only after the rows are back, and only if at least one row stays free: 1 fixed row of 2
    // is set, 1 of 1 is skipped.
    if (initial.fixed < g.RowCount()) g.SetFixedRows(initial.fixed);
    // The first row below the header, since a fixed row cannot be current.
    g.SetCurrent(0, initial.fixed);
    // Enabled states and the radio choice are not in Initial, so they get set values here.
    mainF->submitB->SetEnabled(true);
    mainF->addB->SetEnabled(true);
    mainF->zakazRB->SetChecked(true);
}

// The state the order window and the goods editor keep for the whole run.
void restore_unit_state() {
    // The entries of the pending order live in members of the form, not in its boxes. Restoring
    // the controls alone would carry one input's entries into the next.
    zakazF->reset_pending();
    tovarF->reset_choice();
}

}  // namespace

// Reads the controls of every form the application knows, so all forms must have been created and
// mainF set. Whatever the controls hold at this moment becomes the starting point of each input.
void remember_start_state() {
    for (ui::TForm* f : ui::Application->Forms()) remember_controls(f);
    const ui::TStringGrid& g = *mainF->SG;
    initial.rows = g.RowCount();
    initial.cols = g.ColCount();
    initial.fixed = g.FixedRows();
    for (int c = 0; c < initial.cols; ++c) initial.widths.push_back(g.ColWidths(c));
}

// Leaves the windows open or closed as they are; a caller that wants them shut calls
// close_order_and_goods_windows first.
void restore_start_state() {
    restore_unit_state();
    restore_controls();
}

// A window that is not visible is left alone, so this can be called in any state.
void close_order_and_goods_windows() {
    if (zakazF->Visible()) run([] { zakazF->Close(); });
    if (tovarF->Visible()) run([] { tovarF->Close(); });
}

// ---------------------------------------------------------------------------
// The operator's hands

namespace {

// A real press and release at the middle of the widget, in its own coordinates, so the click takes
// Qt's event path, unlike press_button.
void click_widget(ui::TControl* c) {
    QWidget* w = c->Widget();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void press_key(ui::TControl* c, Qt::Key key) { QTest::keyClick(c->Widget(), key); }

// Types a text key by key, each character as the text of its key press.
void type_keys(QWidget* w, const std::string& text) {
    // Split by code points, not bytes or UTF-16 units: "ж" is two bytes in UTF-8 but one key
    // press, and a character outside the basic plane is not torn into two surrogates.
    const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (const char32_t c : q.toUcs4()) {
        const QString t = QString::fromUcs4(&c, 1);
        // isalnum is asked about ASCII only, as larger values are outside its range. Qt's codes
        // for letters are those of the capitals, so 'a' (0x61) becomes 0x41, Key_A. Other
        // characters go as an unknown key, with only their text to tell them.
        const int key = c < 0x80 && std::isalnum(static_cast<int>(c))
                            ? std::toupper(static_cast<int>(c))
                            : static_cast<int>(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, t);
        // sendEvent delivers at once and does not take ownership, so the events may live on the
        // stack, and the press is handled in full before the release is built.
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
    // The cast relies on the widget behind a TComboBox being a QComboBox.
    auto* box = static_cast<QComboBox*>(combo->Widget());
    const int n = combo->Items().Count();
    // Returns before drawing a number, so an empty list uses up no input and the modulo below
    // never divides by zero.
    if (n == 0) {
        step += " (empty)";
        return false;
    }
    const int k = static_cast<int>(in.u16() % static_cast<unsigned>(n));
    step += " " + std::to_string(k);
    // The view's parent is the drop-down's container. Invoking its itemSelected by name sends the
    // choice down the combo's own path without opening the list, and the direct connection means
    // the handlers have finished when the check below runs.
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
    // lineEdit() is null for a combo that cannot be edited, so this is for editable combos only.
    QLineEdit* field = box->lineEdit();
    const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // setText does not emit textEdited, which Qt keeps for changes made by the user, so the signal
    // is emitted by hand. The whole text arrives as one edit, not one per character.
    field->setText(q);
    emit field->textEdited(q);
}

// Line k of a list (or -1, no line), as a click on it would select it.
int choose_line(ui::TListBox* list, FuzzInput& in) {
    const int n = list->Items().Count();
    // Spreads the number over -1 to n - 1, so "no line" comes up as well. With 3 lines, 7 gives 7
    // % 4 - 1 = 2, the last line, and 8 gives -1. An empty list gives -1 without using input.
    const int k = n == 0 ? -1 : static_cast<int>(in.u16() % static_cast<unsigned>(n + 1)) - 1;
    list->SetItemIndex(k);
    return k;
}

// A real mouse click on line k of a list box.
void click_line(ui::TListBox* list, int k) {
    auto* w = static_cast<QListWidget*>(list->Widget());
    QListWidgetItem* item = w->item(k);
    // item() is null for -1, so a choice of no line ends here without a click.
    if (!item) return;
    // A line scrolled out of sight has no place to click. The events are then processed so that
    // the layout and the scrolling have settled before the rectangle is read.
    w->scrollToItem(item);
    QCoreApplication::processEvents();
    const QRect r = w->visualItemRect(item);
    // visualItemRect is in the viewport's coordinates, so the click goes to the viewport, not to
    // the list widget around it.
    QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
}

void show_order_window() {
    // Opened through the main window's button handler, the way an operator gets there, and only
    // when hidden, so that an action in an open window does not open it again.
    if (!zakazF->Visible()) run([] { mainF->zakazBClick(mainF->zakazB); });
}

void show_goods_editor() {
    if (!tovarF->Visible()) run([] { tovarF->Show(); });
}

// ---------------------------------------------------------------------------
// Actions

// Main window

void radio(FuzzInput& in, std::string& step) {
    // Pointers to members, not to controls: the table can be constant although the buttons are
    // created at run time.
    static constexpr std::array<ui::TRadioButton * TmainF::*, 6> radios = {
        &TmainF::zakazRB, &TmainF::pizzeriaRB, &TmainF::machineRB,
        &TmainF::prodRB,  &TmainF::tovarRB,    &TmainF::klientRB};
    ui::TRadioButton* rb = mainF->*radios[in.below(radios.size())];
    step += " " + rb->Name();
    // Read before the click, because afterwards the button is checked either way and the two cases
    // could not be told apart.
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
    // The view is taken before the press. With no view, or in the orders and goods views, the grid
    // is not checked for a refill; the comparison of files and tables is made in every view,
    // provided no box came up.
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
    // Rows below the header. When there are none, max(1, ...) keeps the modulo from dividing by
    // zero and the cell is not set. With 4 rows, 1 of them fixed, a drawn 5 gives 1 + 5 % 3 = row
    // 3.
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
    // A press may remove nothing, so the view is expected to be filled anew only when its count
    // has changed.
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
    // The handler is called directly on the cell just made current, so this works for cells that
    // are out of sight; grid_mouse_click sends a real click instead.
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
    // Drawn from all rows, the fixed header included, unlike in set_grid_cell: a mouse can land on
    // the header too.
    const int row = static_cast<int>(in.u16() % static_cast<unsigned>(std::max(1, g.RowCount())));
    step += " " + std::to_string(col) + "," + std::to_string(row);
    QWidget* target = nullptr;
    ui::TRect r;
    // Without a widget and a rectangle for the cell there is nothing to click, and the step does
    // nothing.
    if (!g.CellTarget(col, row, &target, &r) || !target) return;
    QCoreApplication::processEvents();
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier,
                      QPoint(r.left + r.width / 2, r.top + r.height / 2));
}

void edit_text(FuzzInput& in, std::string& step) {
    const std::string text = any_text(in);
    step += " " + quoted(text);
    // Puts the text in at once, without key events; type_into_edit takes the way through the
    // keyboard.
    mainF->editLE->SetText(text);
}

void type_into_edit(FuzzInput& in, std::string& step) {
    const std::string text = typeable(in.bytes(in.below(6)));
    step += " " + quoted(text);
    type_keys(mainF->editLE->Widget(), text);
}

void submit(FuzzInput&, std::string& step) {
    Boxes boxes;
    press_button(mainF->submitB);
    expect_pizzerias_saved(boxes, step);
}

void enter_in_edit(FuzzInput&, std::string& step) {
    Boxes boxes;
    // Enter in the box is held to the same outcome as the button in submit.
    press_key(mainF->editLE, Qt::Key_Return);
    expect_pizzerias_saved(boxes, step);
}

void report(FuzzInput&, std::string& step) {
    Boxes boxes;
    press_button(mainF->pizzaB);
    // After an error the grid need not hold the report, so its shape is not checked.
    if (!boxes.no_error()) return;
    std::int64_t pizzas = 0;
    // Each goods record adds 1 or 0, and the report has a header row on top: 3 pizzas make 4 rows.
    for (const store::tovar& t : store::tovars) pizzas += store::is_pizza(t.type);
    expect(mainF->SG->RowCount() == pizzas + 1,
           step + ": the report has " + std::to_string(mainF->SG->RowCount()) + " rows for " +
               std::to_string(pizzas) + " pizzas");
    expect(mainF->SG->ColCount() == 5, "the report does not have 5 columns");
    expect_grid_is_text();
}

void load(FuzzInput&, std::string& step) {
    Boxes boxes;
    press_button(mainF->loadB);
    // The reverse of the check in save: here the tables must match the files, there the files must
    // match the tables. Neither is asked for once a box has come up, since the work may have
    // stopped part way.
    if (boxes.none()) expect_tables_hold_files(step.c_str());
}

void save(FuzzInput&, std::string& step) {
    Boxes boxes;
    press_button(mainF->saveB);
    if (boxes.none()) expect_files_hold_tables(step.c_str());
}

void refresh(FuzzInput&, std::string& step) {
    // The view is read before the press. The goods view is left out of the refill check.
    const View* v = shown_view();
    Boxes boxes;
    press_button(mainF->reloadB);
    if (v && v->radio != &TmainF::tovarRB && boxes.no_error()) expect_view_filled(step.c_str());
}

void order_button(FuzzInput&, std::string&) { press_button(mainF->zakazB); }

// What the program does when the main window closes (save, then release the
// tables), followed by the next start of the program on the saved files.
void close_and_start_again(FuzzInput&, std::string& step) {
    // A copy of all tables as they stand, since the close empties them and the next start has to
    // bring the same bytes back.
    const auto before = table_bytes();
    Boxes boxes;
    // Only the handler runs, with an action for it to fill in; the value it leaves there is not
    // looked at.
    run([] {
        ui::TCloseAction action = ui::TCloseAction::caFree;
        mainF->FormClose(mainF, action);
    });
    for (const std::string& t : table_bytes()) {
        expect(t.empty(), step + ": a table is not empty after the close");
    }
    const bool saved = boxes.none();
    // Closed before the reset, so that anything their closing changes is overwritten by the
    // starting state.
    close_order_and_goods_windows();
    restore_start_state();
    // Plays the next start: the comparison below expects the tables to be filled again from the
    // files by now.
    run([] { mainF->FormShow(mainF); });
    // A close that reported nothing saved every table whole.
    if (saved && boxes.none()) {
        expect(table_bytes() == before, step + ": the next start does not find what was saved");
    }
}

void set_clock(FuzzInput& in, std::string& step) {
    // Keeps the minute within a day, 0 to 1439: a drawn 1500 becomes 60.
    const int minute = in.u16() % 1440;
    step += " " + std::to_string(minute);
    store::set_clock_source(store::fixed_clock(minute));
}

// A data file changed on disk behind the program's back: new bytes, gone,
// write-protected, or a directory in its place.
void change_file(FuzzInput& in, std::string& step) {
    const char* name = data_files()[in.below(data_file_count)];
    step += std::string(" ") + name;
    // Three of the eight values have a case of their own; the other five fall through to writing
    // new bytes.
    switch (in.below(8)) {
        case 0:
            step += " removed";
            clear_data_file(name);
            return;
        case 1:
            step += " made a directory";
            // create_directory fails when a file of that name is still there, so the name is
            // cleared first.
            clear_data_file(name);
            std::filesystem::create_directory(name);
            return;
        case 2:
            step += " write-protected";
            // Read permission for all and write permission for none; the contents stay. If the
            // name is gone, chmod fails and nothing changes.
            chmod(name, 0444);
            return;
        default:
            break;
    }
    // The + 1 lets a file of exactly max_file_bytes come up; 0 gives an empty file.
    const std::string bytes = in.bytes(in.u16() % (max_file_bytes + 1));
    step += " " + std::to_string(bytes.size()) + " bytes";
    // Removing a file does not depend on its own write permission, so this also makes way where an
    // earlier step left a protected file or a directory.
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
    // One bit chooses between a real click and a call of the handler. With k = -1 the click does
    // nothing, so the handler's case of no selected line is reached only by the other branch.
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
    // Three times in four a number, so that quantities often get past parsing; otherwise any text,
    // to try the refusals.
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
    static constexpr std::array<ui::TLabeledEdit * TzakazF::*, 5> edits = {
        &TzakazF::LEname, &TzakazF::numberLE, &TzakazF::timeLE, &TzakazF::adresLE,
        &TzakazF::noteLE};
    ui::TLabeledEdit* edit = zakazF->*edits[in.below(edits.size())];
    // The extra byte is drawn only for timeLE, as && stops at the first test for the other boxes.
    const std::string text =
        edit == zakazF->timeLE && in.byte() % 4 ? number_text(in) : any_text(in);
    step += " " + edit->Name() + " " + quoted(text);
    edit->SetText(text);
}

void order_send(FuzzInput&, std::string& step) {
    show_order_window();
    // Everything the checks compare with is read before the press: an accepted order empties the
    // window, and its entries could not be counted afterwards.
    const std::uint32_t orders = store::zakaz_count();
    const std::uint32_t lines = store::zakaz_tovar_count();
    const std::uint32_t entries = ZakazAccess::size(*zakazF);
    const std::uint32_t customers = store::klient_count();
    const bool has_phone = store::phone_key(zakazF->numberLE->Text()).has_value();
    // Looked up before the press as well: a customer added by this order would be found afterwards
    // and pass for a known one.
    const std::int32_t known = store::find_klient(zakazF->numberLE->Text());
    press_button(zakazF->sendB);
    // One record of details per order, held at most as far as the orders go.
    expect(store::dostavka_count() == store::zakaz_count() &&
               store::dostavkas.count() <= store::zakaz_count(),
           step + ": the orders and their details are out of step");
    // Positions count from 0, so the old count of orders is the position of the new one, and the
    // old count of customers that of a new customer.
    if (store::zakaz_count() != orders) {
        // The details name the customer the phone names, added when new.
        const store::dostavka& d = store::details_of(static_cast<std::int32_t>(orders));
        // With 7 customers in the book: a phone known at position 4 adds nobody and the details
        // name 4; an unknown phone adds one and they name 7; without a usable phone nobody is
        // added and they name -1.
        const std::uint32_t added = has_phone && known < 0 ? 1 : 0;
        expect(store::klient_count() == customers + added,
               step + ": the book did not grow by the new customer alone");
        expect(d.klient == (!has_phone   ? -1
                            : known >= 0 ? known
                                         : static_cast<std::int32_t>(customers)),
               step + ": the details do not name the order's customer");
        expect(store::zakaz_count() == orders + 1, step + ": more than one order stored");
        expect(store::zakaz_tovar_count() == lines + entries,
               step + ": the order lines are not one per entry");
        const store::zakaz& z = store::zakazs[orders];
        expect(store::mashines.has(z.mashine), step + ": the order names no vehicle");
        // New lines are appended, so those of this order run from the old count to the end.
        for (std::uint32_t k = lines; k < store::zakaz_tovar_count(); ++k) {
            expect(store::zakaz_tovars[k].zakaz == static_cast<std::int32_t>(orders),
                   step + ": an order line does not name its order");
        }
        expect(ZakazAccess::size(*zakazF) == 0 && !zakazF->Visible(),
               step + ": the order window was not emptied and closed after the order");
    } else {
        // No new order means nothing at all was stored: neither lines nor a customer may be left
        // behind.
        expect(store::zakaz_tovar_count() == lines, step + ": order lines without their order");
        expect(store::klient_count() == customers, step + ": a customer without the order");
    }
}

// The phone looked up in the book: on Enter in numberLE, or the focus
// leaving it. The name found is the book's.
void order_look_up(FuzzInput& in, std::string& step) {
    show_order_window();
    const std::string text = in.byte() % 2 ? any_text(in) : number_text(in);
    step += " " + quoted(text);
    zakazF->numberLE->SetText(text);
    Boxes boxes;
    run([] { zakazF->look_up_klient(); });
    const std::int32_t k = store::find_klient(text);
    // look_up_klient leaves a box the operator has typed into alone, so the name is compared only
    // when name_typed is false. The record's name is in cp1251 and the box holds UTF-8, hence the
    // conversion.
    if (k >= 0 && !ZakazAccess::name_typed(*zakazF) && boxes.none()) {
        expect(zakazF->LEname->Text() == codec::cp1251_to_utf8(codec::text_of(
                                             store::klients[static_cast<std::size_t>(k)].name)),
               step + ": the name is not the book's");
    }
}

void order_repeat(FuzzInput&, std::string& step) {
    show_order_window();
    press_button(zakazF->repeatB);
    (void)step;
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
        // One byte decides both questions. 8 sets a new quantity and presses "добавить"; 5 picks
        // another line and clicks it; 2 only presses the button. While no line is selected, each
        // value leads to a pick.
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
        // The choice may be -1, so the remove button is also pressed with no line selected.
        choose_line(zakazF->selectedLB, in);
        press_button(zakazF->Button1);
    }
    if (in.byte() % 2 == 0) {
        const std::string wait = number_text(in);
        step += ", wait " + quoted(wait);
        zakazF->timeLE->SetText(wait);
    }
    // Sends through order_send, so a whole order gets the same checks as a single press.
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
    // The first byte picks the combo and the second the direction of the key.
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
    // The order matters: the test `which >= 2` below sends numbers to the last three boxes, and
    // the two names in front always get any text. A box added here must go on the right side of
    // that line.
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
    // An unchanged count means that no record was added, so there is nothing to check.
    if (store::tovar_count() == before) return;
    expect(store::tovar_count() == before + 1, step + ": more than one goods record stored");
    const store::tovar& t = store::tovars[before];
    // The used product slots first, then -1 in every slot not used.
    bool unused_seen = false;
    // 3, 7, -1, -1 passes; 3, -1, 7 fails at the 7, because code that stops at the first -1 would
    // miss it.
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
    // 1 to 7 tries, some of which may add nothing, as choose_line can also leave no line selected.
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

// An action listed twice takes two places and so comes up twice as often when places are drawn
// evenly. The names are only labels; several entries may share one.
const Action action_table[] = {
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
    {"order: look-up", order_look_up},
    {"order: repeat", order_repeat},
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
}  // namespace

// The span refers to a table of static lifetime, so it stays valid for the whole run.
std::span<const Action> actions() { return action_table; }

}  // namespace fuzz
