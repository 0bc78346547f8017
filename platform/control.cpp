// Controls and the controls that hold others: bounds and anchors, parents,
// focus, the tab order and the names read out to the operator.
#include "platform/control.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "platform/form.h"
#include "platform/qt_util.h"

namespace ui {

namespace {

// Arranges a container's anchored children after each resize of its client
// widget, before the widget's own resize handler runs.
class ResizeWatcher : public QObject {
public:
    ResizeWatcher(QWidget* client, TWinControl* owner) : QObject(client), owner_(owner) {
        // The filter is also a QObject child of the client, so it cannot outlive the widget it
        // watches.
        client->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Resize && watched == parent()) owner_->ArrangeControls();
        // Returning false passes the event on, so the client still handles its own resize.
        return false;
    }

private:
    TWinControl* owner_;
};

QWidget* client_of(const TWinControl* parent) { return parent->ClientWidget(); }

}  // namespace

// Takes over a widget that is already made; the destructor deletes it. Both gaps stay 0 until
// SetBounds or SetAnchors measures them.
TControl::TControl(TWinControl* parent, std::string name, QWidget* widget, TRect bounds,
                   int tab_order)
    : parent_(parent), name_(std::move(name)), widget_(widget) {
    widget_->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
    widget_->setAccessibleName(to_qstring(name_));
    if (parent_) {
        parent_->children_.push_back(this);
        parent_->tab_order_.emplace_back(tab_order, this);
    }
}

TControl::~TControl() {
    if (parent_) {
        // A control deleted on its own must leave both lists of its parent, or the parent would
        // later arrange, sort or delete a dangling pointer.
        std::erase(parent_->children_, this);
        std::erase_if(parent_->tab_order_, [this](const auto& e) { return e.second == this; });
    }
    delete widget_;
}

TForm* TControl::Form() const {
    const TControl* c = this;
    while (c->parent_) c = c->parent_;
    // The topmost control need not be a form; the result is then null.
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

// Qt sets this attribute only for an explicit disable, so a control that is grey merely because
// its parent is disabled still counts as enabled.
bool TControl::Enabled() const { return !widget_->testAttribute(Qt::WA_ForceDisabled); }
void TControl::SetEnabled(bool enabled) { widget_->setEnabled(enabled); }
void TControl::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }
bool TControl::Focused() const { return widget_->hasFocus(); }

bool TControl::Visible() const { return !widget_->isHidden(); }
void TControl::SetVisible(bool visible) { widget_->setVisible(visible); }

TRect TControl::Bounds() const {
    const QRect g = widget_->geometry();
    return TRect{g.x(), g.y(), g.width(), g.height()};
}

void TControl::SetBounds(TRect bounds) {
    widget_->setGeometry(bounds.left, bounds.top, std::max(bounds.width, 0),
                         std::max(bounds.height, 0));
    // Without new distances, the next resize of the parent would pull an anchored control back
    // towards its old place.
    note_distances();
}

void TControl::SetAnchors(TAnchors anchors) {
    anchors_ = anchors;
    note_distances();
    // Children held only to the left and top never move, so a parent is watched only once some
    // child needs it.
    if (parent_ && (anchors & (akRight | akBottom)) != 0) parent_->watch_resizes();
}

void TControl::note_distances() {
    if (!parent_) return;
    const QSize client = client_of(parent_)->size();
    const QRect g = widget_->geometry();
    // In a client 400 wide, a control at x 300 with width 80 has a gap of 20.
    right_gap_ = client.width() - (g.x() + g.width());
    bottom_gap_ = client.height() - (g.y() + g.height());
}

// Works from the noted gaps and never renews them, so a control squeezed to nothing regains its
// size when the parent widens again. With a gap of 20, x 300 and width 80, a client of 500 gives
// width 180 when stretched, or x 400 when only moved.
void TControl::follow_parent(int w, int h) {
    QRect g = widget_->geometry();
    if (anchors_ & akRight) {
        if (anchors_ & akLeft) {
            g.setWidth(std::max(0, w - right_gap_ - g.x()));
        } else {
            g.moveLeft(w - right_gap_ - g.width());
        }
    }
    if (anchors_ & akBottom) {
        if (anchors_ & akTop) {
            g.setHeight(std::max(0, h - bottom_gap_ - g.y()));
        } else {
            g.moveTop(h - bottom_gap_ - g.height());
        }
    }
    if (g != widget_->geometry()) widget_->setGeometry(g);
}

std::string TControl::AccessibleName() const { return to_utf8(widget_->accessibleName()); }

