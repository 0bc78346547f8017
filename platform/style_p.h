// The look the windows were designed with, shared by the forms and the
// application object: the designer's font and face colour.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace ui {

// The designer's face colour of windows and buttons (clBtnFace).
inline const QColor button_face(0xF0, 0xF0, 0xF0);

inline QFont form_font(int height) {
    // The forms were designed in "MS Sans Serif", which is not here: DejaVu
    // Sans, a common sans font, stands in at the same size. A negative height
    // is a pixel size (-11: 11 pixels, 8 points at 96 pixels per inch).
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    if (height < 0)
        font.setPixelSize(-height);
    else if (height > 0)
        font.setPointSize(height);
    else
        font.setPixelSize(11);
    return font;
}

}  // namespace ui
