#include "shell/screen_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "host/picture.h"
#include "shell/emu_thread.h"
#include "shell/title.h"

namespace volarion::shell {

namespace {

// The pictures are kept as 32-bit pixels, the format of the window's
// backing store, so that drawing them is a plain scaled copy: an RGB565
// image would be converted first, on Qt's pooled threads, at every repaint.
constexpr QImage::Format kFormat = QImage::Format_RGB32;

}  // namespace

ScreenView::ScreenView(QWidget* parent)
    : QWidget(parent),
      console_(kPictureWidth, kPictureHeight, kFormat),
      device_(kDeviceWidth, kDeviceHeight, kFormat) {
    setFocusPolicy(Qt::NoFocus);
    setAcceptDrops(true);
    // Every pixel is painted, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    show_title();
}

void ScreenView::show_picture(const Picture& picture, bool upright) {
    const QSize want = upright ? QSize(kPictureHeight, kPictureWidth) : QSize(kPictureWidth, kPictureHeight);
    const bool resized = console_.size() != want;
    if (resized) console_ = QImage(want, kFormat);
    auto* out = reinterpret_cast<uint32_t*>(console_.bits());
    const int out_stride = int(console_.bytesPerLine() / 4);
    if (picture.looked) {
        // Already converted with the LCD's look: only the turn is left
        // (console column x becomes row width - 1 - x, as to_xrgb8888 turns).
        const uint32_t* in = picture.shown.data();
        for (int y = 0; y < kPictureHeight; ++y)
            for (int x = 0; x < kPictureWidth; ++x) {
                const uint32_t c = in[y * kPictureWidth + x];
                if (upright)
                    out[(kPictureWidth - 1 - x) * out_stride + y] = c;
                else
                    out[y * out_stride + x] = c;
            }
    } else {
        const FrameView console{picture.console.data(), kPictureWidth, kPictureHeight, kPictureWidth};
        host::to_xrgb8888(console, upright ? Orientation::upright : Orientation::level, out, out_stride);
    }
    if (layout_ == Layout::device) {
        const FrameView device{picture.device.data(), kDeviceWidth, kDeviceHeight, kDeviceWidth};
        host::to_xrgb8888(device, Orientation::level, reinterpret_cast<uint32_t*>(device_.bits()),
                          int(device_.bytesPerLine() / 4));
    }
    if (resized) updateGeometry();
    scaled_stale_ = true;
    update();
}

void ScreenView::show_title() {
    console_ = QImage(kPictureWidth, kPictureHeight, kFormat);
    console_.fill(Qt::black);
    const QImage title = title_picture();
    {
        QPainter p(&console_);
        p.drawImage((kPictureWidth - title.width()) / 2, (kPictureHeight - title.height()) / 2, title);
    }
    device_.fill(Qt::black);
    {
        QPainter p(&device_);
        p.drawImage((kDeviceWidth - title.width()) / 2, 60, title);
    }
    updateGeometry();
    scaled_stale_ = true;
    update();
}

void ScreenView::set_layout(Layout layout) {
    layout_ = layout;
    scaled_stale_ = true;
    updateGeometry();
    update();
}

void ScreenView::set_paused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    update();
}

void ScreenView::set_preferred_scale(int scale) {
    preferred_scale_ = std::clamp(scale, 1, 6);
    updateGeometry();
}

QSize ScreenView::base_size() const { return picture().size(); }

QSize ScreenView::sizeHint() const { return base_size() * preferred_scale_; }

int ScreenView::current_scale() const {
    const QSize base = base_size();
    return std::max(1, std::min(width() / base.width(), height() / base.height()));
}

const QImage& ScreenView::scaled(int scale) {
    const QImage& image = picture();
    const QSize size = image.size() * scale;
    if (scaled_.size() != size) {
        scaled_ = QImage(size, kFormat);
        scaled_stale_ = true;
    }
    if (!scaled_stale_) return scaled_;
    scaled_stale_ = false;
    // Nearest neighbour at a whole scale: each source row widened once and
    // copied scale times. Qt's general scaler costs several times this.
    const int width = image.width(), height = image.height();
    for (int y = 0; y < height; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        auto* first = reinterpret_cast<uint32_t*>(scaled_.scanLine(y * scale));
        for (int x = 0; x < width; ++x) std::fill_n(first + x * scale, scale, src[x]);
        for (int r = 1; r < scale; ++r)
            std::memcpy(scaled_.scanLine(y * scale + r), first, size_t(size.width()) * sizeof(uint32_t));
    }
    return scaled_;
}

void ScreenView::paintEvent(QPaintEvent*) {
    ++repaints_;
    const int scale = current_scale();
    const QImage& image = scaled(scale);
    const QSize scaled = image.size();
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    QPainter p(this);
    // Black only around the picture; the picture itself in one scaled copy.
    const QRegion border = QRegion(rect()).subtracted(QRegion(target));
    for (const QRect& r : border) p.fillRect(r, Qt::black);
    p.drawImage(target.topLeft(), image);
    if (paused_) {
        const int bar = std::max(24, target.height() / 6);
        const QRect band(target.left(), target.center().y() - bar / 2, target.width(), bar);
        p.fillRect(band, QColor(0, 0, 0, 160));
        QFont font = p.font();
        font.setPixelSize(bar * 2 / 3);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        // The pause symbol is drawn, two bars before the word: fonts without
        // the symbol's glyph would show a box.
        const QString word = QStringLiteral("Paused");
        const int text_width = QFontMetrics(font).horizontalAdvance(word);
        const int glyph = font.pixelSize() * 3 / 4;
        const int gap = glyph / 2;
        const int left = band.center().x() - (glyph + gap + text_width) / 2;
        const int top = band.center().y() - glyph / 2;
        p.fillRect(QRect(left, top, glyph / 3, glyph), Qt::white);
        p.fillRect(QRect(left + glyph - glyph / 3, top, glyph / 3, glyph), Qt::white);
        p.drawText(QRect(left + glyph + gap, band.top(), text_width + 2, band.height()), Qt::AlignVCenter | Qt::AlignLeft, word);
    }
}

void ScreenView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && on_click) on_click();
}

void ScreenView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && event->mimeData()->urls().first().isLocalFile()) event->acceptProposedAction();
}

void ScreenView::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return;
    event->acceptProposedAction();
    if (on_drop) on_drop(urls.first().toLocalFile());
}

}  // namespace volarion::shell