void TControl::SetAccessibleName(const std::string& name) {
    widget_->setAccessibleName(to_qstring(name));
}

TWinControl::TWinControl(std::string name, QWidget* widget)
    : TControl(nullptr, std::move(name), widget, TRect{}, 0) {}

void TWinControl::watch_resizes() {
    // One watcher serves all the children; a second would arrange them twice for each resize.
    if (watcher_) return;
    watcher_ = new ResizeWatcher(ClientWidget(), this);
}

void TWinControl::ArrangeControls() {
    const QSize client = ClientWidget()->size();
    for (TControl* c : children_) {
        if ((c->anchors_ & (akRight | akBottom)) != 0) {
            c->follow_parent(client.width(), client.height());
        }
    }
}

namespace {

// Along one side: the client length a child needs, from its start, its
// length, its distance to the far edge, its smallest length and whether it
// keeps its distance to the near edge, the far one or both.
int length_needed(int start, int length, int far_gap, int least, bool near, bool far) {
    // With start 10, length 80, far gap 20 and least 30, the near edge alone needs 90, the far
    // edge alone 100, and both 60.
    if (!far) return start + length;
    if (!near) return far_gap + length;
    return start + least + far_gap;
}

}  // namespace

// Takes the largest need of any child on each side separately, calling itself for stretched
// containers. An empty container needs 0 x 0.
TSize TWinControl::SmallestClientSize() const {
    TSize need;
    for (const TControl* c : children_) {
        const QRect g = c->widget_->geometry();
        const TAnchors a = c->anchors_;
        // Stretching along one side is enough to work out both least lengths; length_needed
        // ignores the one for a side that does not stretch.
        const bool stretches = ((a & akLeft) && (a & akRight)) || ((a & akTop) && (a & akBottom));
        TSize least{g.width(), g.height()};
        if (stretches) {
            const auto* holder = dynamic_cast<const TWinControl*>(c);
            if (holder != nullptr && !holder->children_.empty()) {
                const TSize inner = holder->SmallestClientSize();
                const QSize client = holder->ClientWidget()->size();
                // Adds what the holder's frame takes up around its client: children needing 100 in
                // a client 210 wide, inside a holder 220 wide, make 110.
                least = {inner.width + g.width() - client.width(),
                         inner.height + g.height() - client.height()};
            } else {
                const QSize hint = c->widget_->minimumSizeHint();
                // Qt gives -1 for a widget with no minimum hint, which becomes 0 here.
                least = {std::clamp(hint.width(), 0, g.width()),
                         std::clamp(hint.height(), 0, g.height())};
            }
        }
        // A child anchored to neither edge of a side counts as held to the near one, matching
        // follow_parent, which leaves it in place.
        need.width = std::max(
            need.width, length_needed(g.x(), g.width(), c->right_gap_, least.width,
                                      (a & akLeft) != 0 || (a & akRight) == 0, (a & akRight) != 0));
        need.height =
            std::max(need.height,
                     length_needed(g.y(), g.height(), c->bottom_gap_, least.height,
                                   (a & akTop) != 0 || (a & akBottom) == 0, (a & akBottom) != 0));
    }
    return need;
}

TWinControl::~TWinControl() {
    // No arranging while the children go.
    delete watcher_;
    watcher_ = nullptr;
    // Children go first, while the widget they sit in still exists.
    std::vector<TControl*> children;
    // Each child's destructor erases itself from children_; emptying that list first keeps the
    // loop below from walking a vector that changes under it.
    children.swap(children_);
    tab_order_.clear();
    for (auto it = children.rbegin(); it != children.rend(); ++it) delete *it;
}

void TWinControl::ApplyTabOrder() {
    // The widgets that take the focus, in tab order: each container's
    // children by their tab order, a group box's children in its place.
    std::vector<QWidget*> chain;
    std::function<void(const TWinControl*)> walk = [&](const TWinControl* w) {
        // Sorts a copy, so the noted order stays as created; the stable sort keeps children with
        // equal numbers in creation order.
        auto sorted = w->tab_order_;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : sorted) {
            TControl* control = entry.second;
            if (const auto* box = dynamic_cast<const TWinControl*>(control)) {
                // A container contributes only its children; its own widget never enters the
                // chain.
                walk(box);
            } else if (control->Widget()->focusPolicy() != Qt::NoFocus) {
                chain.push_back(control->Widget());
            }
        }
    };
    walk(this);
    // Each call puts the second widget right after the first, so the pairs must be linked from
    // front to back. Fewer than two widgets leave nothing to link.
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

}  // namespace ui
