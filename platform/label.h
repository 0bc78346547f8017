// Labels: a line of text that takes no focus.
#pragma once

#include <string>

#include "platform/control.h"

namespace ui {

class TLabel : public TControl {
public:
    TLabel(TWinControl* parent, std::string name, const std::string& caption, TRect bounds);
    std::string Caption() const;
    // The accessible name follows the caption; without one, it is the
    // label's name.
    void SetCaption(const std::string& caption);
    // Whether a caption wider than the label goes on over further lines
    // (at its blanks) instead of being cut at its edge.
    void SetWordWrap(bool wrap);

private:
    void name_by(const std::string& caption);
};

}  // namespace ui
