// Item lists: list boxes and combo boxes, and the TStrings they share.
#pragma once

#include <memory>
#include <string>

#include "platform/control.h"
#include "platform/exception.h"

namespace ui {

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

// What raises a list box's OnClick besides a click with the mouse.
enum class TListKeys {
    // Every move of the selection with the keyboard, as the designer's list
    // boxes do.
    moves,
    // Enter or Space on the line with the keyboard's cursor, which it
    // selects; the arrow keys and the others only move the selection.
    enter_space,
};

// A list box with one selected line at most. Filling the list selects nothing.
// Deleting the selected line leaves no line selected; a line selected above or
// below the deleted one stays selected. A double click counts as one click.
class TListBox : public TControl {
public:
    TListBox(TWinControl* parent, std::string name, TRect bounds, int tab_order,
             int item_height = 13);
    ~TListBox() override;
    TStrings& Items();
    const TStrings& Items() const;
    int ItemIndex() const;  // -1 when no line is selected
    void SetItemIndex(int index);
    // Raised when a line is clicked, or by the keys SetClickKeys names.
    TNotifyEvent OnClick;
    TListKeys ClickKeys() const { return click_keys_; }
    void SetClickKeys(TListKeys keys) { click_keys_ = keys; }
    // A list that only shows its lines: none of them can be selected.
    void SetReadOnly(bool read_only);

private:
    std::unique_ptr<TStrings> items_;
    TListKeys click_keys_ = TListKeys::moves;
};

// A combo box with an editable text field. Picking an item in the drop-down
// list, or moving to one with the arrow keys, makes it current and raises
// OnChange; typing into the field leaves no item current and raises OnChange
// for every change, and Enter afterwards picks nothing. The field's text may
// be of any length. Emptying the items keeps the field's text.
// The constructor raises Exception when the drop-down list cannot report a
// picked item, as OnChange would then never follow a pick.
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
    // Makes item `index` current, its text in the field, as a pick would, but
    // raises no event; an index of no item leaves none current.
    void SetItemIndex(int index);
    TNotifyEvent OnChange;

private:
    friend class ComboStrings;
    std::unique_ptr<TStrings> items_;
    int index_ = -1;  // the current item as the operator last left it
};

}  // namespace ui
