// Group boxes.
#include "platform/group_box.h"

#include <QGroupBox>

#include "platform/control_p.h"
#include "platform/qt_util.h"

namespace ui {

TGroupBox::TGroupBox(TWinControl* parent, std::string name, const std::string& caption,
                     TRect bounds, int tab_order)
    : TWinControl(parent, std::move(name), new QGroupBox(to_qstring(caption), host(parent)), bounds,
                  tab_order) {
    SetAccessibleName(caption);
}

// The title is read back from the widget itself; the cast holds because the constructor made that
// widget a QGroupBox. TListBox takes its accessible name from this text.
std::string TGroupBox::Caption() const {
    return to_utf8(static_cast<QGroupBox*>(Widget())->title());
}

}  // namespace ui
