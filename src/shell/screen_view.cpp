#include "shell/screen_view.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/picture.h"
#include "shell/emu_thread.h"
#include "shell/gl_view.h"
#include "shell/title.h"
#include "shell/xrender_view.h"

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

ScreenView::~ScreenView() = default;

void ScreenView::show_picture(const Picture& picture, bool upright) {
    const QSize want = upright ? QSize(kPictureHeight, kPictureWidth) : QSize(kPictureWidth, kPictureHeight);
    const bool resized = console_.size() != want;
    if (resized) console_ = QImage(want, kFormat);
    auto* out = reinterpret_cast<uint32_t*>(console_.bits());
    const int out_stride = int(console_.bytesPerLine() / 4);
    // The picture comes converted (with the LCD's look): only the turn is
    // left (console column x becomes row width - 1 - x, as to_xrgb8888 turns).
    const uint32_t* in = picture.shown.data();
    if (upright) {
        for (int y = 0; y < kPictureHeight; ++y)
            for (int x = 0; x < kPictureWidth; ++x) out[(kPictureWidth - 1 - x) * out_stride + y] = in[y * kPictureWidth + x];
    } else {
        for (int y = 0; y < kPictureHeight; ++y) std::memcpy(out + y * out_stride, in + y * kPictureWidth, kPictureWidth * 4);
    }
    if (layout_ == Layout::device) {
        if (picture.has_device) {
            auto* device = reinterpret_cast<uint32_t*>(device_.bits());
            const int stride = int(device_.bytesPerLine() / 4);
            for (int y = 0; y < kDeviceHeight; ++y)
                std::memcpy(device + y * stride, picture.device.data() + y * kDeviceWidth, kDeviceWidth * 4);
        } else {
            // A picture made before the layout was chosen (a switch while
            // paused): the console picture placed as the device screen
            // places it.
            compose_device(upright);
        }
    }
    if (resized) {
        updateGeometry();
        refresh();
    } else {
        refresh(target_rect());
    }
}

void ScreenView::compose_device(bool upright) {
    device_.fill(Qt::black);
    const DeviceOrigin at = device_picture_origin(upright ? Orientation::upright : Orientation::level);
    QPainter p(&device_);
    p.drawImage(at.x, at.y, console_);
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
    refresh();
}

void ScreenView::set_layout(Layout layout) {
    layout_ = layout;
    updateGeometry();
    refresh();
}

void ScreenView::set_paused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    refresh();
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

QRect ScreenView::target_rect() const {
    const QSize scaled = base_size() * current_scale();
    return QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
}

