// Objects, the events they raise, and controls: a control sits at fixed
// pixel bounds inside a control that holds others (a form or a group box).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace ui {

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

}  // namespace ui
