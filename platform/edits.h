// Edit boxes.
#pragma once

#include <string>

#include "platform/control.h"

namespace ui {

// Where the label of an edit box stands: above it (the default), below it,
// to its left or to its right, `label_spacing` pixels away.
enum class TLabelPosition { lpAbove, lpBelow, lpLeft, lpRight };

// An edit box with its label above it, `label_spacing` pixels away. Its text
// may be of any length. The label follows the box wherever it is moved, and
// is shown and hidden with it; it names the box to assistive technology.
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
    // Selects the whole text, so that what is typed next replaces it.
    void SelectAll();
    TLabelPosition LabelPosition() const { return label_position_; }
    void SetLabelPosition(TLabelPosition position);
    // Raised for every character typed, before the box takes it; Enter
    // arrives as character 13, Backspace as 8, Escape as 27, other characters
    // as their Windows-1251 byte ('?' when it has none). A handler that sets
    // Key to 0 keeps the character out of the box.
    TKeyPressEvent OnKeyPress;
    // Raised after the operator changed the text (typing, deleting, pasting),
    // never when the program sets it.
    TNotifyEvent OnEdited;
    // Raised when the box loses the keyboard focus.
    TNotifyEvent OnExit;

    // Puts the label in its place beside the box.
    void PlaceLabel();

private:
    QWidget* label_ = nullptr;     // a sibling of the box in the same parent
    QObject* follower_ = nullptr;  // keeps the label beside the box
    int label_spacing_;
    TLabelPosition label_position_ = TLabelPosition::lpAbove;
};

}  // namespace ui
