// What the controls' Qt code shares: the widget a control is placed in, and
// raising an event behind the error box.
#pragma once

#include <QWidget>

#include "platform/application.h"
#include "platform/control.h"

namespace ui {

inline QWidget* host(TWinControl* parent) { return parent ? parent->ClientWidget() : nullptr; }

inline void raise_event(const TNotifyEvent& event, TObject* sender) {
    if (event) Application->Dispatch([&] { event(sender); });
}

}  // namespace ui
