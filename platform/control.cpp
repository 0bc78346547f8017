// Controls and the controls that hold others: bounds, parents, focus and the
// tab order.
#include "platform/control.h"

#include <QWidget>
#include <algorithm>
#include <functional>

#include "platform/form.h"

namespace ui {

TControl::TControl(TWinControl* parent, std::string name, QWidget* widget, TRect bounds,
                   int tab_order)
    : parent_(parent), name_(std::move(name)), widget_(widget) {
    widget_->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
    if (parent_) {
        parent_->children_.push_back(this);
        parent_->tab_order_.emplace_back(tab_order, this);
    }
}

TControl::~TControl() {
    if (parent_) {
        std::erase(parent_->children_, this);
        std::erase_if(parent_->tab_order_, [this](const auto& e) { return e.second == this; });
    }
    delete widget_;
}

TForm* TControl::Form() const {
    const TControl* c = this;
    while (c->parent_) c = c->parent_;
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

bool TControl::Enabled() const { return !widget_->testAttribute(Qt::WA_ForceDisabled); }
void TControl::SetEnabled(bool enabled) { widget_->setEnabled(enabled); }
void TControl::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }
bool TControl::Focused() const { return widget_->hasFocus(); }

TWinControl::TWinControl(std::string name, QWidget* widget)
    : TControl(nullptr, std::move(name), widget, TRect{}, 0) {}

TWinControl::~TWinControl() {
    // Children go first, while the widget they sit in still exists.
    std::vector<TControl*> children;
    children.swap(children_);
    tab_order_.clear();
    for (auto it = children.rbegin(); it != children.rend(); ++it) delete *it;
}

void TWinControl::ApplyTabOrder() {
    // The widgets that take the focus, in tab order: each container's
    // children by their tab order, a group box's children in its place.
    std::vector<QWidget*> chain;
    std::function<void(const TWinControl*)> walk = [&](const TWinControl* w) {
        auto sorted = w->tab_order_;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : sorted) {
            TControl* control = entry.second;
            if (const auto* box = dynamic_cast<const TWinControl*>(control)) {
                walk(box);
            } else if (control->Widget()->focusPolicy() != Qt::NoFocus) {
                chain.push_back(control->Widget());
            }
        }
    };
    walk(this);
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

}  // namespace ui
