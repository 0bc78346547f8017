// Panels: a plain area, without frame or caption, that holds other controls.
#pragma once

#include <string>

#include "platform/control.h"

namespace ui {

class TPanel : public TWinControl {
public:
    TPanel(TWinControl* parent, std::string name, TRect bounds, int tab_order);
};

}  // namespace ui
