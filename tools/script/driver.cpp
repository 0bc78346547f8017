/*
 * Plays a script of operator actions against the program's windows and prints what those windows
 * hold. run_lines takes the script line by line, has it split into words, and run_line picks the
 * handler by the first word. A handler checks its words, finds the window and control they name,
 * and for input brings the window to the front with reach before it sends Qt key or mouse events.
 * settle runs after each command, so the next line meets the windows as the last one left them. A
 * line that cannot run throws, and run_lines turns that into one message on stderr and the result
 * 2, leaving the rest of the script unplayed.
 */
#include "tools/script/driver.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QTest>
#include <QToolTip>
#include <QWindow>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "store/clock.h"
#include "tools/script/script_line.h"

namespace script {

// Writes by length, so a zero byte inside the text does not cut it short. The flush after each
// line lets a reader of a pipe or a file see it at once, even if the program then ends abruptly.
void print_line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The prefix tells a message of the program apart from the output of a print command, and one_line
// keeps it to a single output line.
void PrintSink::message(const std::string& text) { print_line("message: " + one_line(text)); }
void PrintSink::error(const std::string& text) { print_line("error: " + one_line(text)); }

namespace {

// A line that cannot run; the message is the reason.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The length is passed along, so the conversion does not stop at a zero byte; the bytes are read
// as UTF-8.
QString to_qstring(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Lets Qt deliver everything the last action caused: queued calls, repaints,
// window activation, deferred deletions.
void settle() {
    // Handling one event can post others, for example a click that closes a window which is then
    // deleted, so the queue is worked through three times rather than once.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
        // Deferred deletions are asked for by name because processEvents leaves them in the queue;
        // without this, objects given to deleteLater would live on between script lines.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Does not return null: an unknown name ends the line with an error, so callers use the result
// unchecked.
ui::TForm* find_form(const std::string& name) {
    ui::TForm* form = ui::Application->FindForm(name);
    if (!form) throw ScriptError("no window " + name);
    return form;
}

// What a script word such as FORM.CONTROL resolves to. `form` is set in whatever find_target
// returns; `name` is the word as the script wrote it, used in output and error texts.
struct Target {
    ui::TForm* form = nullptr;
    ui::TControl* control = nullptr;  // nullptr for the window itself
    std::string name;
};

// Splits at the first dot: "Main.Grid" gives the window Main and the control Grid, and any later
// dot stays part of the control's name. With window_allowed false the returned control is not
// null, which the handlers that pass false rely on.
Target find_target(const Word& word, bool window_allowed) {
    if (word.quoted) throw ScriptError("expected FORM.CONTROL, not a text");
    const std::size_t dot = word.text.find('.');
    if (dot == std::string::npos) {
        if (!window_allowed) throw ScriptError("expected FORM.CONTROL, got " + word.text);
        return {find_form(word.text), nullptr, word.text};
    }
    ui::TForm* form = find_form(word.text.substr(0, dot));
    ui::TControl* control = form->FindControl(word.text.substr(dot + 1));
    if (!control) throw ScriptError("no control " + word.text);
    return {form, control, word.text};
}

// The count includes the command itself, so "clock 12:30" is 2 words. Handlers call this before
// they index into the words.
void expect_words(const std::vector<Word>& words, std::size_t n, const char* usage) {
    if (words.size() != n) throw ScriptError(std::string("expected: ") + usage);
}

// Reads a count from zero up. A quoted number is refused like any other text, and `what` names the
// expected value in the error.
int number(const Word& word, const char* what) {
    const int n = word.quoted ? -1 : parse_count(word.text);
    if (n < 0) throw ScriptError(std::string("expected ") + what + ", got " + word.text);
    return n;
}

// The operator can only reach a window that is on screen; bringing it to the
// front is what the first click on it does.
void reach(ui::TForm* form) {
    if (!form->Visible()) throw ScriptError(form->Name() + " is not shown");
    form->Widget()->activateWindow();
    // Activation reaches the window through the event queue, so it has to be delivered before a
    // key or a click follows.
    settle();
}

// A left click at a point of a widget, delivered, as the window system does,
// to the innermost widget under the point.
void click_at(QWidget* widget, QPoint point) {
    // childAt gives null when no child lies under the point, and the widget itself then takes the
    // click. Otherwise the point is converted to the child's own coordinates: (50, 30) in the
    // widget is (10, 10) in a child placed at (40, 20).
    if (QWidget* child = widget->childAt(point)) {
        point = child->mapFrom(widget, point);
        widget = child;
    }
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, point);
}

// Sends a press and a release. The text is given separately from the key code, so characters that
// have no Qt key constant can be typed too.
void key_click(QWidget* widget, Qt::Key key, const QString& text,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::sendKeyEvent(QTest::Click, widget, key, text, modifiers);
}

// Events are delivered before returning, so whatever the program does on a focus change is done
// before the first key arrives.
void focus(QWidget* widget) {
    widget->setFocus(Qt::OtherFocusReason);
    settle();
}

// ---------------------------------------------------------------------------

void do_clock(const std::vector<Word>& words) {
    expect_words(words, 2, "clock HH:MM");
    const int minute = words[1].quoted ? -1 : parse_clock(words[1].text);
    // Only a negative result is refused, since 0 is a proper minute count.
    if (minute < 0) throw ScriptError("expected a time HH:MM, got " + words[1].text);
    store::set_clock_source(store::fixed_clock(minute));
}

// Replaces the program's source of today's date by a fixed one; a word that parse_date cannot read
// leaves the current source in place.
void do_date(const std::vector<Word>& words) {
    expect_words(words, 2, "date YYYY-MM-DD");
    const auto date = words[1].quoted ? std::nullopt : store::parse_date(words[1].text);
    if (!date) throw ScriptError("expected a date YYYY-MM-DD, got " + words[1].text);
    store::set_date_source(store::fixed_date(*date));
}

// The list line N of a list box, scrolled into view, and its middle point
// within the list's viewport.
QPoint list_line_point(const Target& t, ui::TListBox* list, const Word& line) {
    // Lines count from 0, so a list of 5 lines takes 0 to 4. The number is checked before the
    // window is touched.
    const int n = number(line, "a line number");
    auto* widget = static_cast<QListWidget*>(list->Widget());
    if (n >= widget->count()) throw ScriptError(t.name + " has no line " + std::to_string(n));
    reach(t.form);
    QListWidgetItem* item = widget->item(n);
    widget->scrollToItem(item);
    // Only the visible part of the line counts. A line spanning x 0 to 599 in a viewport spanning
    // 0 to 199 has its own middle at 299, outside the view; the cut-down rectangle gives 99.
    return widget->visualItemRect(item).intersected(widget->viewport()->rect()).center();
}

// Two presses and releases within the double-click interval, given to the
// window system as a person's are, which makes the second press a double
// click.
void do_dclick(const std::vector<Word>& words) {
    expect_words(words, 3, "dclick FORM.LIST N");
    const Target t = find_target(words[1], false);
    auto* list = dynamic_cast<ui::TListBox*>(t.control);
    if (!list) throw ScriptError(t.name + " is not a list box");
    const QPoint at = list_line_point(t, list, words[2]);
    QWidget* viewport = static_cast<QListWidget*>(list->Widget())->viewport();
    // The events go to the native window rather than to the widget, so Qt itself routes them and
    // recognises the double click. A widget has no window handle until its native window is made,
    // hence the check.
    QWindow* window = viewport->window()->windowHandle();
    if (!window) throw ScriptError(t.form->Name() + " has no window");
    // The point is in the viewport's coordinates while the event needs the window's, so it is
    // converted by way of the screen.
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier,
                       window->mapFromGlobal(viewport->mapToGlobal(at)));
}

void do_click(const std::vector<Word>& words) {
    // Only the least count is checked here, because words[1] must exist before the target is
    // known. The exact count depends on the control: 3 words for a list box, 4 for a grid, 2 for
    // anything else.
    if (words.size() < 2) throw ScriptError("expected: click FORM.CONTROL");
    const Target t = find_target(words[1], false);
    if (auto* list = dynamic_cast<ui::TListBox*>(t.control)) {
        expect_words(words, 3, "click FORM.LIST N");
        const QPoint at = list_line_point(t, list, words[2]);
        click_at(static_cast<QListWidget*>(list->Widget())->viewport(), at);
        return;
    }
    if (auto* grid = dynamic_cast<ui::TStringGrid*>(t.control)) {
        expect_words(words, 4, "click FORM.GRID COL ROW");
        const int col = number(words[2], "a column number");
        const int row = number(words[3], "a row number");
        reach(t.form);
        QWidget* receiver = nullptr;
        ui::TRect r;
        // The grid names both the widget that shows the cell and the cell's rectangle in it,
        // because header cells and body cells can belong to different widgets. It also decides
        // whether the cell exists.
        if (!grid->CellTarget(col, row, &receiver, &r)) {
            throw ScriptError(t.name + " has no cell " + std::to_string(col) + " " +
                              std::to_string(row));
        }
        // A cell at left 40 and 20 wide is clicked at x 50, its middle; the same holds for the
        // height.
        click_at(receiver, QPoint(r.left + r.width / 2, r.top + r.height / 2));
        return;
    }
    expect_words(words, 2, "click FORM.CONTROL");
    reach(t.form);
    // Any other control is clicked in the middle of its widget, and click_at passes the click on
    // to a child lying there.
    click_at(t.control->Widget(), t.control->Widget()->rect().center());
}

// The widget that takes the keys typed into a control.
QWidget* key_receiver(const Target& t) { return t.control->Widget(); }

void do_type(const std::vector<Word>& words) {
    expect_words(words, 3, "type FORM.CONTROL \"TEXT\"");
    const Target t = find_target(words[1], false);
    // Other controls are refused because the replacement below depends on how an edit field treats
    // Home, Shift+End and Delete.
    if (!dynamic_cast<ui::TLabeledEdit*>(t.control) && !dynamic_cast<ui::TComboBox*>(t.control)) {
        throw ScriptError(t.name + " is not an edit box or a combo box");
    }
    if (!words[2].quoted) throw ScriptError("the text must stand in double quotes");
    reach(t.form);
    QWidget* receiver = key_receiver(t);
    focus(receiver);
    // Select the whole text, then type over it.
    key_click(receiver, Qt::Key_Home, QString());
    key_click(receiver, Qt::Key_End, QString(), Qt::ShiftModifier);
    const QString text = to_qstring(words[2].text);
    // With no characters to type over the selection, Delete has to remove it; otherwise the old
    // text would stay.
    if (text.isEmpty()) {
        key_click(receiver, Qt::Key_Delete, QString());
        return;
    }
    // Goes by code points and not by UTF-16 units, so a character outside the basic plane is typed
    // as one key with its whole text instead of two halves.
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        const QString upper = one.toUpper();
        // Qt's codes for the Latin letters equal their capitals, so 'a' gives 'A', 0x41, which is
        // Key_A. Where the capital is not a single UTF-16 unit, as with 'ß' and "SS", the key is
        // unknown and the text alone carries the character.
        const auto key =
            upper.size() == 1 ? static_cast<Qt::Key>(upper.at(0).unicode()) : Qt::Key_unknown;
        key_click(receiver, key, one);
    }
}

// A key as the window system delivers it: the key, the text it types and the
// modifiers held.
struct Keystroke {
    Qt::Key key = Qt::Key_unknown;
    QString text;
    Qt::KeyboardModifiers modifiers;
};

// Tries the named keys first, then F1 to F12, then a single letter or digit, each step only while
// no key is found. Modifiers are added last. A name that matches nothing is an error, so a
// misspelt key does not pass silently.
Keystroke keystroke_of(const Word& word) {
    KeyChord chord;
    if (word.quoted || !split_key(word.text, &chord)) throw ScriptError("unknown key " + word.text);
    struct Named {
        const char* name;
        Qt::Key key;
        const char* text;
    };
    // Names match exactly, capitals included. An empty text marks keys that type no character,
    // such as the arrows.
    static const Named keys[] = {
        {"Enter", Qt::Key_Return, "\r"},    {"Tab", Qt::Key_Tab, "\t"},
        {"Escape", Qt::Key_Escape, "\x1b"}, {"Up", Qt::Key_Up, ""},
        {"Down", Qt::Key_Down, ""},         {"Left", Qt::Key_Left, ""},
        {"Right", Qt::Key_Right, ""},       {"Home", Qt::Key_Home, ""},
        {"End", Qt::Key_End, ""},           {"Space", Qt::Key_Space, " "},
        {"Delete", Qt::Key_Delete, ""},     {"Backspace", Qt::Key_Backspace, "\b"},
        {"PageUp", Qt::Key_PageUp, ""},     {"PageDown", Qt::Key_PageDown, ""},
    };
    Keystroke k;
    const std::string& name = chord.name;
    for (const Named& n : keys) {
        if (name == n.name) {
            k.key = n.key;
            k.text = QString::fromLatin1(n.text);
        }
    }
    // The size test leaves a plain "F" to the letter case below. "F12" gives 12 and so Key_F1 +
    // 11; "F0" and "F13" fall outside the range and end as unknown keys.
    if (k.key == Qt::Key_unknown && name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        const int n = parse_count(name.substr(1));
        if (n >= 1 && n <= 12) k.key = static_cast<Qt::Key>(Qt::Key_F1 + (n - 1));
    }
    if (k.key == Qt::Key_unknown && name.size() == 1) {
        const char c = name[0];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            // ASCII capitals and small letters differ only in bit 0x20: clearing it turns 'a'
            // (0x61) into 'A' (0x41), setting it does the reverse. "a" and "A" therefore name the
            // same key, and only Shift decides which one is typed.
            const char upper = static_cast<char>(c & ~0x20);
            const char lower = static_cast<char>(c | 0x20);
            k.key = static_cast<Qt::Key>(Qt::Key_A + (upper - 'A'));
            // Ctrl with a letter types its control character, as a keyboard
            // does; Shift types the capital.
            if (chord.ctrl) {
                // The low five bits give the control character: Ctrl+C is 0x43 & 0x1F = 0x03.
                k.text = QChar(upper & 0x1F);
            } else {
                k.text = QChar(chord.shift ? upper : lower);
            }
        } else if (c >= '0' && c <= '9') {
            k.key = static_cast<Qt::Key>(Qt::Key_0 + (c - '0'));
            // With Ctrl held a digit types no text, so it acts only as a shortcut and puts nothing
            // into a field.
            if (!chord.ctrl) k.text = QChar(c);
        }
    }
    if (k.key == Qt::Key_unknown) throw ScriptError("unknown key " + word.text);
    if (chord.ctrl) k.modifiers |= Qt::ControlModifier;
    if (chord.alt) k.modifiers |= Qt::AltModifier;
    if (chord.shift) {
        k.modifiers |= Qt::ShiftModifier;
        // Shift with Tab arrives as the back-tab key.
        if (k.key == Qt::Key_Tab) {
            // The Shift modifier stays set, and the tab character is dropped because the back-tab
            // key types nothing.
            k.key = Qt::Key_Backtab;
            k.text.clear();
        }
    }
    return k;
}

