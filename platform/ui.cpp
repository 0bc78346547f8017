// The widget layer on Qt Widgets: conversions, the message sink, the plain
// controls, forms and the application object. The string grid lives in
// grid.cpp.
#include "platform/ui.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/qt_util.h"
#include "platform/widgets_p.h"
#include "codec/cp1251.h"

namespace ui {

// ---------------------------------------------------------------------------
// Conversions

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The text as a message names it: whole when short, else its first
// characters (never cutting a UTF-8 sequence) and an ellipsis.
std::string quoted_for_message(const std::string& text) {
    constexpr std::size_t limit = 40;
    std::string shown;
    std::size_t chars = 0, i = 0;
    for (; i < text.size() && chars < limit; ++chars) {
        std::size_t len = 1;
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0xF0) len = 4;
        else if (b >= 0xE0) len = 3;
        else if (b >= 0xC0) len = 2;
        shown.append(text, i, len);
        i += len;
    }
    if (i < text.size()) shown += "…";
    return "\"" + shown + "\"";
}

}  // namespace

std::int32_t StrToInt(const std::string& text) {
    std::size_t i = 0, end = text.size();
    while (i < end && is_blank(text[i])) ++i;
    while (end > i && is_blank(text[end - 1])) --end;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == end) throw EConvertError(quoted_for_message(text) + " — не целое число");
    // Accumulate as a negative number, which has room for the lowest value.
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    std::int64_t value = 0;
    bool too_large = false;
    for (; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') throw EConvertError(quoted_for_message(text) + " — не целое число");
        if (!too_large) {
            value = value * 10 - (c - '0');
            if (value < lowest) too_large = true;
        }
    }
    if (!negative) {
        if (too_large || -value > std::numeric_limits<std::int32_t>::max()) too_large = true;
        else value = -value;
    }
    if (too_large) {
        throw EConvertError(quoted_for_message(text) +
                            " — число вне пределов от -2147483648 до 2147483647");
    }
    return static_cast<std::int32_t>(value);
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::string UIntToStr(std::uint32_t value) { return std::to_string(value); }

// ---------------------------------------------------------------------------
// Messages

namespace {

class BoxSink : public MessageSink {
public:
    void message(const std::string& text) override {
        if (!QApplication::instance()) {
            std::fprintf(stderr, "%s\n", text.c_str());
            return;
        }
        QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Molvaran"),
                                 qs(text));
    }
    void error(const std::string& text) override {
        if (!QApplication::instance()) {
            std::fprintf(stderr, "error: %s\n", text.c_str());
            return;
        }
        QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Molvaran"),
                              qs(text));
    }
};

MessageSink* installed_sink = nullptr;

}  // namespace

void SetMessageSink(MessageSink* sink) { installed_sink = sink; }

MessageSink& CurrentMessageSink() {
    static BoxSink box_sink;
    return installed_sink ? *installed_sink : box_sink;
}

void ShowMessage(const std::string& text) { CurrentMessageSink().message(text); }

// ---------------------------------------------------------------------------
// Controls

namespace {

QWidget* host(TWinControl* parent) { return parent ? parent->ClientWidget() : nullptr; }

void raise_event(const TNotifyEvent& event, TObject* sender) {
    if (event) Application->Dispatch([&] { event(sender); });
}

}  // namespace

TControl::TControl(TWinControl* parent, std::string name, QWidget* widget, TRect bounds,
                   int tab_order)
    : parent_(parent), name_(std::move(name)), widget_(widget) {
    widget_->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
    if (parent_) {
        parent_->children_.push_back(this);
        parent_->tab_order_.emplace_back(tab_order, this);
    }
}

TControl::~TControl() {
    if (parent_) {
        std::erase(parent_->children_, this);
        std::erase_if(parent_->tab_order_, [this](const auto& e) { return e.second == this; });
    }
    delete widget_;
}

TForm* TControl::Form() const {
    const TControl* c = this;
    while (c->parent_) c = c->parent_;
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

bool TControl::Enabled() const { return !widget_->testAttribute(Qt::WA_ForceDisabled); }
void TControl::SetEnabled(bool enabled) { widget_->setEnabled(enabled); }
void TControl::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }
bool TControl::Focused() const { return widget_->hasFocus(); }

