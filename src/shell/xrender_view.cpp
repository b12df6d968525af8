#include "shell/xrender_view.h"

#include <QtGlobal>
#include <algorithm>
#include <cstdlib>
#include <vector>

#if VOLARION_XRENDER
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/render.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#if VOLARION_XSHM
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <cstring>
#endif
#endif

namespace volarion::shell {

#if !VOLARION_XRENDER

struct XRenderPicture::State {};
XRenderPicture::XRenderPicture(std::unique_ptr<State> state) : s_(std::move(state)) {}
XRenderPicture::~XRenderPicture() = default;
std::unique_ptr<XRenderPicture> XRenderPicture::create(QString& why_not) {
    why_not = "built without xcb-render";
    return nullptr;
}
void XRenderPicture::draw(unsigned long, const QImage&, const QRect&, const QRegion&, const QImage*, QPoint) {}
void XRenderPicture::forget_window() {}
bool XRenderPicture::shares_memory() const { return false; }

#else

namespace {

// xcb's replies are malloc'ed.
template <typename T>
struct FreeReply {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

constexpr xcb_render_fixed_t kOne = 1 << 16;  // 1.0 in RENDER's 16.16 fixed point

// A direct format of `depth` whose channels lie as in a 32-bit 0xAARRGGBB
// word, the layout of QImage's RGB32 and ARGB32_Premultiplied.
xcb_render_pictformat_t find_format(const xcb_render_query_pict_formats_reply_t* reply, uint8_t depth, bool alpha) {
    for (auto it = xcb_render_query_pict_formats_formats_iterator(reply); it.rem; xcb_render_pictforminfo_next(&it)) {
        const xcb_render_pictforminfo_t& f = *it.data;
        const xcb_render_directformat_t& d = f.direct;
        if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == depth && d.red_shift == 16 && d.red_mask == 0xFF &&
            d.green_shift == 8 && d.green_mask == 0xFF && d.blue_shift == 0 && d.blue_mask == 0xFF &&
            (alpha ? d.alpha_shift == 24 && d.alpha_mask == 0xFF : d.alpha_mask == 0))
            return f.id;
    }
    return 0;
}

// The format RENDER gives a window of this visual.
xcb_render_pictformat_t visual_format(const xcb_render_query_pict_formats_reply_t* reply, xcb_visualid_t visual) {
    for (auto s = xcb_render_query_pict_formats_screens_iterator(reply); s.rem; xcb_render_pictscreen_next(&s))
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d))
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v))
                if (v.data->visual == visual) return v.data->format;
    return 0;
}

// Whether the server keeps pixmaps of this depth as 32-bit pixels whose
// rows need no padding beyond 4 bytes, so a QImage's rows go as they are.
bool keeps_32_bits(const xcb_setup_t* setup, uint8_t depth) {
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth) return it.data->bits_per_pixel == 32 && it.data->scanline_pad <= 32;
    return false;
}

}  // namespace

struct XRenderPicture::State {
    // A pixmap with its graphics context (for the upload) and its picture.
    struct Surface {
        xcb_pixmap_t pixmap = 0;
        xcb_gcontext_t gc = 0;
        xcb_render_picture_t picture = 0;
        QSize size;
    };

    xcb_connection_t* c = nullptr;
    Reply<xcb_render_query_pict_formats_reply_t> formats;
    xcb_render_pictformat_t rgb24 = 0, argb32 = 0;
    size_t max_request_bytes = 0;
    xcb_window_t window = 0, refused = 0;
    xcb_window_t root = 0;
    xcb_render_picture_t target = 0;  // the window's picture
    Surface picture, band;
    int scale = 0;  // the scale picture.picture's transform is set for

#if VOLARION_XSHM
    // Shared memory the server reads the pictures from (MIT-SHM): slots in
    // two groups, each frame in a slot of its own. After a group's last
    // slot goes a request with a reply; its reply shows the server has
    // read the whole group (it answers requests in order), and only then
    // is the group written again. One reply per group rather than per
    // frame: every reply wakes Qt's reader thread.
    static constexpr size_t kSlot = 320 * 1024;  // the device screen is 300 KB
    static constexpr int kGroupSlots = 4;
    xcb_shm_seg_t segment = 0;
    uint8_t* shared = nullptr;
    struct Group {
        unsigned fence = 0;
        bool pending = false;
    };
    Group groups[2];
    int group = 0, slot = 0;  // where the next frame goes

    void attach_shared() {
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
        if (!extension || !extension->present || qEnvironmentVariableIntValue("QT_X11_NO_MITSHM") != 0) return;
        const int id = shmget(IPC_PRIVATE, 2 * kGroupSlots * kSlot, IPC_CREAT | 0600);
        if (id < 0) return;
        void* memory = shmat(id, nullptr, 0);
        const xcb_shm_seg_t seg = xcb_generate_id(c);
        xcb_generic_error_t* error =
            memory != reinterpret_cast<void*>(-1) ? xcb_request_check(c, xcb_shm_attach_checked(c, seg, uint32_t(id), 1))
                                                  : nullptr;
        // Gone once both sides let go (a server on another host cannot
        // attach it).
        shmctl(id, IPC_RMID, nullptr);
        if (memory == reinterpret_cast<void*>(-1)) return;
        if (error) {
            std::free(error);
            shmdt(memory);
            return;
        }
        segment = seg;
        shared = static_cast<uint8_t*>(memory);
    }

