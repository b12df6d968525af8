// Shows the 240 x 320 device screen, scaled to the widget with its aspect
// kept; while no game has drawn, the title picture.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

namespace volarion::shell {

class ScreenView : public QWidget {
public:
    explicit ScreenView(QWidget* parent);
    // Copies the device screen into the view (call on each display tick).
    void refresh_from_device();
    void show_title();
    const QImage& picture() const { return picture_; }
    std::function<void()> on_click;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    QSize sizeHint() const override { return QSize(480, 640); }

private:
    QImage picture_;
};

}  // namespace volarion::shell