TWinControl::TWinControl(std::string name, QWidget* widget)
    : TControl(nullptr, std::move(name), widget, TRect{}, 0) {}

TWinControl::~TWinControl() {
    // Children go first, while the widget they sit in still exists.
    std::vector<TControl*> children;
    children.swap(children_);
    tab_order_.clear();
    for (auto it = children.rbegin(); it != children.rend(); ++it) delete *it;
}

void TWinControl::ApplyTabOrder() {
    // The widgets that take the focus, in tab order: each container's
    // children by their tab order, a group box's children in its place.
    std::vector<QWidget*> chain;
    std::function<void(const TWinControl*)> walk = [&](const TWinControl* w) {
        auto sorted = w->tab_order_;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : sorted) {
            TControl* control = entry.second;
            if (const auto* box = dynamic_cast<const TWinControl*>(control)) {
                walk(box);
            } else if (control->Widget()->focusPolicy() != Qt::NoFocus) {
                chain.push_back(control->Widget());
            }
        }
    };
    walk(this);
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// ---------------------------------------------------------------------------
// Buttons

namespace {

// A focused button is clicked by Enter (Return or the keypad's Enter) as by
// Space or the mouse, with no Shift, Ctrl or Alt held. No button is ever a
// window's "default" button: Enter pressed in another control clicks none.
class ButtonWidget : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            e->accept();
            click();  // clicks only an enabled button, and emits clicked()
            return;
        }
        QPushButton::keyPressEvent(e);
    }
};

}  // namespace

TButton::TButton(TWinControl* parent, std::string name, const std::string& caption, TRect bounds,
                 int tab_order)
    : TControl(parent, std::move(name), new ButtonWidget(qs(caption), host(parent)), bounds,
               tab_order) {
    auto* button = static_cast<QPushButton*>(Widget());
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [this] { raise_event(OnClick, this); });
}

std::string TButton::Caption() const { return ss(static_cast<QPushButton*>(Widget())->text()); }

void TButton::Click() {
    if (OnClick) OnClick(this);
}

// ---------------------------------------------------------------------------
// Radio buttons

namespace {

TShiftState shift_of(const QMouseEvent* e) {
    TShiftState s;
    const auto mods = e->modifiers();
    s.shift = mods.testFlag(Qt::ShiftModifier);
    s.ctrl = mods.testFlag(Qt::ControlModifier);
    s.alt = mods.testFlag(Qt::AltModifier);
    const auto buttons = e->buttons();
    s.left = buttons.testFlag(Qt::LeftButton);
    s.right = buttons.testFlag(Qt::RightButton);
    s.middle = buttons.testFlag(Qt::MiddleButton);
    return s;
}

TMouseButton button_of(const QMouseEvent* e) {
    switch (e->button()) {
    case Qt::RightButton: return TMouseButton::mbRight;
    case Qt::MiddleButton: return TMouseButton::mbMiddle;
    default: return TMouseButton::mbLeft;
    }
}

// The group of the radio buttons in a parent widget, made with the first one.
QButtonGroup* radio_group(QWidget* parent) {
    static const QString name = QStringLiteral("ui radio group");
    auto* group = parent->findChild<QButtonGroup*>(name, Qt::FindDirectChildrenOnly);
    if (!group) {
        group = new QButtonGroup(parent);
        group->setObjectName(name);
        group->setExclusive(true);
    }
    return group;
}

class RadioWidget : public QRadioButton {
public:
    RadioWidget(const QString& caption, QWidget* parent, TRadioButton* owner)
        : QRadioButton(caption, parent), owner_(owner) {}

protected:
    // The whole control takes the click, caption and blank space included.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

    // An arrow key moves the focus to the next button of the group in its
    // direction and selects that button, whether or not the one left was
    // selected. (Qt selects it only when the focused button was checked.)
    void keyPressEvent(QKeyEvent* e) override {
        QRadioButton::keyPressEvent(e);
        switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right: break;
        default: return;
        }
        auto* next = qobject_cast<QRadioButton*>(QApplication::focusWidget());
        if (next && next != this && group() && next->group() == group() && !next->isChecked()) {
            next->click();
        }
    }

