// Push buttons and radio buttons.
#pragma once

#include <string>

#include "platform/control.h"

namespace ui {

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

}  // namespace ui
