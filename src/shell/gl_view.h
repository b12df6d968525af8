// The picture through OpenGL: a QOpenGLWidget over the whole ScreenView that
// draws the view's native-size picture as a texture, scaled by the graphics
// card with nearest-neighbour sampling, so the host's CPU copies only the
// 224 x 144 (or 240 x 320) picture a frame, whatever the window's size.
//
// It is taken only where it is cheaper than the software path: an OpenGL
// driver that renders on the CPU (Mesa's llvmpipe and softpipe, the swrast
// and "Software Rasterizer" drivers, SwiftShader, Windows' GDI and Basic
// Render drivers), as under Xvfb or in a virtual machine without a graphics
// card, would do the scaling on the CPU and then have Qt copy the result
// back into the window, which costs more than one scaled copy in software.
#pragma once

#include <QString>
#if VOLARION_OPENGL
#include <QOpenGLWidget>
#endif

#include "host/options.h"

namespace volarion::shell {

class ScreenView;

#if VOLARION_OPENGL
class GlPicture : public QOpenGLWidget {
public:
    explicit GlPicture(ScreenView* view);

protected:
    void paintGL() override;

private:
    ScreenView* view_;
};
#endif

// The OpenGL driver's renderer name (GL_RENDERER) from a context made for the
// test, or empty when no OpenGL context can be made (or the app is built
// without Qt's OpenGL widgets).
QString opengl_renderer();
// Whether a renderer name is that of a driver that renders on the CPU.
bool renderer_is_software(const QString& renderer);
// Gives the view the OpenGL path when the choice and the driver call for it,
// else the X RENDER path when chosen or (automatic) when the X server can
// take it, else leaves it the software path; says for the log which path it
// took and why.
QString choose_renderer(ScreenView& view, host::Renderer choice);

}  // namespace volarion::shell