    void mousePressEvent(QMouseEvent* e) override {
        if (owner_->OnMouseDown) {
            const QPoint p = e->position().toPoint();
            const TMouseButton button = button_of(e);
            const TShiftState shift = shift_of(e);
            Application->Dispatch(
                [&] { owner_->OnMouseDown(owner_, button, shift, p.x(), p.y()); });
        }
        QRadioButton::mousePressEvent(e);
    }

private:
    TRadioButton* owner_;
};

}  // namespace

TRadioButton::TRadioButton(TWinControl* parent, std::string name, const std::string& caption,
                           TRect bounds, int tab_order, bool checked)
    : TControl(parent, std::move(name), new RadioWidget(qs(caption), host(parent), this), bounds,
               tab_order) {
    auto* radio = static_cast<QRadioButton*>(Widget());
    // Radio buttons of one parent are one exclusive group. (Qt's own
    // auto-exclusivity looks for checked buttons among all descendants of the
    // parent, radios in a group box included, so it is not used.)
    radio->setAutoExclusive(false);
    radio_group(radio->parentWidget())->addButton(radio);
    // The stand-in font is wider than the designer's; a caption that no
    // longer fits widens its button to the right instead of being cut.
    radio->resize(std::max(bounds.width, radio->sizeHint().width()), bounds.height);
    SetChecked(checked);
    QObject::connect(radio, &QAbstractButton::toggled, radio, [this](bool on) {
        if (on && !programmatic_) raise_event(OnClick, this);
    });
}

std::string TRadioButton::Caption() const {
    return ss(static_cast<QRadioButton*>(Widget())->text());
}

bool TRadioButton::Checked() const { return static_cast<QRadioButton*>(Widget())->isChecked(); }

void TRadioButton::SetChecked(bool checked) {
    auto* radio = static_cast<QRadioButton*>(Widget());
    programmatic_ = true;
    if (checked) {
        radio->setChecked(true);
    } else if (QButtonGroup* group = radio->group()) {
        // Qt keeps the checked button of an exclusive group checked; lift the
        // exclusivity for the moment, so the group can be left with none.
        group->setExclusive(false);
        radio->setChecked(false);
        group->setExclusive(true);
    }
    programmatic_ = false;
}

// ---------------------------------------------------------------------------
// Labelled edits

namespace {

// The character a key press types, as the key-press event gives it, or -1
// when the key types none.
int typed_char(const QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete: return -1;
    default: break;
    }
    const QString text = e->text();
    if (text.isEmpty()) return -1;
    const char32_t c = text.toUcs4().value(0);
    if (c == 0x7F) return -1;
    if (c < 0x20) return static_cast<int>(c);
    const std::string byte = codec::utf8_to_cp1251(ss(QString::fromUcs4(&c, 1)));
    return byte.empty() ? '?' : static_cast<unsigned char>(byte[0]);
}

class EditWidget : public QLineEdit {
public:
    EditWidget(const QString& text, QWidget* parent, TLabeledEdit* owner)
        : QLineEdit(text, parent), owner_(owner) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        const int code = typed_char(e);
        if (code >= 0 && owner_->OnKeyPress) {
            char key = static_cast<char>(code);
            bool done = false;
            Application->Dispatch([&] {
                owner_->OnKeyPress(owner_, key);
                done = true;
            });
            // A handler that failed, or that cleared the key, keeps the
            // character out of the box.
            if (!done || key == 0) {
                e->accept();
                return;
            }
        }
        QLineEdit::keyPressEvent(e);
    }

private:
    TLabeledEdit* owner_;
};

}  // namespace

TLabeledEdit::TLabeledEdit(TWinControl* parent, std::string name, const std::string& label,
                           const std::string& text, TRect bounds, int tab_order,
                           int label_spacing)
    : TControl(parent, std::move(name), new EditWidget(qs(text), host(parent), this), bounds,
               tab_order) {
    auto* edit = static_cast<QLineEdit*>(Widget());
    // The box holds a text of any length (Qt would cut it at 32767).
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setText(qs(text));
    edit->setCursorPosition(0);  // a long text shows its beginning
    auto* caption = new QLabel(qs(label), host(parent));
    const QSize size = caption->sizeHint();
    // The label's bottom edge stands `label_spacing` pixels above the box.
    caption->setGeometry(bounds.left, bounds.top - label_spacing - size.height(), size.width(),
                         size.height());
    caption->setBuddy(edit);
    label_ = caption;
}

TLabeledEdit::~TLabeledEdit() { delete label_; }

