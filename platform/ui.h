// The widget layer the windows are built on: a small class library on top of
// Qt Widgets that gives the forms forms, grids, buttons, edits, lists and
// combos with the behaviour they rely on, and nothing more.
//
// All texts are UTF-8 std::strings. Every event handler the layer calls runs
// through TApplication::Dispatch, so an exception escaping a handler is shown
// in the error box and the program goes on; nothing throws into Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class QWidget;
class QApplication;

namespace ui {

// ---------------------------------------------------------------------------
// Exceptions, conversions, messages

// The layer's own exception class: its message is what the error box shows.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// Raised by StrToInt for a text that is not a whole 32-bit number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Decimal text to a signed 32-bit number: optional blanks, an optional sign,
// then decimal digits, nothing else. Anything else, or a value outside the
// 32-bit range, raises EConvertError.
std::int32_t StrToInt(const std::string& text);
std::string IntToStr(std::int64_t value);
std::string UIntToStr(std::uint32_t value);  // the "%u" form

// A simple modal message box with one OK button.
void ShowMessage(const std::string& text);

// Where message boxes and the error box go. The program's default shows modal
// Qt message boxes; the operator-script driver and tests install their own.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void message(const std::string& text) = 0;  // ShowMessage
    virtual void error(const std::string& text) = 0;    // an exception's box
};
// The sink stays owned by the caller; nullptr restores the default.
void SetMessageSink(MessageSink* sink);
MessageSink& CurrentMessageSink();

// ---------------------------------------------------------------------------
// Objects and controls

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
struct TShiftState {
    bool shift = false, alt = false, ctrl = false;
    bool left = false, right = false, middle = false;
};
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

struct TRect {
    int left = 0, top = 0, width = 0, height = 0;
};

class TForm;
class TWinControl;

// A control placed at fixed pixel bounds inside its parent (a form or a group
// box). Controls are owned by their parent.
class TControl : public TObject {
public:
    ~TControl() override;
    const std::string& Name() const { return name_; }
    TWinControl* Parent() const { return parent_; }
    TForm* Form() const;

    bool Enabled() const;
    void SetEnabled(bool enabled);
    void SetFocus();
    bool Focused() const;

    QWidget* Widget() const { return widget_; }

protected:
    TControl(TWinControl* parent, std::string name, QWidget* widget, TRect bounds,
             int tab_order);

private:
    TWinControl* parent_;
    std::string name_;
    QWidget* widget_;
};

// A control that holds other controls.
class TWinControl : public TControl {
public:
    const std::vector<TControl*>& Controls() const { return children_; }
    // The widget children are placed in.
    virtual QWidget* ClientWidget() const { return Widget(); }
    // Applies the tab order the children were created with.
    void ApplyTabOrder();

    ~TWinControl() override;  // deletes the children, last first

protected:
    using TControl::TControl;
    TWinControl(std::string name, QWidget* widget);  // a form: no parent
    friend class TControl;
    std::vector<TControl*> children_;
    std::vector<std::pair<int, TControl*>> tab_order_;
};

class TButton : public TControl {
public:
    TButton(TWinControl* parent, std::string name, const std::string& caption, TRect bounds,
            int tab_order);
    std::string Caption() const;
    // Performs the click: runs OnClick directly, enabled or not. The mouse,
    // and Space or Enter while the button has the focus, click it only while
    // it is enabled.
    void Click();
    TNotifyEvent OnClick;
};

// Radio buttons that share a parent form one group: exactly one is selected.
// OnClick is raised only when a button becomes selected, by mouse or keyboard;
// an arrow key moves the focus to the next button of the group and selects it.
class TRadioButton : public TControl {
public:
    TRadioButton(TWinControl* parent, std::string name, const std::string& caption, TRect bounds,
                 int tab_order, bool checked = false);
    std::string Caption() const;
    bool Checked() const;
    void SetChecked(bool checked);  // raises no event
    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;  // raised on every mouse press, before any click

private:
    bool programmatic_ = false;  // set while SetChecked changes the group
};

// An edit box with its label above it, `label_spacing` pixels away. Its text
// may be of any length.
class TLabeledEdit : public TControl {
public:
    TLabeledEdit(TWinControl* parent, std::string name, const std::string& label,
                 const std::string& text, TRect bounds, int tab_order, int label_spacing = 3);
    ~TLabeledEdit() override;
    std::string Text() const;
    void SetText(const std::string& text);
    std::string LabelCaption() const;
    QWidget* LabelWidget() const { return label_; }
    bool ReadOnly() const;
    void SetReadOnly(bool read_only);
    // Raised for every character typed, before the box takes it; Enter
    // arrives as character 13, Backspace as 8, Escape as 27, other characters
    // as their Windows-1251 byte ('?' when it has none). A handler that sets
    // Key to 0 keeps the character out of the box.
    TKeyPressEvent OnKeyPress;

private:
    QWidget* label_ = nullptr;  // a sibling of the box in the same parent
};

class TGroupBox : public TWinControl {
public:
    TGroupBox(TWinControl* parent, std::string name, const std::string& caption, TRect bounds,
              int tab_order);
    std::string Caption() const;
};

// The item list of a list box or a combo box.
class TStrings {
public:
    virtual ~TStrings() = default;
    virtual int Count() const = 0;
    virtual std::string Get(int index) const = 0;  // "" outside the list
    virtual void Add(const std::string& text) = 0;
    virtual void Delete(int index) = 0;  // outside the list: nothing
    virtual void Clear() = 0;
    std::string operator[](int index) const { return Get(index); }
};