    void detach_shared() {
        if (!shared) return;
        for (Group& g : groups)
            if (g.pending) xcb_discard_reply(c, g.fence);
        xcb_shm_detach(c, segment);
        shmdt(shared);
        shared = nullptr;
    }

    // The image into the surface through the next slot of the shared
    // memory; false when the slot's group is still being read (the server
    // is frames behind) or the image is too large.
    bool upload_shared(const Surface& s, uint8_t depth, const QImage& image) {
        const size_t bytes = size_t(image.bytesPerLine()) * size_t(image.height());
        if (!shared || bytes > kSlot) return false;
        Group& g = groups[group];
        if (slot == 0 && g.pending) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (!xcb_poll_for_reply(c, g.fence, &reply, &error)) return false;
            std::free(reply);
            std::free(error);
            g.pending = false;
        }
        const size_t offset = size_t(group * kGroupSlots + slot) * kSlot;
        std::memcpy(shared + offset, image.constBits(), bytes);
        const auto w = uint16_t(image.width()), rows = uint16_t(image.height());
        xcb_shm_put_image(c, s.pixmap, s.gc, w, rows, 0, 0, w, rows, 0, 0, depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment,
                          uint32_t(offset));
        if (++slot == kGroupSlots) {
            g.fence = xcb_get_input_focus(c).sequence;
            g.pending = true;
            group ^= 1;
            slot = 0;
        }
        return true;
    }
#else
    void attach_shared() {}
    void detach_shared() {}
    bool upload_shared(const Surface&, uint8_t, const QImage&) { return false; }
#endif

    void free_surface(Surface& s) {
        if (s.picture) xcb_render_free_picture(c, s.picture);
        if (s.gc) xcb_free_gc(c, s.gc);
        if (s.pixmap) xcb_free_pixmap(c, s.pixmap);
        s = Surface{};
    }

    // A surface at least `size` large; a new one starts with no transform.
    bool ensure(Surface& s, uint8_t depth, xcb_render_pictformat_t format, QSize size) {
        if (s.pixmap && s.size.width() >= size.width() && s.size.height() >= size.height()) return false;
        const QSize want = s.size.expandedTo(size);
        free_surface(s);
        s.size = want;
        s.pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, depth, s.pixmap, root, uint16_t(want.width()), uint16_t(want.height()));
        s.gc = xcb_generate_id(c);
        xcb_create_gc(c, s.gc, s.pixmap, 0, nullptr);
        s.picture = xcb_generate_id(c);
        xcb_render_create_picture(c, s.picture, s.pixmap, format, 0, nullptr);
        return true;
    }

    // The image into the surface's top-left corner, in requests of at most
    // the server's request size (the 240 x 320 device screen is larger
    // than a request without the BIG-REQUESTS extension).
    void upload(const Surface& s, uint8_t depth, const QImage& image) {
        const int stride = int(image.bytesPerLine());
        const int per_request = std::max(1, int((max_request_bytes - 64) / size_t(stride)));
        for (int y = 0; y < image.height(); y += per_request) {
            const int rows = std::min(per_request, image.height() - y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s.pixmap, s.gc, uint16_t(image.width()), uint16_t(rows), 0,
                          int16_t(y), 0, depth, uint32_t(rows * stride), image.constScanLine(y));
        }
    }

    bool bind(xcb_window_t w) {
        if (w == window && target) return true;
        if (w == refused) return false;
        forget();
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        const xcb_render_pictformat_t format = attributes ? visual_format(formats.get(), attributes->visual) : 0;
        if (!geometry || !format) {
            qWarning("picture: X RENDER cannot draw into window 0x%x", unsigned(w));
            refused = w;
            return false;
        }
        if (root != geometry->root) {
            free_surface(picture);
            free_surface(band);
            root = geometry->root;
        }
        target = xcb_generate_id(c);
        xcb_render_create_picture(c, target, w, format, 0, nullptr);
        window = w;
        return true;
    }

    void forget() {
        // The window may be destroyed already, and its picture with it: an
        // error here is expected and goes nowhere.
        if (target) {
            if (xcb_generic_error_t* e = xcb_request_check(c, xcb_render_free_picture_checked(c, target))) std::free(e);
        }
        target = 0;
        window = 0;
    }
};

XRenderPicture::XRenderPicture(std::unique_ptr<State> state) : s_(std::move(state)) {}

XRenderPicture::~XRenderPicture() {
    if (!qGuiApp) return;  // the connection is closed with the application
    s_->forget();
    s_->free_surface(s_->picture);
    s_->free_surface(s_->band);
    s_->detach_shared();
    xcb_flush(s_->c);
}

