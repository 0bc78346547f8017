// Push buttons and radio buttons.
#include "platform/buttons.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "platform/control_p.h"
#include "platform/qt_util.h"

namespace ui {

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
    : TControl(parent, std::move(name), new ButtonWidget(to_qstring(caption), host(parent)), bounds,
               tab_order) {
    auto* button = static_cast<QPushButton*>(Widget());
    button->setAutoDefault(false);
    SetAccessibleName(caption);
    QObject::connect(button, &QPushButton::clicked, button, [this] { raise_event(OnClick, this); });
}

std::string TButton::Caption() const {
    return to_utf8(static_cast<QPushButton*>(Widget())->text());
}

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
        case Qt::RightButton:
            return TMouseButton::mbRight;
        case Qt::MiddleButton:
            return TMouseButton::mbMiddle;
        default:
            return TMouseButton::mbLeft;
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
            case Qt::Key_Right:
                break;
            default:
                return;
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
    : TControl(parent, std::move(name), new RadioWidget(to_qstring(caption), host(parent), this),
               bounds, tab_order) {
    auto* radio = static_cast<QRadioButton*>(Widget());
    // Radio buttons of one parent are one exclusive group. (Qt's own
    // auto-exclusivity looks for checked buttons among all descendants of the
    // parent, radios in a group box included, so it is not used.)
    radio->setAutoExclusive(false);
    SetAccessibleName(caption);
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
    return to_utf8(static_cast<QRadioButton*>(Widget())->text());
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

}  // namespace ui
