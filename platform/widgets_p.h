// Qt objects of the layer that need the meta-object compiler.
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

}  // namespace ui
