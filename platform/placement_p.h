// Where a window goes on the screens: where it was designed to stand, unless
// part of it would then lie off the screen's available area.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <span>

namespace ui {

// The top left corner for a window whose outer rectangle (frame and title
// bar included) is `frame`, given the available areas of the screens.
//
// A window that lies wholly on one of them stays where it is. Otherwise it
// moves onto the screen that holds most of it (with none holding any of it,
// the screen nearest to it) by as little as it takes to lie wholly on it;
// along a side the window is longer than the screen, its top or left edge
// goes to the screen's. Without screens it stays where it is.
QPoint fitted_position(const QRect& frame, std::span<const QRect> screens);

// The outer rectangle for a window whose outer rectangle would be `frame`
// and which can be made no smaller than `smallest`: on the screen that
// fitted_position chooses, a window longer than that screen along a side is
// shortened to its length there (never below `smallest`), and then placed as
// fitted_position places it. A window that fits keeps its size and place.
QRect fitted_frame(const QRect& frame, QSize smallest, std::span<const QRect> screens);

}  // namespace ui
