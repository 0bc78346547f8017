// Panels.
#include "platform/panel.h"

#include <QFrame>

#include "platform/control_p.h"

namespace ui {

TPanel::TPanel(TWinControl* parent, std::string name, TRect bounds, int tab_order)
    : TWinControl(parent, std::move(name), new QFrame(host(parent)), bounds, tab_order) {
    auto* frame = static_cast<QFrame*>(Widget());
    frame->setFrameShape(QFrame::NoFrame);
    frame->setAutoFillBackground(true);  // it may stand over other controls
}

}  // namespace ui
