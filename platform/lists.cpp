// List boxes and combo boxes.
#include "platform/lists.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <limits>
#include <string>

#include "platform/combo_p.h"
#include "platform/control_p.h"
#include "platform/group_box.h"
#include "platform/qt_util.h"

namespace ui {

namespace {

// Lines of a fixed height, as the list was designed with.
class FixedHeightDelegate : public QStyledItemDelegate {
public:
    FixedHeightDelegate(int height, QObject* parent)
        : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(height_);
        return s;
    }

private:
    int height_;
};

class ListWidget : public QListWidget {
public:
    ListWidget(QWidget* parent, TListBox* owner) : QListWidget(parent), owner_(owner) {}

protected:
    // A left press on a line selects it; the click event follows on release.
    // A press below the last line, or with another button, changes nothing.
    void mousePressEvent(QMouseEvent* e) override {
        pressed_ = false;
        if (e->button() != Qt::LeftButton || !indexAt(e->position().toPoint()).isValid()) {
            e->accept();
            return;
        }
        QListWidget::mousePressEvent(e);
        pressed_ = true;
    }
    // The second press of a double click selects as a press does but raises
    // no second click: a double click is one click.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        mousePressEvent(e);
        pressed_ = false;
    }
    // Dragging with the button down does not move the selection.
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() != Qt::NoButton) {
            e->accept();
            return;
        }
        QListWidget::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        QListWidget::mouseReleaseEvent(e);
        if (e->button() == Qt::LeftButton && pressed_) {
            pressed_ = false;
            raise_event(owner_->OnClick, owner_);
        }
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (owner_->ClickKeys() == TListKeys::enter_space) {
            const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
            const int key = e->key();
            if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
                e->accept();
                const int line = currentRow();
                if (line < 0 || selectionMode() == NoSelection) return;
                if (owner_->ItemIndex() != line) owner_->SetItemIndex(line);
                raise_event(owner_->OnClick, owner_);
                return;
            }
            QListWidget::keyPressEvent(e);
            return;
        }
        const int before = owner_->ItemIndex();
        QListWidget::keyPressEvent(e);
        if (owner_->ItemIndex() != before) raise_event(owner_->OnClick, owner_);
    }

private:
    TListBox* owner_;
    bool pressed_ = false;
};

class ListStrings : public TStrings {
public:
    explicit ListStrings(QListWidget* list) : list_(list) {}
    int Count() const override { return list_->count(); }
    std::string Get(int index) const override {
        const QListWidgetItem* item = index >= 0 ? list_->item(index) : nullptr;
        return item ? to_utf8(item->text()) : std::string();
    }
    void Add(const std::string& text) override { list_->addItem(to_qstring(text)); }
    // Deleting the selected line leaves no line selected; a line selected
    // above or below it stays selected. (Qt moves the selection to the line
    // that becomes current in place of the deleted one.)
    void Delete(int index) override {
        if (index < 0 || index >= list_->count()) return;
        const int selected = selected_line(list_);
        delete list_->takeItem(index);
        const int keep = selected == index ? -1 : selected > index ? selected - 1 : selected;
        if (selected_line(list_) == keep) return;
        if (keep == -1) {
            list_->clearSelection();
        } else {
            list_->setCurrentRow(keep, QItemSelectionModel::ClearAndSelect);
        }
    }
    void Clear() override { list_->clear(); }

    static int selected_line(const QListWidget* list) {
        const auto selected = list->selectionModel()->selectedIndexes();
        return selected.isEmpty() ? -1 : selected.front().row();
    }

private:
    QListWidget* list_;
};

}  // namespace

TListBox::TListBox(TWinControl* parent, std::string name, TRect bounds, int tab_order,
                   int item_height)
    : TControl(parent, std::move(name), new ListWidget(host(parent), this), bounds, tab_order) {
    auto* list = static_cast<QListWidget*>(Widget());
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformItemSizes(true);
    list->setItemDelegate(new FixedHeightDelegate(item_height, list));
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lines longer than the box are cut at its edge, as the designer's list
    // boxes do; there is no horizontal scroll bar.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideNone);
    items_ = std::make_unique<ListStrings>(list);
    // A list shows no caption of its own: the group box it stands in names it.
    if (const auto* box = dynamic_cast<const TGroupBox*>(parent)) SetAccessibleName(box->Caption());
}

TListBox::~TListBox() = default;

void TListBox::SetReadOnly(bool read_only) {
    auto* list = static_cast<QListWidget*>(Widget());
    if (read_only) list->clearSelection();
    list->setSelectionMode(read_only ? QAbstractItemView::NoSelection
                                     : QAbstractItemView::SingleSelection);
}

TStrings& TListBox::Items() { return *items_; }
const TStrings& TListBox::Items() const { return *items_; }

int TListBox::ItemIndex() const {
    return ListStrings::selected_line(static_cast<QListWidget*>(Widget()));
}

void TListBox::SetItemIndex(int index) {
    auto* list = static_cast<QListWidget*>(Widget());
    if (index >= 0 && index < list->count()) {
        list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    } else {
        list->clearSelection();
    }
}

// ---------------------------------------------------------------------------
// Combo boxes

namespace {

class ComboWidget : public QComboBox {
public:
    ComboWidget(QWidget* parent, TComboBox* owner) : QComboBox(parent), owner_(owner) {}

protected:
    // Up, Down, PageUp and PageDown move Qt's current item without the
    // drop-down; that picks the item as the drop-down does. Enter picks none.
    void keyPressEvent(QKeyEvent* e) override;

private:
    TComboBox* owner_;
};

}  // namespace

