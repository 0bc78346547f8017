// Edit boxes.
#pragma once

#include <string>

#include "platform/control.h"

namespace ui {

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

}  // namespace ui
