// The picture scaled by the X server: on X11 without a graphics card's
// OpenGL (Xvfb, a virtual machine, a remote desktop), the app sends only the
// native-size picture (224 x 144, 144 x 224 or the 240 x 320 device screen,
// 32-bit) into a pixmap, and the RENDER extension composites it onto the
// view's own X window through a 1/scale transform with the "nearest"
// filter. The host's CPU then copies 129-300 KB a frame instead of the
// 1.2-3.2 MB of a scaled picture, and Qt's backing store is not involved;
// the X server does the scaling (on a desktop server, on the graphics card).
// On a local server the pictures go through shared memory (MIT-SHM; not
// with QT_X11_NO_MITSHM=1, Qt's own switch for it), else in the requests.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <memory>

namespace volarion::shell {

class XRenderPicture {
public:
    // A drawer on the application's X connection; null with the reason in
    // why_not when there is none (not on X11, no RENDER, no 32-bit format
    // in the host's byte order, or built without xcb-render).
    static std::unique_ptr<XRenderPicture> create(QString& why_not);
    ~XRenderPicture();
    XRenderPicture(const XRenderPicture&) = delete;
    XRenderPicture& operator=(const XRenderPicture&) = delete;

    // Onto the X window `window`: fills `black` with black, composites
    // `picture` (32-bit RGB, drawn at a whole scale into `target`), then
    // `band` (premultiplied ARGB, when given) over it at band_at. Returns at
    // once: the requests are sent, not waited for.
    void draw(unsigned long window, const QImage& picture, const QRect& target, const QRegion& black,
              const QImage* band, QPoint band_at);
    // The window drawn into is gone or replaced.
    void forget_window();
    // Whether the pictures reach the server through shared memory (MIT-SHM,
    // a local server) rather than through the connection.
    bool shares_memory() const;

    struct State;

private:
    explicit XRenderPicture(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace volarion::shell
