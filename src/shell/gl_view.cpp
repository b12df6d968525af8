#include "shell/gl_view.h"

#include <QPainter>
#if VOLARION_OPENGL
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#endif

#include "shell/screen_view.h"
#include "shell/xrender_view.h"

namespace volarion::shell {

#if VOLARION_OPENGL
GlPicture::GlPicture(ScreenView* view) : QOpenGLWidget(view), view_(view) {
    setFocusPolicy(Qt::NoFocus);
    // Mouse moves (the cursor hiding in full screen), clicks and drops go
    // to the view beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlPicture::paintGL() {
    // QPainter on an OpenGL widget draws an image as a texture; with no
    // smooth transform set it samples the nearest texel.
    QPainter p(this);
    view_->paint_picture(p, QRegion(rect()), false);
}

#endif

QString opengl_renderer() {
#if !VOLARION_OPENGL
    return {};
#else
    QOpenGLContext context;
    if (!context.create()) return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return {};
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    QString renderer = name ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
#endif
}

bool renderer_is_software(const QString& renderer) {
    static const char* const kSoftware[] = {"llvmpipe",   "softpipe", "swrast",    "Software Rasterizer",
                                            "SwiftShader", "GDI Generic", "Basic Render", "Mesa Offscreen"};
    for (const char* name : kSoftware)
        if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive)) return true;
    return false;
}

namespace {

// The view draws through the X server from now on, when it can: the log
// line's words for how, or null with why_not saying why not.
QString try_xrender(ScreenView& view, QString& why_not) {
    auto drawer = XRenderPicture::create(why_not);
    if (!drawer) return {};
    const QString how = drawer->shares_memory() ? "picture: X RENDER, through shared memory"
                                                : "picture: X RENDER, through the connection";
    view.use_xrender(std::move(drawer));
    return how;
}

}  // namespace

QString choose_renderer(ScreenView& view, host::Renderer choice) {
    if (choice == host::Renderer::software) return "picture: software (chosen)";
    QString why_not;
    if (choice == host::Renderer::xrender) {
        if (const QString how = try_xrender(view, why_not); !how.isNull()) return how + " (chosen)";
        return "picture: software (X RENDER was chosen, but " + why_not + ")";
    }
#if VOLARION_OPENGL
    const QString renderer = opengl_renderer();
    const bool usable = !renderer.isEmpty() && (choice == host::Renderer::opengl || !renderer_is_software(renderer));
    if (usable) {
        view.use_opengl();
        return "picture: OpenGL (" + renderer + ")";
    }
    const QString why_no_opengl =
        renderer.isEmpty() ? QString("no OpenGL context") : "the OpenGL driver, " + renderer + ", renders on the CPU";
#else
    const QString why_no_opengl = "built without OpenGL";
#endif
    if (choice == host::Renderer::opengl) return "picture: software (" + why_no_opengl + ")";
    // Automatic, with no OpenGL on a graphics card: the X server scales the
    // picture where there is one that can.
    if (const QString how = try_xrender(view, why_not); !how.isNull()) return how + " (" + why_no_opengl + ")";
    return "picture: software (" + why_no_opengl + "; no X RENDER: " + why_not + ")";
}

}  // namespace volarion::shell