// The key word is decoded before reach, so an unknown key leaves the window and its focus alone.
void do_key(const std::vector<Word>& words) {
    expect_words(words, 3, "key FORM.CONTROL KEY or key FORM KEY");
    const Target t = find_target(words[1], true);
    const Keystroke k = keystroke_of(words[2]);
    reach(t.form);
    QWidget* receiver = nullptr;
    if (t.control) {
        receiver = key_receiver(t);
        focus(receiver);
    } else {
        // The window as it stands: the key goes to whatever has the focus.
        QWidget* window = t.form->Widget();
        receiver = QApplication::focusWidget();
        // The application's focus may be nowhere or in another window; then the widget this window
        // last had focused takes the key, and if there is none, the window itself does.
        if (receiver == nullptr || receiver->window() != window) receiver = window->focusWidget();
        if (receiver == nullptr) receiver = window;
    }
    key_click(receiver, k.key, k.text, k.modifiers);
}

// Both sizes are read before the window is brought forward, so a bad number changes nothing. The
// new layout is done by the settle that follows the line.
void do_resize(const std::vector<Word>& words) {
    expect_words(words, 4, "resize FORM W H");
    if (words[1].quoted) throw ScriptError("expected a window name");
    ui::TForm* form = find_form(words[1].text);
    const int w = number(words[2], "a width");
    const int h = number(words[3], "a height");
    reach(form);
    // As a window manager does: never below the window's smallest size.
    form->Widget()->resize(w, h);
}

