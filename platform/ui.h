// The widget layer the windows are built on: a small class library on top of
// Qt Widgets that gives the forms forms, grids, buttons, edits, lists and
// combos with the behaviour they rely on, and nothing more. This header
// brings in every family of it; each has a header of its own.
//
// All texts are UTF-8 std::strings. Every event handler the layer calls runs
// through TApplication::Dispatch, so an exception escaping a handler is shown
// in the error box and the program goes on; nothing throws into Qt.
#pragma once

#include "platform/application.h"
#include "platform/buttons.h"
#include "platform/control.h"
#include "platform/convert.h"
#include "platform/edits.h"
#include "platform/exception.h"
#include "platform/form.h"
#include "platform/grid.h"
#include "platform/group_box.h"
#include "platform/label.h"
#include "platform/lists.h"
#include "platform/messages.h"
#include "platform/panel.h"
