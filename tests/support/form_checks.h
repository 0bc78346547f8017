// Checks of a window as it was designed: the order in which the focus moves
// through its controls, and where its controls stand.
#pragma once

#include <gtest/gtest.h>

#include <QRect>
#include <span>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace testing_support {

// The names among `names` in the order the focus chain of `form` meets their
// controls, starting at the control of the first name and going once round
// the chain. A name whose control the chain never reaches, or that names no
// control of the form, is left out.
std::vector<std::string> focus_order(const ui::TForm& form, const std::vector<std::string>& names);

// Where a control of a form stands, relative to its parent. A control that
// may widen (a radio button whose caption is wider in the stand-in font) is
// checked for its top left corner and its height, and for a width no
// smaller than designed.
struct Bounds {
    const char* name;
    QRect rect;
    bool may_widen = false;
};

// Whether every control of the table stands at its bounds; the failure
// names each one that does not, with where it stands.
::testing::AssertionResult layout_matches(const ui::TForm& form, std::span<const Bounds> table);

}  // namespace testing_support
