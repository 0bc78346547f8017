// The combo box's link to its drop-down list. Qt's container of the list is
// private, so its "item picked" signal is known by name only.
#pragma once

#include <QModelIndex>
#include <QObject>
#include <functional>

namespace ui {

// Receives the drop-down list's own "item picked" signal of a combo box, which
// fires only when the operator picks an item in the list (mouse or Enter).
class PopupRelay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    std::function<void(int)> picked;

public Q_SLOTS:
    void itemSelected(const QModelIndex& index) {
        if (picked && index.isValid()) picked(index.row());
    }
};

// The drop-down list's "item picked" signal, as SIGNAL() names it.
const char* item_picked_signal();

// Connects `signal` (as SIGNAL() names it) of a combo box's drop-down list to
// the relay. Raises Exception when the list has no such signal: picking an
// item would then never raise the combo's change event.
void connect_item_picked(QObject* list, const char* signal, PopupRelay* relay);

}  // namespace ui