namespace {

// Copies n pixels of a row (in the cache) to dst with stores that bypass
// the cache: the window's image is written, not read, and at full screen
// is larger than the cache, so reading its lines in first would double the
// memory traffic.
void stream_row(uint32_t* dst, const uint32_t* src, int n) {
#if defined(__SSE2__)
    int i = 0;
    for (; i < n && (reinterpret_cast<uintptr_t>(dst + i) & 15) != 0; ++i) dst[i] = src[i];
    for (; i + 4 <= n; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    for (; i < n; ++i) dst[i] = src[i];
#else
    std::memcpy(dst, src, size_t(n) * sizeof(uint32_t));
#endif
}

// Rows [y0, y1) and columns [x0, x1) of `out` (a 32-bit image, stride in
// pixels) from the picture scaled by a whole `scale` with its top-left
// corner at (ox, oy): each source row is widened once into `row` and copied
// to every output row it covers.
void scale_into(const QImage& picture, int scale, int ox, int oy, uint32_t* out, qsizetype stride, int x0, int y0,
                int x1, int y1, std::vector<uint32_t>& row) {
    const int width = x1 - x0;
    row.resize(size_t(width));
    int y = y0;
    while (y < y1) {
        const int sy = (y - oy) / scale;
        const int rows = std::min(y1, oy + (sy + 1) * scale) - y;
        const auto* src = reinterpret_cast<const uint32_t*>(picture.constScanLine(sy));
        int sx = (x0 - ox) / scale;
        int skip = (x0 - ox) - sx * scale;  // output pixels of the first source pixel left of x0
        for (int j = 0; j < width; ++sx) {
            const uint32_t v = src[sx];
            const int n = std::min(scale - skip, width - j);
            for (int k = 0; k < n; ++k) row[size_t(j + k)] = v;
            j += n;
            skip = 0;
        }
        for (int r = 0; r < rows; ++r) stream_row(out + (y + r) * stride + x0, row.data(), width);
        y += rows;
    }
#if defined(__SSE2__)
    _mm_sfence();  // the streamed stores are seen before the image is flushed
#endif
}

}  // namespace

bool ScreenView::blit_to_backing_store(const QRegion& region, const QRect& target) {
    QBackingStore* store = window() ? window()->backingStore() : nullptr;
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return false;
    auto* image = static_cast<QImage*>(device);
    const QImage& source = picture();
    if (image->devicePixelRatio() != 1.0 || image->depth() != 32 || source.format() != kFormat ||
        (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied &&
         image->format() != QImage::Format_ARGB32))
        return false;
    const int scale = target.width() / source.width();
    // The view's place in the window, whose backing store this is.
    const QPoint at = mapTo(window(), QPoint(0, 0));
    const QRect bounds = image->rect().translated(-at);
    auto* out = reinterpret_cast<uint32_t*>(image->bits());
    const qsizetype stride = image->bytesPerLine() / 4;
    for (QRect r : region) {
        r &= bounds;
        if (r.isEmpty()) continue;
        scale_into(source, scale, target.x() + at.x(), target.y() + at.y(), out, stride, r.left() + at.x(),
                   r.top() + at.y(), r.right() + 1 + at.x(), r.bottom() + 1 + at.y(), row_);
    }
    return true;
}

void ScreenView::use_opengl() {
#if VOLARION_OPENGL
    if (gl_) return;
    gl_ = new GlPicture(this);
    gl_->setGeometry(rect());
    gl_->show();
#endif
}

void ScreenView::use_xrender(std::unique_ptr<XRenderPicture> drawer) {
    if (gl_ || !drawer) return;
    xrender_ = std::move(drawer);
    // The view gets an X window of its own, which Qt neither paints nor
    // clears; the rest of the main window stays in Qt's backing store.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
}

QPaintEngine* ScreenView::paintEngine() const { return xrender_ ? nullptr : QWidget::paintEngine(); }

bool ScreenView::event(QEvent* event) {
    if (event->type() == QEvent::WinIdChange && xrender_) xrender_->forget_window();
    return QWidget::event(event);
}

void ScreenView::draw_xrender(const QRegion& region) {
    ++repaints_;
    last_painted_ = region;
    const QRect target = target_rect();
    QPoint band_at;
    if (paused_) {
        const QRect band = band_rect(target);
        if (band_.size() != band.size()) {
            band_ = QImage(band.size(), QImage::Format_ARGB32_Premultiplied);
            band_.fill(Qt::transparent);
            QPainter p(&band_);
            p.translate(-band.topLeft());
            paint_band(p, band);
        }
        band_at = band.topLeft();
    }
    xrender_->draw(winId(), picture(), target, region.subtracted(QRegion(target)), paused_ ? &band_ : nullptr, band_at);
}

void ScreenView::refresh(const QRect& area) {
    if (gl_)
        gl_->update();  // an OpenGL widget draws all of itself
    else if (xrender_ && !area.isNull()) {
        // A new frame goes to the X server at once, past Qt's repaint.
        if (isVisible() && internalWinId()) draw_xrender(QRegion(area));
    } else if (area.isNull())
        update();
    else
        update(area);
}

void ScreenView::resizeEvent(QResizeEvent*) {
    if (gl_) gl_->setGeometry(rect());
}

void ScreenView::paintEvent(QPaintEvent* event) {
    if (gl_) return;  // the OpenGL widget over the view draws it all
    if (xrender_) {
        draw_xrender(event->region());
        return;
    }
    QPainter p(this);
    paint_picture(p, event->region(), true);
}

void ScreenView::paint_picture(QPainter& p, const QRegion& region, bool direct) {
    ++repaints_;
    last_painted_ = region;
    const QRect target = target_rect();
    // Black only where the picture is not, and only where asked (a new
    // frame asks for the picture's rectangle alone).
    const QRegion border = region.subtracted(QRegion(target));
    for (const QRect& r : border) p.fillRect(r, Qt::black);
    // One nearest-neighbour scaled copy of the native picture, straight
    // into the window's backing store where that is a plain image; through
    // the painter otherwise (its scaled blit costs several times as much).
    if (!direct || !blit_to_backing_store(region.intersected(target), target))
        p.drawImage(target, picture());
    if (paused_) paint_band(p, band_rect(target));
}

QRect ScreenView::band_rect(const QRect& target) {
    const int bar = std::max(24, target.height() / 6);
    return QRect(target.left(), target.center().y() - bar / 2, target.width(), bar);
}

void ScreenView::paint_band(QPainter& p, const QRect& band) {
    p.fillRect(band, QColor(0, 0, 0, 160));
    QFont font = p.font();
    font.setPixelSize(band.height() * 2 / 3);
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
