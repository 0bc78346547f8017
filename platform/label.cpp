// Labels.
#include "platform/label.h"

#include <QLabel>

#include "platform/control_p.h"
#include "platform/qt_util.h"

namespace ui {

TLabel::TLabel(TWinControl* parent, std::string name, const std::string& caption, TRect bounds)
    : TControl(parent, std::move(name), new QLabel(to_qstring(caption), host(parent)), bounds, 0) {
    auto* label = static_cast<QLabel*>(Widget());
    // Qt's default format guesses, and would render a caption such as "<b>1</b>" as markup; plain
    // text shows its characters as they are.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    name_by(caption);
}

std::string TLabel::Caption() const { return to_utf8(static_cast<QLabel*>(Widget())->text()); }

void TLabel::SetCaption(const std::string& caption) {
    static_cast<QLabel*>(Widget())->setText(to_qstring(caption));
    name_by(caption);
}

void TLabel::SetWordWrap(bool wrap) {
    auto* label = static_cast<QLabel*>(Widget());
    label->setWordWrap(wrap);
    // setAlignment replaces the whole alignment, so AlignLeft is given again. Wrapped lines start
    // at the top edge; without wrapping the text is centred by height, as the constructor sets it.
    label->setAlignment(Qt::AlignLeft | (wrap ? Qt::AlignTop : Qt::AlignVCenter));
}

void TLabel::name_by(const std::string& caption) {
    SetAccessibleName(caption.empty() ? Name() : caption);
}

}  // namespace ui
