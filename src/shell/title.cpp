/*
 * Paints the icon and the title picture in code, with no image files, both around the same
 * handheld drawing. Its parts are placed as fractions of the rectangle passed in, so one helper
 * serves both sizes.
 */
#include "shell/title.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace volarion::shell {

namespace {

// A small handheld seen from the front: body, screen and two buttons.
void draw_handheld(QPainter& p, const QRectF& r) {
    QLinearGradient body(r.topLeft(), r.bottomRight());
    body.setColorAt(0, QColor(0x4c, 0x6e, 0xf5));
    body.setColorAt(1, QColor(0x1b, 0x2b, 0x8a));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(r, r.height() * 0.25, r.height() * 0.25);
    // Centred, as the margins are equal: 0.28 + 0.44 + 0.28 and 0.18 + 0.64 + 0.18 both make 1.
    const QRectF screen(r.x() + r.width() * 0.28, r.y() + r.height() * 0.18, r.width() * 0.44, r.height() * 0.64);
    p.setBrush(QColor(0xc8, 0xf0, 0xd0));
    p.drawRect(screen);
    p.setBrush(QColor(0xff, 0xd0, 0x40));
    // The radius follows the height alone, so the buttons stay round whatever the width: 5.76 for
    // the icon's height of 36.
    const double d = r.height() * 0.16;
    p.drawEllipse(QPointF(r.x() + r.width() * 0.84, r.y() + r.height() * 0.4), d, d);
    p.drawEllipse(QPointF(r.x() + r.width() * 0.84, r.y() + r.height() * 0.66), d, d);
    p.setBrush(QColor(0xe8, 0xe8, 0xf0));
    // The two bars share the centre (0.15, 0.5) and so form a cross.
    p.drawRect(QRectF(r.x() + r.width() * 0.1, r.y() + r.height() * 0.46, r.width() * 0.1, r.height() * 0.08));
    p.drawRect(QRectF(r.x() + r.width() * 0.13, r.y() + r.height() * 0.36, r.width() * 0.04, r.height() * 0.28));
}

}  // namespace

// QPixmap needs the QGuiApplication to exist first. The 60 x 36 body leaves 2 pixels at the sides
// and 14 above and below.
QIcon app_icon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw_handheld(p, QRectF(2, 14, 60, 36));
    return QIcon(pixmap);
}

QImage title_picture() {
    QImage image(201, 67, QImage::Format_RGB32);
    // A new QImage's pixels are uninitialised, so the fill must come before drawing.
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw_handheld(p, QRectF(4, 16, 58, 35));
    QFont font("Sans", 22, QFont::Bold);
    p.setFont(font);
    QLinearGradient text(70, 10, 70, 50);
    text.setColorAt(0, QColor(0xff, 0xe0, 0x70));
    text.setColorAt(1, QColor(0xff, 0x80, 0x30));
    p.setPen(QPen(QBrush(text), 1));
    p.drawText(QRect(68, 6, 133, 40), Qt::AlignLeft | Qt::AlignVCenter, "Volarion");
    p.setFont(QFont("Sans", 7));
    p.setPen(QColor(0xb0, 0xc0, 0xff));
    p.drawText(QRect(70, 44, 131, 18), Qt::AlignLeft | Qt::AlignVCenter, "WonderSwan emulator");
    return image;
}

}  // namespace volarion::shell
