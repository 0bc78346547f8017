// The colours the string grid draws its marks in, shared with the tests
// that look at what it draws.
#pragma once

#include <QColor>

namespace ui {

// The background of a marked row: a soft warning colour, light enough for
// the text to read as on white.
inline QColor marked_row_colour() { return QColor(0xFF, 0xDF, 0xC8); }

// The bars behind the numbers of the bar column: a soft blue.
inline QColor bar_colour() { return QColor(0xB4, 0xCF, 0xEE); }

}  // namespace ui
