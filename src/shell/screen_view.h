// Shows the game: the console's picture (224 x 144, or 144 x 224 for a game
// held upright) at the largest whole-number scale that fits, sampled nearest
// neighbour and centred on black; or the handheld-shaped 240 x 320 screen
// ("Device layout"). While no game has drawn, the title picture. The view
// repaints only when it is given a new picture or its state changes, and
// then only the picture's rectangle: the black around it is painted when
// the window is resized or shown. The picture is drawn in one
// nearest-neighbour scaled copy of the native-size image, by the view
// itself, by an OpenGL widget over it (gl_view.h) or by the X server
// (xrender_view.h).
#pragma once

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace volarion::shell {

struct Picture;
class GlPicture;
class XRenderPicture;

class ScreenView : public QWidget {
public:
    enum class Layout { console, device };

    explicit ScreenView(QWidget* parent);
    ~ScreenView() override;
    // Takes the picture of a drawn frame, turned upright when asked.
    void show_picture(const Picture& picture, bool upright);
    void show_title();
    void set_layout(Layout layout);
    Layout layout() const { return layout_; }
    void set_paused(bool paused);
    bool paused() const { return paused_; }
    // The whole-number scale the window is sized for (1-6).
    void set_preferred_scale(int scale);
    // The size of the picture at scale 1 in the current layout and rotation.
    QSize base_size() const;
    // The scale the picture is drawn at in the view's current size.
    int current_scale() const;
    // The picture as it is drawn, at scale 1 (upright when turned).
    const QImage& picture() const { return layout_ == Layout::device ? device_ : console_; }
    // The console's picture at scale 1 in either layout (upright when turned).
    const QImage& console_picture() const { return console_; }
    uint64_t repaints() const { return repaints_; }
    // What the last repaint painted.
    const QRegion& last_painted() const { return last_painted_; }
    // Where the picture is drawn in the view at the current scale.
    QRect target_rect() const;
    QSize sizeHint() const override;  // the picture at the preferred scale
    QSize minimumSizeHint() const override { return base_size(); }

    // Draws through OpenGL from now on (gl_view.h says when that is chosen).
    void use_opengl();
    bool uses_opengl() const { return gl_ != nullptr; }
    // Has the X server scale the picture into the view's own X window from
    // now on (before the view is shown).
    void use_xrender(std::unique_ptr<XRenderPicture> drawer);
    bool uses_xrender() const { return xrender_ != nullptr; }
    // None on the X RENDER path, where the view paints with no painter.
    QPaintEngine* paintEngine() const override;
    // Paints the picture and the black around it within region; direct:
    // straight into the window's backing store where it can.
    void paint_picture(QPainter& p, const QRegion& region, bool direct);

    std::function<void()> on_click;
    std::function<void(const QString& path)> on_drop;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void compose_device(bool upright);
    // Asks for a repaint of area (all of the view when null).
    void refresh(const QRect& area = QRect());
    // Scales the picture into the window's backing store, within region;
    // false when the backing store is no plain 32-bit image.
    bool blit_to_backing_store(const QRegion& region, const QRect& target);
    // The "Paused" band's place over the picture at target, and its drawing.
    static QRect band_rect(const QRect& target);
    static void paint_band(QPainter& p, const QRect& band);
    // Draws region through the X server (the X RENDER path).
    void draw_xrender(const QRegion& region);

    QImage console_;  // 224 x 144 or 144 x 224
    QImage device_;   // 240 x 320
    Layout layout_ = Layout::console;
    bool paused_ = false;
    int preferred_scale_ = 3;
    uint64_t repaints_ = 0;
    QWidget* gl_ = nullptr;  // the OpenGL widget over the view, when it draws through OpenGL
    std::unique_ptr<XRenderPicture> xrender_;  // on the X RENDER path
    QImage band_;                              // the "Paused" band as the X RENDER path composites it
    QRegion last_painted_;
    std::vector<uint32_t> row_;  // one widened row of the picture
};

}  // namespace volarion::shell