std::unique_ptr<XRenderPicture> XRenderPicture::create(QString& why_not) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) {
        why_not = "not on X11 (the " + QGuiApplication::platformName() + " platform)";
        return nullptr;
    }
    // The view's places are in Qt's pixels, the X window's in the screen's.
    if (qGuiApp->devicePixelRatio() != 1.0) {
        why_not = QString("the screen's pixels are scaled by %1").arg(qGuiApp->devicePixelRatio());
        return nullptr;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_render_id);
    if (!extension || !extension->present) {
        why_not = "the X server has no RENDER extension";
        return nullptr;
    }
    // Picture transforms and filters came with RENDER 0.6.
    Reply<xcb_render_query_version_reply_t> version(
        xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
    if (!version || (version->major_version == 0 && version->minor_version < 6)) {
        why_not = "the X server's RENDER is older than 0.6";
        return nullptr;
    }
    // The pictures' 32-bit words go as they lie in memory: the server must
    // read them in the host's byte order.
    const xcb_setup_t* setup = xcb_get_setup(c);
    const uint8_t host_order = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST;
    if (setup->image_byte_order != host_order) {
        why_not = "the X server takes images in the other byte order";
        return nullptr;
    }
    if (!keeps_32_bits(setup, 24) || !keeps_32_bits(setup, 32)) {
        why_not = "the X server keeps no 32-bit pixels at depths 24 and 32";
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->c = c;
    state->formats.reset(xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
    if (state->formats) {
        state->rgb24 = find_format(state->formats.get(), 24, false);
        state->argb32 = find_format(state->formats.get(), 32, true);
    }
    if (!state->rgb24 || !state->argb32) {
        why_not = "the X server's RENDER has no 32-bit RGB and ARGB formats";
        return nullptr;
    }
    state->max_request_bytes = size_t(xcb_get_maximum_request_length(c)) * 4;
    state->attach_shared();
    return std::unique_ptr<XRenderPicture>(new XRenderPicture(std::move(state)));
}

void XRenderPicture::forget_window() { s_->forget(); }

bool XRenderPicture::shares_memory() const {
#if VOLARION_XSHM
    return s_->shared != nullptr;
#else
    return false;
#endif
}

void XRenderPicture::draw(unsigned long window, const QImage& picture, const QRect& target, const QRegion& black,
                          const QImage* band, QPoint band_at) {
    State& s = *s_;
    if (picture.isNull() || !s.bind(xcb_window_t(window))) return;
    if (!black.isEmpty()) {
        std::vector<xcb_rectangle_t> rects;
        for (const QRect& r : black)
            rects.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
        xcb_render_fill_rectangles(s.c, XCB_RENDER_PICT_OP_SRC, s.target, xcb_render_color_t{0, 0, 0, 0xFFFF},
                                   uint32_t(rects.size()), rects.data());
    }
    if (s.ensure(s.picture, 24, s.rgb24, picture.size())) {
        s.scale = 0;
        static const char kNearest[] = "nearest";
        xcb_render_set_picture_filter(s.c, s.picture.picture, sizeof kNearest - 1, kNearest, 0, nullptr);
    }
    if (!s.upload_shared(s.picture, 24, picture)) s.upload(s.picture, 24, picture);
    // The transform maps the window's pixels to the picture's: 1/scale on
    // both axes, as the nearest 16.16 value. A pixel's centre lies at least
    // 0.5/scale of a source pixel from a source pixel's edge, and the
    // rounding stays below that over the picture's at most 320 pixels for
    // every scale up to 20 (worked through for a rounded 16.16 product and
    // the sample below the point, which is how pixman is taken to round:
    // unverified against its code; the pixel test checks scales 2, 3 and 7). A
    // larger scale, on a screen over 4480 pixels wide, may place a column
    // near the far edge one pixel off.
    const int scale = std::max(1, target.width() / picture.width());
    if (scale != s.scale) {
        const xcb_render_fixed_t inverse = (kOne + scale / 2) / scale;
        const xcb_render_transform_t transform = {inverse, 0, 0, 0, inverse, 0, 0, 0, kOne};
        xcb_render_set_picture_transform(s.c, s.picture.picture, transform);
        s.scale = scale;
    }
    xcb_render_composite(s.c, XCB_RENDER_PICT_OP_SRC, s.picture.picture, XCB_RENDER_PICTURE_NONE, s.target, 0, 0, 0,
                         0, int16_t(target.x()), int16_t(target.y()), uint16_t(target.width()),
                         uint16_t(target.height()));
    if (band && !band->isNull()) {
        s.ensure(s.band, 32, s.argb32, band->size());
        s.upload(s.band, 32, *band);
        xcb_render_composite(s.c, XCB_RENDER_PICT_OP_OVER, s.band.picture, XCB_RENDER_PICTURE_NONE, s.target, 0, 0, 0,
                             0, int16_t(band_at.x()), int16_t(band_at.y()), uint16_t(band->width()),
                             uint16_t(band->height()));
    }
    xcb_flush(s.c);
}

#endif

}  // namespace volarion::shell