// The operator drags the right edge of a column's header, as far as it takes
// to make the column W pixels wide: a press on the edge, one move with the
// button held, the release.
void do_widen(const std::vector<Word>& words) {
    expect_words(words, 4, "widen FORM.GRID COL W");
    const Target t = find_target(words[1], false);
    auto* grid = dynamic_cast<ui::TStringGrid*>(t.control);
    if (!grid) throw ScriptError(t.name + " is not a grid");
    const int col = number(words[2], "a column number");
    const int width = number(words[3], "a width");
    // number lets 0 through, so the lower limit needs its own check.
    if (width < 1) throw ScriptError("a column is at least 1 pixel wide");
    reach(t.form);
    QWidget* receiver = nullptr;
    ui::TRect cell;
    if (col >= grid->ColCount()) {
        throw ScriptError(t.name + " has no column " + std::to_string(col));
    }
    // Row 0 is a header only when the grid has fixed rows. CellTarget's receiver is then the area
    // inside the header view, so its parent is the QHeaderView that knows the column's position
    // and size.
    auto* header = grid->FixedRows() > 0 && grid->CellTarget(col, 0, &receiver, &cell)
                       ? qobject_cast<QHeaderView*>(receiver->parentWidget())
                       : nullptr;
    if (header == nullptr) throw ScriptError(t.name + " shows no header row");
    // The last pixel that belongs to the column: one starting at x 100 and 80 wide has its edge at
    // 179. Scrolling can put it outside the visible area, where it could not be grabbed, so that
    // is an error.
    const int edge = header->sectionViewportPosition(col) + header->sectionSize(col) - 1;
    if (edge < 0 || edge >= receiver->width()) {
        throw ScriptError("the right edge of column " + std::to_string(col) + " is not in view");
    }
    const QPoint from(edge, header->height() / 2);
    // The drag goes as far as the width has to change: from 80 to 120 pixels moves the pointer 40
    // to the right, from 179 to 219. For a narrower column the difference is negative and the
    // pointer goes left.
    const QPoint to(from.x() + (width - header->sectionSize(col)), from.y());
    QTest::mouseMove(receiver, from);
    QTest::mousePress(receiver, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(receiver, to);
    QTest::mouseRelease(receiver, Qt::LeftButton, Qt::NoModifier, to);
    settle();
    // The header may not follow the drag all the way, for instance because of a smallest section
    // size, so the grid is asked for the width it really has.
    if (grid->ColWidths(col) != width) {
        throw ScriptError("column " + std::to_string(col) + " is " +
                          std::to_string(grid->ColWidths(col)) + " pixels wide, not " +
                          std::to_string(width));
    }
}

// One line of fixed form, such as "Main geometry x=0 y=0 w=800 h=600". For a control, x and y
// count from its parent widget.
std::string geometry_text(const std::string& name, const QRect& r) {
    return name + " geometry x=" + std::to_string(r.x()) + " y=" + std::to_string(r.y()) +
           " w=" + std::to_string(r.width()) + " h=" + std::to_string(r.height());
}

void do_geometry(const std::vector<Word>& words) {
    expect_words(words, 2, "geometry FORM or geometry FORM.CONTROL");
    const Target t = find_target(words[1], true);
    // Pending layout work is delivered first, so the figures are those the window ends up with.
    // The window is not brought to the front, and a hidden one can be asked as well.
    settle();
    if (t.control) {
        print_line(geometry_text(t.name, t.control->Widget()->geometry()));
    } else {
        // A window's geometry is its client area on the screen.
        print_line(geometry_text(t.name, t.form->Widget()->geometry()));
    }
}

// Opens the drop-down list and clicks the item in it instead of setting the index, so the program
// sees the choice as it would from a person.
void do_choose(const std::vector<Word>& words) {
    expect_words(words, 3, "choose FORM.COMBO N");
    const Target t = find_target(words[1], false);
    auto* combo_control = dynamic_cast<ui::TComboBox*>(t.control);
    if (!combo_control) throw ScriptError(t.name + " is not a combo box");
    const int n = number(words[2], "an item number");
    auto* combo = static_cast<QComboBox*>(combo_control->Widget());
    // Items count from 0. The check comes before the list opens, so a bad number leaves no popup
    // behind.
    if (n >= combo->count()) throw ScriptError(t.name + " has no item " + std::to_string(n));
    reach(t.form);
    combo->showPopup();
    settle();
    QAbstractItemView* view = combo->view();
    if (!view->isVisible()) throw ScriptError("the drop-down list of " + t.name + " did not open");
    // The view shows the combo box's own model column below its root index, so the item has to be
    // looked up with both.
    const QModelIndex index =
        view->model()->index(n, combo->modelColumn(), combo->rootModelIndex());
    view->scrollTo(index);
    const QRect r = view->visualRect(index).intersected(view->viewport()->rect());
    QTest::mouseMove(view->viewport(), r.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    settle();
    if (view->isVisible()) {
        // An open popup would take the input meant for other windows, so it is closed before the
        // error is raised.
        combo->hidePopup();
        throw ScriptError("the drop-down list of " + t.name + " did not take the click");
    }
}

void do_close(const std::vector<Word>& words) {
    expect_words(words, 2, "close FORM");
    if (words[1].quoted) throw ScriptError("expected a window name");
    ui::TForm* form = find_form(words[1].text);
    // A hidden window has no title bar to press.
    reach(form);
    // Goes through the window's normal close handling, which may refuse. What the closing sets off
    // is delivered by the settle after the line.
    form->Widget()->close();
}

// The text of an edit box or a combo box's field, quoted and on one line. The
// quotes and backslashes are escaped first, so that the \n of a line break
// cannot be taken for a backslash of the text.
std::string quoted_text(const std::string& text) { return one_line(script::quoted(text)); }

// Gives each item its own indented line, numbered as click and choose count them. An empty list
// adds nothing.
std::string items_text(const ui::TStrings& items) {
    std::string out;
    for (int k = 0; k < items.Count(); ++k) {
        out += "\n  " + std::to_string(k) + ": " + one_line(items.Get(k));
    }
    return out;
}

// Only reads: the window is neither brought forward nor required to be shown. The kind of control
// decides the form of the output, and a kind without a branch here is an error.
void do_print(const std::vector<Word>& words) {
    expect_words(words, 2, "print FORM or print FORM.CONTROL");
    const Target t = find_target(words[1], true);
    const std::string& name = t.name;
    if (!t.control) {
        print_line(name + (t.form->Visible() ? " shown" : " hidden"));
    } else if (auto* grid = dynamic_cast<ui::TStringGrid*>(t.control)) {
        std::string out = name + " rows=" + std::to_string(grid->RowCount()) +
                          " fixed=" + std::to_string(grid->FixedRows()) +
                          " cols=" + std::to_string(grid->ColCount()) +
                          " row=" + std::to_string(grid->Row()) +
                          " col=" + std::to_string(grid->Col()) + " widths=";
        for (int c = 0; c < grid->ColCount(); ++c) {
            if (c) out += ',';
            out += std::to_string(grid->ColWidths(c));
        }
        // Each row becomes one line, such as "  0: a | b", with line breaks inside a cell folded
        // by one_line so that a row stays on its line.
        for (int r = 0; r < grid->RowCount(); ++r) {
            out.append("\n  ").append(std::to_string(r)).append(":");
            for (int c = 0; c < grid->ColCount(); ++c) {
                if (c) out += " |";
                out.append(" ").append(one_line(grid->Cells(c, r)));
            }
        }
        print_line(out);
    } else if (auto* button = dynamic_cast<ui::TButton*>(t.control)) {
        print_line(name + (button->Enabled() ? " enabled" : " disabled"));
    } else if (auto* radio = dynamic_cast<ui::TRadioButton*>(t.control)) {
        print_line(name + (radio->Checked() ? " checked" : " unchecked"));
    } else if (auto* edit = dynamic_cast<ui::TLabeledEdit*>(t.control)) {
        print_line(name + " " + quoted_text(edit->Text()));
    } else if (auto* label = dynamic_cast<ui::TLabel*>(t.control)) {
        print_line(name + " " + quoted_text(label->Caption()));
    } else if (auto* list = dynamic_cast<ui::TListBox*>(t.control)) {
        print_line(name + " index=" + std::to_string(list->ItemIndex()) +
                   " count=" + std::to_string(list->Items().Count()) + items_text(list->Items()));
    } else if (auto* combo = dynamic_cast<ui::TComboBox*>(t.control)) {
        print_line(name + " index=" + std::to_string(combo->ItemIndex()) +
                   " count=" + std::to_string(combo->Items().Count()) +
                   " text=" + quoted_text(combo->Text()) + items_text(combo->Items()));
    } else {
        throw ScriptError("cannot print " + name);
    }
}

void do_snap(const std::vector<Word>& words) {
    expect_words(words, 3, "snap FORM FILE.png");
    if (words[1].quoted) throw ScriptError("expected a window name");
    ui::TForm* form = find_form(words[1].text);
    // Repaints and layout still waiting are done first, so that the picture shows the current
    // state.
    settle();
    const QPixmap picture = form->Widget()->grab();
    // save reports failure by its result, which covers a directory that is missing or not
    // writable.
    if (picture.isNull() || !picture.save(to_qstring(words[2].text), "PNG")) {
        throw ScriptError("cannot write " + words[2].text);
    }
}

// The mouse rests on a grid cell until its tooltip shows: the help event the
// window system sends then, at the cell's centre.
void do_tip(const std::vector<Word>& words) {
    expect_words(words, 4, "tip FORM.GRID COL ROW");
    const Target t = find_target(words[1], false);
    auto* grid = dynamic_cast<ui::TStringGrid*>(t.control);
    if (!grid) throw ScriptError(t.name + " is not a grid");
    const int col = number(words[2], "a column number");
    const int row = number(words[3], "a row number");
    reach(t.form);
    // The tooltip of an earlier line goes first; Qt lets it fade.
    if (QToolTip::isVisible()) {
        QToolTip::hideText();
        // Waits up to 10 seconds with events running. An old tooltip still on screen would make
        // the visibility test below succeed for a cell that has none.
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 10000)) {
            throw ScriptError("the last tooltip does not go away");
        }
    }
    QWidget* receiver = nullptr;
    ui::TRect r;
    if (!grid->CellTarget(col, row, &receiver, &r)) {
        throw ScriptError(t.name + " has no cell " + std::to_string(col) + " " +
                          std::to_string(row));
    }
    const QPoint at(r.left + r.width / 2, r.top + r.height / 2);
    // Carries the point twice: in the receiver's coordinates, by which the cell is found, and in
    // the screen's, by which the tooltip is placed.
    QHelpEvent help(QEvent::ToolTip, at, receiver->mapToGlobal(at));
    QApplication::sendEvent(receiver, &help);
    settle();
    // What the tooltip says, as plain text: the grid gives Qt the text as
    // markup, so that none of it is taken for markup.
    const std::string tip = QToolTip::isVisible() ? grid->TipText(col, row) : std::string();
    // A cell that shows no tooltip prints the bare word none; a real tip is always in quotes, so
    // the text "none" cannot be mistaken for it.
    print_line(t.name + " tip " + (tip.empty() ? std::string("none") : quoted_text(tip)));
}

