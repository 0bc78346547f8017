/*
 * Compares a live form with its design in two independent ways: by following Qt's focus chain from
 * widget to widget, and by setting each control's geometry against a table. Both look controls up
 * by name with FindControl and only read the form. A missing first name makes focus_order return
 * an empty list, while layout_matches reports a missing control as a failure and goes on, so one
 * run names all the misplaced controls.
 */
#include "tests/support/form_checks.h"

#include <QWidget>
#include <algorithm>
#include <sstream>

namespace testing_support {

namespace {

std::string text_of(const QRect& r) {
    std::ostringstream out;
    out << "(" << r.left() << ", " << r.top() << ", " << r.width() << " x " << r.height() << ")";
    return out.str();
}

bool fits(const QRect& got, const Bounds& want) {
    if (!want.may_widen) return got == want.rect;
    return got.topLeft() == want.rect.topLeft() && got.height() == want.rect.height() &&
           got.width() >= want.rect.width();
}

}  // namespace

std::vector<std::string> focus_order(const ui::TForm& form, const std::vector<std::string>& names) {
    std::vector<std::string> order;
    if (names.empty()) return order;
    const ui::TControl* first = form.FindControl(names.front());
    if (first == nullptr) return order;
    const QWidget* start = first->Widget();
    const QWidget* w = start;
    do {
        for (const std::string& name : names) {
            const ui::TControl* c = form.FindControl(name);
            // Widgets of the chain that belong to no given name match nothing here, and the search
            // in order keeps a name given twice from being listed twice.
            if (c != nullptr && c->Widget() == w &&
                std::find(order.begin(), order.end(), name) == order.end()) {
                order.push_back(name);
            }
        }
        // Qt links the focus chain into a ring, so meeting the start again ends the walk.
        w = w->nextInFocusChain();
    } while (w != nullptr && w != start);
    return order;
}

::testing::AssertionResult layout_matches(const ui::TForm& form, std::span<const Bounds> table) {
    std::ostringstream wrong;
    for (const Bounds& b : table) {
        const ui::TControl* c = form.FindControl(b.name);
        if (c == nullptr) {
            wrong << "\n  " << b.name << ": no such control";
            continue;
        }
        const QRect got = c->Widget()->geometry();
        if (!fits(got, b)) {
            wrong << "\n  " << b.name << ": at " << text_of(got) << ", designed " << text_of(b.rect)
                  << (b.may_widen ? " or wider" : "");
        }
    }
    const std::string text = wrong.str();
    if (text.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "controls away from their bounds in " << form.Name() << ":" << text;
}

}  // namespace testing_support
