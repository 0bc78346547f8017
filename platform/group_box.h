// Group boxes: a framed, captioned control that holds others.
#pragma once

#include <string>

#include "platform/control.h"

namespace ui {

class TGroupBox : public TWinControl {
public:
    TGroupBox(TWinControl* parent, std::string name, const std::string& caption, TRect bounds,
              int tab_order);
    std::string Caption() const;
};

}  // namespace ui
