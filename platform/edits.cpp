// Labelled edit boxes, and the characters their key-press event reports.
#include "platform/edits.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <limits>

#include "codec/cp1251.h"
#include "platform/control_p.h"
#include "platform/qt_util.h"

namespace ui {

namespace {

// The character a key press types, as the key-press event gives it, or -1
// when the key types none.
int typed_char(const QKeyEvent* e) {
    // These keys are settled by their code before the text is looked at, because some of them
    // carry a text of their own. Tab, Backtab and Delete return -1, so they skip the handler and
    // go straight to the box.
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Delete:
            return -1;
        default:
            break;
    }
    // Only the first code point counts. A control character below 0x20 is passed on by its own
    // value, so code 3 stays 3.
    const QString text = e->text();
    if (text.isEmpty()) return -1;
    const char32_t c = text.toUcs4().value(0);
    if (c == 0x7F) return -1;
    if (c < 0x20) return static_cast<int>(c);
    const std::string byte = codec::utf8_to_cp1251(to_utf8(QString::fromUcs4(&c, 1)));
    // The cast to unsigned char keeps the result in 0 to 255. Byte 0xC0 gives 192; as a signed
    // char it could give -64, which keyPressEvent would take for a key that types nothing.
    return byte.empty() ? '?' : static_cast<unsigned char>(byte[0]);
}

class EditWidget : public QLineEdit {
public:
    // The owner is still under construction when this runs, so its pointer is only stored here and
    // not used.
    EditWidget(const QString& text, QWidget* parent, TLabeledEdit* owner)
        : QLineEdit(text, parent), owner_(owner) {}

protected:
    // Asks the owner's handler first and lets QLineEdit have the key afterwards. `done` becomes
    // true only if the handler returned normally, which tells a failed handler from one that
    // accepted the key.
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
        // The box gets the original event, so only a key set to 0 has an effect here; another
        // nonzero value does not alter what is typed.
        QLineEdit::keyPressEvent(e);
    }

    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        if (owner_->OnExit) Application->Dispatch([&] { owner_->OnExit(owner_); });
    }

private:
    TLabeledEdit* owner_;
};

// Keeps the label beside the box, and shown or hidden with it.
class LabelFollower : public QObject {
public:
    // Being a child of the box, the filter cannot outlive the widget it watches.
    LabelFollower(QWidget* edit, TLabeledEdit* owner) : QObject(edit), owner_(owner) {
        edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != parent()) return false;
        switch (e->type()) {
            case QEvent::Move:
            case QEvent::Resize:
                owner_->PlaceLabel();
                break;
            // Qt sends this pair when the box itself is shown or hidden, not when its window is,
            // so the label copies the box's own state.
            case QEvent::ShowToParent:
                owner_->LabelWidget()->show();
                break;
            case QEvent::HideToParent:
                owner_->LabelWidget()->hide();
                break;
            default:
                break;
        }
        // Returning false lets the box handle the event as usual; the filter only watches.
        return false;
    }

private:
    TLabeledEdit* owner_;
};

}  // namespace

TLabeledEdit::TLabeledEdit(TWinControl* parent, std::string name, const std::string& label,
                           const std::string& text, TRect bounds, int tab_order, int label_spacing)
    : TControl(parent, std::move(name), new EditWidget(to_qstring(text), host(parent), this),
               bounds, tab_order),
      label_spacing_(label_spacing) {
    auto* edit = static_cast<QLineEdit*>(Widget());
    // The box holds a text of any length (Qt would cut it at 32767).
    edit->setMaxLength(std::numeric_limits<int>::max());
    // The constructor of the widget took the text under Qt's default limit, so it is set again now
    // that the limit is raised.
    edit->setText(to_qstring(text));
    edit->setCursorPosition(0);  // a long text shows its beginning
    // textEdited, unlike textChanged, is not emitted by setText, which keeps SetText from raising
    // OnEdited.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [this](const QString&) {
        if (OnEdited) Application->Dispatch([this] { OnEdited(this); });
    });
    auto* caption = new QLabel(to_qstring(label), host(parent));
    caption->setBuddy(edit);
    label_ = caption;
    PlaceLabel();
    SetAccessibleName(label);
    // Installed last, because its show and hide branches use the label without checking for null.
    follower_ = new LabelFollower(edit, this);
}

TLabeledEdit::~TLabeledEdit() {
    // The follower goes first, so no late move or show event of the box can reach a deleted label.
    delete follower_;
    delete label_;
    label_ = nullptr;
}

void TLabeledEdit::SelectAll() { static_cast<QLineEdit*>(Widget())->selectAll(); }

void TLabeledEdit::SetLabelPosition(TLabelPosition position) {
    label_position_ = position;
    PlaceLabel();
}

void TLabeledEdit::PlaceLabel() {
    if (!label_) return;
    const QRect box = Widget()->geometry();
    const QSize size = label_->sizeHint();
    // Centres the label on the box's height: a box at top 40, 24 high, with a label 14 high gives
    // 40 + (24 - 14) / 2 = 45.
    const int beside = box.top() + (box.height() - size.height()) / 2;
    QPoint at;
    switch (label_position_) {
        case TLabelPosition::lpAbove:
            // The label's bottom edge stands label_spacing pixels above the box.
            at = QPoint(box.left(), box.top() - label_spacing_ - size.height());
            break;
        case TLabelPosition::lpBelow:
            // QRect::bottom() is the last row inside the box, hence the + 1. With top 40, height
            // 24 and spacing 3, bottom is 63 and the label starts at 67, leaving rows 64 to 66
            // free.
            at = QPoint(box.left(), box.bottom() + 1 + label_spacing_);
            break;
        case TLabelPosition::lpLeft:
            at = QPoint(box.left() - label_spacing_ - size.width(), beside);
            break;
        case TLabelPosition::lpRight:
            at = QPoint(box.right() + 1 + label_spacing_, beside);
            break;
    }
    label_->setGeometry(QRect(at, size));
}

std::string TLabeledEdit::Text() const {
    return to_utf8(static_cast<QLineEdit*>(Widget())->text());
}

void TLabeledEdit::SetText(const std::string& text) {
    auto* edit = static_cast<QLineEdit*>(Widget());
    edit->setText(to_qstring(text));
    edit->setCursorPosition(0);
}

std::string TLabeledEdit::LabelCaption() const {
    return to_utf8(static_cast<QLabel*>(label_)->text());
}

bool TLabeledEdit::ReadOnly() const { return static_cast<QLineEdit*>(Widget())->isReadOnly(); }

void TLabeledEdit::SetReadOnly(bool read_only) {
    static_cast<QLineEdit*>(Widget())->setReadOnly(read_only);
}

}  // namespace ui
