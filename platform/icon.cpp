// The program's own icon: the picture of share/molvaran.svg, drawn here, so
// that it needs neither an icon theme nor an SVG renderer.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>

#include "platform/icon_p.h"

namespace ui {

namespace {

// The icon at `size` x `size` pixels; the drawing is made on a 64 x 64 grid.
QImage drawn(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    QPainterPath slice;
    slice.moveTo(8, 14);
    slice.quadTo(32, 2, 56, 14);
    slice.lineTo(32, 60);
    slice.closeSubpath();
    QPen crust_line(QColor(0xb5, 0x65, 0x1d), 2);
    crust_line.setJoinStyle(Qt::RoundJoin);
    p.setPen(crust_line);
    p.setBrush(QColor(0xf4, 0xc5, 0x42));
    p.drawPath(slice);
    QPainterPath crust;
    crust.moveTo(8, 14);
    crust.quadTo(32, 2, 56, 14);
    crust.lineTo(53, 20);
    crust.quadTo(32, 9, 11, 20);
    crust.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd2, 0x88, 0x3a));
    p.drawPath(crust);
    p.setBrush(QColor(0xc0, 0x39, 0x2b));
    p.drawEllipse(QPointF(25, 24), 5, 5);
    p.drawEllipse(QPointF(39, 26), 4.5, 4.5);
    p.drawEllipse(QPointF(32, 40), 4, 4);
    return image;
}

}  // namespace

QIcon builtin_icon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(QPixmap::fromImage(drawn(size)));
    return icon;
}

}  // namespace ui
