#include "shell/screen_view.h"

#include <QMouseEvent>
#include <QPainter>

#include "shell/title.h"
#include "video/device_screen.h"

namespace volarion::shell {

ScreenView::ScreenView(QWidget* parent)
    : QWidget(parent), picture_(video::kDeviceWidth, video::kDeviceHeight, QImage::Format_RGB16) {
    setMinimumSize(video::kDeviceWidth, video::kDeviceHeight);
    setFocusPolicy(Qt::NoFocus);
    show_title();
}

void ScreenView::refresh_from_device() {
    // RGB565 rows of 240 pixels are exactly QImage::Format_RGB16 scan lines.
    static_assert(video::kDeviceWidth * 2 % 4 == 0, "scan lines need no padding");
    video::device_snapshot(reinterpret_cast<uint16_t*>(picture_.bits()));
    update();
}

void ScreenView::show_title() {
    picture_.fill(Qt::black);
    QPainter p(&picture_);
    p.drawImage(15, 60, title_picture());
    update();
}

void ScreenView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QSize scaled = picture_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    // Whole multiples stay sharp; other sizes are smoothed.
    const bool whole = scaled.width() % video::kDeviceWidth == 0;
    p.setRenderHint(QPainter::SmoothPixmapTransform, !whole);
    p.drawImage(target, picture_);
}

void ScreenView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && on_click) on_click();
}

}  // namespace volarion::shell