// The item list of a combo box. Changing it keeps the text of the field and
// leaves no item current.
class ComboStrings : public TStrings {
public:
    ComboStrings(QComboBox* combo, TComboBox* owner) : combo_(combo), owner_(owner) {}
    int Count() const override { return combo_->count(); }
    std::string Get(int index) const override {
        return index >= 0 && index < combo_->count() ? to_utf8(combo_->itemText(index))
                                                     : std::string();
    }
    void Add(const std::string& text) override {
        keep_field([&] { combo_->addItem(to_qstring(text)); });
    }
    void Delete(int index) override {
        if (index < 0 || index >= combo_->count()) return;
        keep_field([&] { combo_->removeItem(index); });
        int& current = owner_->index_;
        if (current == index)
            current = -1;
        else if (current > index)
            --current;
    }
    void Clear() override {
        keep_field([&] { combo_->clear(); });
        owner_->index_ = -1;
    }

    // The operator made item k current: the field shows it, and the change
    // event follows.
    static void pick(TComboBox* owner, int k) {
        owner->index_ = k;
        raise_event(owner->OnChange, owner);
    }

private:
    template <class F>
    void keep_field(F change) {
        const QSignalBlocker block(combo_);
        const QString text = combo_->lineEdit()->text();
        const int before = combo_->currentIndex();
        change();
        // Qt makes the first item added to an empty combo current and shows
        // it in the field; a list box keeps what the operator sees.
        if (before == -1 && combo_->currentIndex() != -1) combo_->setCurrentIndex(-1);
        if (combo_->lineEdit()->text() != text) {
            combo_->lineEdit()->setText(text);
            combo_->lineEdit()->setCursorPosition(0);
        }
    }

    QComboBox* combo_;
    TComboBox* owner_;
};

namespace {

void ComboWidget::keyPressEvent(QKeyEvent* e) {
    const bool popup_before = view()->isVisible();
    // Enter in the field picks nothing and adds nothing: Qt would make the
    // item whose text was typed current. (In the drop-down list Enter picks
    // the item there; those keys go to the list, not here.)
    if (!popup_before && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        e->accept();
        return;
    }
    const int before = currentIndex();
    QComboBox::keyPressEvent(e);
    const int after = currentIndex();
    if (!popup_before && after != before && after >= 0) ComboStrings::pick(owner_, after);
}

}  // namespace

const char* item_picked_signal() { return SIGNAL(itemSelected(QModelIndex)); }

void connect_item_picked(QObject* list, const char* signal, PopupRelay* relay) {
    if (QObject::connect(list, signal, relay, SLOT(itemSelected(QModelIndex)))) return;
    // SIGNAL() writes a code digit before the signal's signature.
    const std::string signature = signal && *signal ? signal + 1 : "";
    const std::string list_class = list ? list->metaObject()->className() : "нет";
    throw Exception("выпадающий список поля выбора (" + list_class +
                    ") не сообщает о выбранном пункте: сигнал " + signature + " не подключается");
}

TComboBox::TComboBox(TWinControl* parent, std::string name, const std::string& text, TRect bounds,
                     int tab_order)
    : TControl(parent, std::move(name), new ComboWidget(host(parent), this), bounds, tab_order) {
    auto* combo = static_cast<QComboBox*>(Widget());
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);  // typing completes nothing
    // The field holds a text of any length (Qt would cut it at 32767).
    combo->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    combo->lineEdit()->setText(to_qstring(text));
    combo->lineEdit()->setCursorPosition(0);
    // The designer's text in the field says what the box is for.
    SetAccessibleName(text);
    items_ = std::make_unique<ComboStrings>(combo, this);

    // An item picked in the drop-down list, by mouse or by Enter there. Qt's
    // activated() is not used: it also fires when the field loses the focus
    // while its typed text equals an item, and typing never picks an item.
    auto* relay = new PopupRelay(combo);
    relay->picked = [this](int k) { ComboStrings::pick(this, k); };
    connect_item_picked(combo->view()->parentWidget(), item_picked_signal(), relay);
    // Typing: no item stays current, and every change raises the event.
    QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo, [this] {
        index_ = -1;
        raise_event(OnChange, this);
    });
}

TComboBox::~TComboBox() = default;

TStrings& TComboBox::Items() { return *items_; }
const TStrings& TComboBox::Items() const { return *items_; }
int TComboBox::ItemIndex() const { return index_; }

std::string TComboBox::Text() const {
    return to_utf8(static_cast<QComboBox*>(Widget())->lineEdit()->text());
}

void TComboBox::SetItemIndex(int index) {
    auto* combo = static_cast<QComboBox*>(Widget());
    if (index < 0 || index >= combo->count()) {
        SetText(Text());
        return;
    }
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(index);
    combo->lineEdit()->setText(combo->itemText(index));
    combo->lineEdit()->setCursorPosition(0);
    index_ = index;
}

void TComboBox::SetText(const std::string& text) {
    auto* combo = static_cast<QComboBox*>(Widget());
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(-1);
    combo->lineEdit()->setText(to_qstring(text));
    combo->lineEdit()->setCursorPosition(0);
    index_ = -1;
}

}  // namespace ui