void run_line(const std::vector<Word>& words) {
    // A quoted first word counts as an empty command, so it matches nothing and ends as unknown
    // even if it spells a command's name.
    const std::string& command = words[0].quoted ? std::string() : words[0].text;
    if (command == "clock") return do_clock(words);
    if (command == "date") return do_date(words);
    if (command == "click") return do_click(words);
    if (command == "dclick") return do_dclick(words);
    if (command == "type") return do_type(words);
    if (command == "key") return do_key(words);
    if (command == "choose") return do_choose(words);
    if (command == "close") return do_close(words);
    if (command == "print") return do_print(words);
    if (command == "snap") return do_snap(words);
    if (command == "resize") return do_resize(words);
    if (command == "widen") return do_widen(words);
    if (command == "geometry") return do_geometry(words);
    if (command == "tip") return do_tip(words);
    throw ScriptError("unknown command " + words[0].text);
}

// True for blank lines and for lines whose first character after spaces and tabs is '#'. A '#'
// further along does not make a line a comment.
bool skipped(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

// Lines are counted from 1 in the message, so index 0 is reported as 1. The returned 2 is the
// result callers pass on for a failed script.
int report(std::size_t index, const std::string& reason) {
    std::fprintf(stderr, "script error: %zu: %s\n", index + 1, reason.c_str());
    return 2;
}

}  // namespace

// Returns 0 when the script ran through or a signal stopped it, and 2 at the first line that
// fails.
int run_lines(const std::vector<std::string>& lines) {
    settle();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (skipped(lines[i])) continue;
        // A signal closed the main window, as it does in the program: the
        // script stops there, and that is no error.
        if (ui::Application->TerminationRequested()) return 0;
        try {
            const std::vector<Word> words = split_line(lines[i]);
            // A main window closed by the script itself is different from a signal: commands left
            // after that are an error, while trailing blank lines and comments are not, since they
            // are skipped before this point.
            if (ui::Application->Terminated()) throw ScriptError("the main window has closed");
            run_line(words);
            settle();
        } catch (const std::exception& e) {
            return report(i, e.what());
        }
    }
    // The last line may have been cut short by a signal: let its close run.
    settle();
    return 0;
}

// For a program that ended before the script could start: the first line that would have run is
// reported as failed. A script of only blank lines and comments had nothing to do and gives 0.
int report_program_ended(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!skipped(lines[i])) return report(i, "the program ended at start-up");
    }
    return 0;
}

}  // namespace script