std::string TLabeledEdit::Text() const { return ss(static_cast<QLineEdit*>(Widget())->text()); }

void TLabeledEdit::SetText(const std::string& text) {
    auto* edit = static_cast<QLineEdit*>(Widget());
    edit->setText(qs(text));
    edit->setCursorPosition(0);
}

std::string TLabeledEdit::LabelCaption() const { return ss(static_cast<QLabel*>(label_)->text()); }

bool TLabeledEdit::ReadOnly() const { return static_cast<QLineEdit*>(Widget())->isReadOnly(); }

void TLabeledEdit::SetReadOnly(bool read_only) {
    static_cast<QLineEdit*>(Widget())->setReadOnly(read_only);
}

// ---------------------------------------------------------------------------
// Group boxes

TGroupBox::TGroupBox(TWinControl* parent, std::string name, const std::string& caption,
                     TRect bounds, int tab_order)
    : TWinControl(parent, std::move(name), new QGroupBox(qs(caption), host(parent)), bounds,
                  tab_order) {}

std::string TGroupBox::Caption() const { return ss(static_cast<QGroupBox*>(Widget())->title()); }

// ---------------------------------------------------------------------------
// List boxes

namespace {

// Lines of a fixed height, as the list was designed with.
class FixedHeightDelegate : public QStyledItemDelegate {
public:
    FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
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
    void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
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
        return item ? ss(item->text()) : std::string();
    }
    void Add(const std::string& text) override { list_->addItem(qs(text)); }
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
}

TListBox::~TListBox() = default;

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
        return index >= 0 && index < combo_->count() ? ss(combo_->itemText(index)) : std::string();
    }
    void Add(const std::string& text) override {
        keep_field([&] { combo_->addItem(qs(text)); });
    }
    void Delete(int index) override {
        if (index < 0 || index >= combo_->count()) return;
        keep_field([&] { combo_->removeItem(index); });
        int& current = owner_->index_;
        if (current == index) current = -1;
        else if (current > index) --current;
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

TComboBox::TComboBox(TWinControl* parent, std::string name, const std::string& text,
                     TRect bounds, int tab_order)
    : TControl(parent, std::move(name), new ComboWidget(host(parent), this), bounds, tab_order) {
    auto* combo = static_cast<QComboBox*>(Widget());
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);  // typing completes nothing
    // The field holds a text of any length (Qt would cut it at 32767).
    combo->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    combo->lineEdit()->setText(qs(text));
    combo->lineEdit()->setCursorPosition(0);
    items_ = std::make_unique<ComboStrings>(combo, this);

    // An item picked in the drop-down list, by mouse or by Enter there. Qt's
    // activated() is not used: it also fires when the field loses the focus
    // while its typed text equals an item, and typing never picks an item.
    auto* relay = new PopupRelay(combo);
    relay->picked = [this](int k) { ComboStrings::pick(this, k); };
    QObject::connect(combo->view()->parentWidget(), SIGNAL(itemSelected(QModelIndex)), relay,
                     SLOT(itemSelected(QModelIndex)));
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
    return ss(static_cast<QComboBox*>(Widget())->lineEdit()->text());
}

void TComboBox::SetText(const std::string& text) {
    auto* combo = static_cast<QComboBox*>(Widget());
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(-1);
    combo->lineEdit()->setText(qs(text));
    combo->lineEdit()->setCursorPosition(0);
    index_ = -1;
}

// ---------------------------------------------------------------------------
// Forms

namespace {

// The designer gives a window's outer size, frame and title bar included;
// Qt places the client area. These are the frame of a sizeable window at
// 96 pixels per inch: 4 pixels at the sides and the bottom, and a 23-pixel
// title bar above the top border.
constexpr int frame_side = 4;
constexpr int frame_top = 4 + 23;

// The designer's face colour of windows and buttons (clBtnFace).
const QColor button_face(0xF0, 0xF0, 0xF0);

QFont form_font(int height) {
    // The forms were designed in "MS Sans Serif", which is not here: DejaVu
    // Sans, a common sans font, stands in at the same size. A negative height
    // is a pixel size (-11: 11 pixels, 8 points at 96 pixels per inch).
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    if (height < 0) font.setPixelSize(-height);
    else if (height > 0) font.setPointSize(height);
    else font.setPixelSize(11);
    return font;
}

// Brings a window to the front. Platforms without window stacking (offscreen)
// only warn about raise(), so it is left to the others.
void bring_to_front(QWidget* window) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) window->raise();
    window->activateWindow();
}

}  // namespace

