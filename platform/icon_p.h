// The program's own icon, for windows whose icon theme has none.
#pragma once

#include <QIcon>

namespace ui {

// A slice of pizza, drawn as share/molvaran.svg draws it, at the sizes task
// bars and title bars ask for.
QIcon builtin_icon();

}  // namespace ui