// A list box with one selected line at most. Filling the list selects nothing.
// Deleting the selected line leaves no line selected; a line selected above or
// below the deleted one stays selected.
class TListBox : public TControl {
public:
    TListBox(TWinControl* parent, std::string name, TRect bounds, int tab_order,
             int item_height = 13);
    ~TListBox() override;
    TStrings& Items();
    const TStrings& Items() const;
    int ItemIndex() const;  // -1 when no line is selected
    void SetItemIndex(int index);
    // Raised when a line is clicked, or the selection is moved by keyboard.
    TNotifyEvent OnClick;

private:
    std::unique_ptr<TStrings> items_;
};

// A combo box with an editable text field. Picking an item in the drop-down
// list, or moving to one with the arrow keys, makes it current and raises
// OnChange; typing into the field leaves no item current and raises OnChange
// for every change, and Enter afterwards picks nothing. The field's text may
// be of any length. Emptying the items keeps the field's text.
class TComboBox : public TControl {
public:
    TComboBox(TWinControl* parent, std::string name, const std::string& text, TRect bounds,
              int tab_order);
    ~TComboBox() override;
    TStrings& Items();
    const TStrings& Items() const;
    int ItemIndex() const;  // -1 when no item is current
    std::string Text() const;
    void SetText(const std::string& text);  // leaves no item current, no event
    TNotifyEvent OnChange;

private:
    friend class ComboStrings;
    std::unique_ptr<TStrings> items_;
    int index_ = -1;  // the current item as the operator last left it
};

// A string grid whose cells are kept in the layer's own storage and drawn
// through a model, so that only the visible rows cost anything.
// Cells are addressed column first. Row 0 is the top row; with FixedRows 1 it
// is the fixed header row, which can never be the current row.
class TStringGrid : public TControl {
public:
    TStringGrid(TWinControl* parent, std::string name, TRect bounds, int tab_order, int col_count,
                int row_count, int fixed_rows, std::vector<int> col_widths);
    ~TStringGrid() override;

    int RowCount() const;
    // Setting RowCount to 1 drops a fixed row, as a grid needs fewer fixed
    // rows than rows. Shrinking moves the current cell into the grid.
    void SetRowCount(int rows);
    int FixedRows() const;
    // Raises Exception unless 0 <= rows < RowCount. Moves the current row
    // below the fixed rows.
    void SetFixedRows(int rows);
    int ColCount() const;
    void SetColCount(int cols);
    int ColWidths(int col) const;
    void SetColWidths(int col, int width);

    const std::string& Cells(int col, int row) const;  // "" outside the grid
    void SetCells(int col, int row, std::string_view text);  // outside: nothing

    int Row() const;
    int Col() const;
    // Moves the current cell without raising OnClick.
    void SetCurrent(int col, int row);

    // Raised whenever the operator makes a cell current, by mouse or keyboard
    // (a click on the current cell raises it too). Clicks on a fixed row do
    // nothing.
    TNotifyEvent OnClick;

    // For the script driver: scrolls the cell into view and returns its
    // rectangle in the coordinates of the widget that receives its mouse
    // events, which is returned too. False outside the grid.
    bool CellTarget(int col, int row, QWidget** target, TRect* rect);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------
// Forms and the application

enum class TCloseAction { caNone, caHide, caFree };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

struct TFormStyle {
    std::string caption;
    TRect bounds;            // left, top, width, height on the screen
    int font_height = -11;   // negative: pixels, as the designer gives it
};

// A top-level window. Show is non-modal: it runs OnShow each time the window
// becomes visible, and only brings it to the front when it already is.
// Closing a secondary window only hides it; closing the main window runs
// OnClose and ends the application.
class TForm : public TWinControl {
public:
    TForm(std::string name, const TFormStyle& style);
    ~TForm() override;
    std::string Caption() const;
    void Show();
    void Close();
    bool Visible() const;
    // Every control of the form, group boxes' children included, by name.
    TControl* FindControl(const std::string& name) const;
    TNotifyEvent OnShow;
    TCloseEvent OnClose;

    class Window;

private:
    Window* window_;
};

// The application object. Forms are created in order; the first is the main
// window. Run shows the main window and handles events until it has closed.
class TApplication {
public:
    void Initialize(int& argc, char** argv);
    template <class F>
    void CreateForm(F*& ref) {
        ref = new F();
        AddForm(ref);
    }
    void Run();
    void ShowException(const std::exception* e);  // nullptr: a foreign exception
    // Runs a handler, showing whatever it throws in the error box.
    void Dispatch(const std::function<void()>& handler);

    TForm* MainForm() const;
    const std::vector<TForm*>& Forms() const { return forms_; }
    TForm* FindForm(const std::string& name) const;
    bool Terminated() const { return terminated_; }

    // Replaces the message loop of Run (after the main window is shown), for
    // the operator-script driver. The runner's result is kept in RunResult.
    void SetLoopRunner(std::function<int()> runner) { runner_ = std::move(runner); }
    int RunResult() const { return run_result_; }

    void AddForm(TForm* form);
    void Terminate();  // called when the main window has closed
    // Deletes the forms, last created first, and the QApplication that
    // Initialize created. Run does it when its loop has ended; start-up calls
    // it after showing an exception that ended the program. No close event
    // runs, so nothing is saved.
    void Shutdown();
    ~TApplication();

private:
    std::vector<TForm*> forms_;
    int argc_ = 0;  // QApplication keeps a reference to the count
    char** argv_ = nullptr;
    std::unique_ptr<QApplication> qt_;
    std::function<int()> runner_;
    int run_result_ = 0;
    bool terminated_ = false;
};

extern TApplication* Application;

}  // namespace ui
