// Objects, the events they raise, and controls: a control sits at pixel
// bounds inside a control that holds others (a form, a group box, a panel),
// and keeps its distance to the edges it is anchored to when that one is
// resized.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QObject;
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

struct TSize {
    int width = 0, height = 0;
};

// The edges of its parent a control keeps its distance to when the parent
// is resized. Left and top, the default: it stays where it is. Left and
// right: it widens and narrows with the parent. Right without left: it moves
// with the parent's right edge. The same holds for top and bottom.
enum TAnchor : unsigned { akLeft = 1u, akTop = 2u, akRight = 4u, akBottom = 8u };
using TAnchors = unsigned;

class TForm;
class TWinControl;

// A control placed at pixel bounds inside its parent (a form, a group box or
// a panel). Controls are owned by their parent.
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
    // Whether the control itself is shown; a shown control of a hidden
    // window is Visible.
    bool Visible() const;
    void SetVisible(bool visible);

    // Its bounds within its parent. Setting them also sets the distances the
    // anchors keep from now on.
    TRect Bounds() const;
    void SetBounds(TRect bounds);
    TAnchors Anchors() const { return anchors_; }
    // Keeps, from now on, the distances the control now has to its parent's
    // anchored edges.
    void SetAnchors(TAnchors anchors);

    // The name assistive technology reads out: the caption or the label the
    // control shows, or what its window sets; the control's own name where
    // it shows neither.
    std::string AccessibleName() const;
    void SetAccessibleName(const std::string& name);

    QWidget* Widget() const { return widget_; }

protected:
    TControl(TWinControl* parent, std::string name, QWidget* widget, TRect bounds, int tab_order);

private:
    friend class TWinControl;
    // Places the control in a parent whose client area is now w x h, by its
    // anchors.
    void follow_parent(int w, int h);
    // Notes the distances to the parent's right and bottom edges.
    void note_distances();

    TWinControl* parent_;
    std::string name_;
    QWidget* widget_;
    TAnchors anchors_ = akLeft | akTop;
    int right_gap_ = 0, bottom_gap_ = 0;
};

// A control that holds other controls.
class TWinControl : public TControl {
public:
    const std::vector<TControl*>& Controls() const { return children_; }
    // The widget children are placed in.
    virtual QWidget* ClientWidget() const { return Widget(); }
    // Applies the tab order the children were created with.
    void ApplyTabOrder();
    // Places the anchored children for the client area's present size; runs
    // by itself whenever the client widget is resized.
    void ArrangeControls();
    // The smallest client area in which every child, hidden ones included,
    // lies wholly, placed by its anchors. A child anchored to both edges
    // along a side keeps at least its own smallest length there: for one
    // that holds controls, what its children need; for any other, what its
    // widget says it needs at least, and never more than it has now. A child
    // anchored to one edge only keeps its length and its distance to it.
    TSize SmallestClientSize() const;

    ~TWinControl() override;  // deletes the children, last first

protected:
    using TControl::TControl;
    TWinControl(std::string name, QWidget* widget);  // a form: no parent
    friend class TControl;
    // Arranges the children whenever the client widget is resized, from the
    // first child anchored to anything but the left and top edges on.
    void watch_resizes();
    std::vector<TControl*> children_;
    std::vector<std::pair<int, TControl*>> tab_order_;
    QObject* watcher_ = nullptr;  // owned by the client widget
};

}  // namespace ui