class TForm::Window : public QWidget {
public:
    explicit Window(TForm* form) : form_(form) {}

protected:
    // The close button of the title bar does what Close does.
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        TForm* form = form_;
        Application->Dispatch([form] { form->Close(); });
    }

private:
    TForm* form_;
};

TForm::TForm(std::string name, const TFormStyle& style)
    : TWinControl(std::move(name), new Window(this)) {
    window_ = static_cast<Window*>(Widget());
    window_->setWindowTitle(qs(style.caption));
    window_->setFont(form_font(style.font_height));
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, button_face);
    palette.setColor(QPalette::Button, button_face);
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);
    window_->resize(std::max(1, style.bounds.width - 2 * frame_side),
                    std::max(1, style.bounds.height - frame_top - frame_side));
    window_->move(style.bounds.left, style.bounds.top);
}

TForm::~TForm() = default;

std::string TForm::Caption() const { return ss(window_->windowTitle()); }

void TForm::Show() {
    ApplyTabOrder();
    if (window_->isVisible()) {
        bring_to_front(window_);
        return;
    }
    window_->show();
    bring_to_front(window_);
    if (OnShow) OnShow(this);
}

void TForm::Close() {
    const bool main = Application->MainForm() == this;
    TCloseAction action = main ? TCloseAction::caFree : TCloseAction::caHide;
    if (OnClose) OnClose(this, action);
    if (action == TCloseAction::caNone) return;
    if (main) {
        Application->Terminate();
    } else {
        window_->hide();
    }
}

bool TForm::Visible() const { return window_->isVisible(); }

TControl* TForm::FindControl(const std::string& name) const {
    std::function<TControl*(const TWinControl*)> find = [&](const TWinControl* w) -> TControl* {
        for (TControl* c : w->Controls()) {
            if (c->Name() == name) return c;
            if (const auto* box = dynamic_cast<const TWinControl*>(c)) {
                if (TControl* found = find(box)) return found;
            }
        }
        return nullptr;
    };
    return find(this);
}

// ---------------------------------------------------------------------------
// The application

TApplication* Application = new TApplication;  // lives to the end of the process

void TApplication::Initialize(int& argc, char** argv) {
    if (QApplication::instance()) return;
    argc_ = argc;
    argv_ = argv;
    qt_ = std::make_unique<QApplication>(argc_, argv_);
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    QApplication::setFont(form_font(-11));
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, button_face);
    palette.setColor(QPalette::Button, button_face);
    QApplication::setPalette(palette);
    // The program ends when the main window closes, whatever else is open.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::AddForm(TForm* form) {
    forms_.push_back(form);
    form->ApplyTabOrder();
}

TForm* TApplication::MainForm() const { return forms_.empty() ? nullptr : forms_.front(); }

TForm* TApplication::FindForm(const std::string& name) const {
    for (TForm* f : forms_) {
        if (f->Name() == name) return f;
    }
    return nullptr;
}

void TApplication::Run() {
    TForm* main = MainForm();
    if (main && !terminated_) {
        // An exception from the first showing ends the program: it leaves
        // Run for the start-up code to show.
        main->Show();
        if (runner_) {
            run_result_ = runner_();
        } else if (!terminated_ && QApplication::instance()) {
            run_result_ = QApplication::exec();
        }
    }
    Shutdown();
}

void TApplication::Terminate() {
    terminated_ = true;
    for (TForm* f : forms_) f->Widget()->hide();
    if (QApplication::instance()) QApplication::exit(0);
}

void TApplication::Shutdown() {
    while (!forms_.empty()) {
        TForm* f = forms_.back();
        forms_.pop_back();
        delete f;
    }
    qt_.reset();
}

TApplication::~TApplication() { Shutdown(); }

void TApplication::ShowException(const std::exception* e) {
    try {
        CurrentMessageSink().error(e ? e->what() : std::string());
    } catch (...) {
        // Nothing may leave the error box; a failure to show it is dropped.
    }
}

void TApplication::Dispatch(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowException(&e);
    } catch (...) {
        ShowException(nullptr);
    }
}

}  // namespace ui
