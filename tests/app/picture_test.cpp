// The app's picture path: what reaches the window's backing store, what a
// new frame repaints, and which pictures the emulation thread makes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include "shell/gl_view.h"
#include "shell/main_window.h"
#include "shell/screen_view.h"
#include "host/lcd_look.h"
#include "support/runner.h"
#include "volarion/device_screen.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

using volarion::shell::MainWindow;
using volarion::shell::Rotation;
using volarion::shell::ScreenView;

namespace {

template <typename Condition>
bool wait_until(Condition condition) {
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

bool wait_frames(MainWindow& w, uint64_t n) {
    const uint64_t target = w.emulation().frames_completed() + n;
    return wait_until([&] { return w.emulation().frames_completed() >= target; });
}

class AppPicture : public ::testing::Test {
protected:
    void SetUp() override {
        MainWindow::set_warning_sink([](const QString&) {});
        QSettings().clear();
    }
};

}  // namespace

// In a window larger than the picture, the window holds the picture at the
// whole scale the view chose, every pixel a copy of its source pixel, black
// around it; in both layouts and for a picture turned upright. The "Paused"
// band darkens the picture across its middle and nothing else. On an X
// server (the run under Xvfb) the X server's scaling is checked the same
// way as the software path.
TEST_F(AppPicture, TheWindowHoldsThePictureScaledNearestNeighbour) {
    struct Case {
        bool device;
        Rotation rotation;
        QSize view_at_least;
    };
    const Case cases[] = {
        {false, Rotation::level, {224 * 3 + 50, 144 * 4 + 30}},
        {false, Rotation::upright, {224 * 3 + 50, 144 * 4 + 30}},
        {true, Rotation::level, {240 * 2 + 70, 320 * 2 + 10}},
        {false, Rotation::level, {224 * 7 + 30, 144 * 7 + 20}},  // where rounding in a scaler would show
    };
    std::vector<QString> renderers = {"software"};
    if (QGuiApplication::platformName() == "xcb") renderers.push_back("xrender");
    for (const QString& renderer : renderers)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << renderer.toStdString() << ", device " << c.device << " rotation "
                                            << int(c.rotation));
            QSettings().clear();
            QSettings().setValue("video/renderer", renderer);
            MainWindow window;
            ASSERT_EQ(window.view()->uses_xrender(), renderer == "xrender");
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            ASSERT_TRUE(window.start_game(VOLARION_DEMO_CART));
            window.set_rotation(c.rotation);
            window.set_device_layout(c.device);
            ScreenView* view = window.view();
            const QSize extra = window.size() - view->size();
            window.resize(c.view_at_least + extra);
            // A window manager resizes the window in its own time.
            ASSERT_TRUE(wait_until([&] {
                return view->width() >= c.view_at_least.width() && view->height() >= c.view_at_least.height();
            }));
            ASSERT_TRUE(wait_frames(window, 10));
            // The thread parks with no pause band over the picture; the last
            // picture it made is shown and painted.
            window.emulation().pause();
            QCoreApplication::processEvents();
            const auto grab = [&] {
                view->repaint();
                QCoreApplication::processEvents();
                return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            };
            const QImage shown = view->picture();
            const int scale = view->current_scale();
            const QRect target = view->target_rect();
            EXPECT_EQ(target.size(), shown.size() * scale);
            EXPECT_GT(view->width(), target.width());
            const QPoint at = view->mapTo(&window, QPoint(0, 0));
            // An X server shows only what lies on its screen (the Xvfb run's is 1920 x 1200).
            if (QGuiApplication::platformName() == "xcb") {
                ASSERT_TRUE(window.screen()->geometry().contains(QRect(view->mapToGlobal(QPoint(0, 0)), view->size())))
                    << "the screen is too small for the view";
            }
            const QImage grabbed = grab();
            ASSERT_GE(grabbed.width(), at.x() + view->width());
            ASSERT_GE(grabbed.height(), at.y() + view->height());
            const auto source = [&](int x, int y) {
                return shown.pixel((x - target.x()) / scale, (y - target.y()) / scale) | 0xFF000000u;
            };
            int wrong = 0, border_lit = 0;
            for (int y = 0; y < view->height(); ++y)
                for (int x = 0; x < view->width(); ++x) {
                    const QRgb got = grabbed.pixel(at.x() + x, at.y() + y) | 0xFF000000u;
                    if (target.contains(x, y))
                        wrong += got != source(x, y);
                    else
                        border_lit += got != 0xFF000000u;
                }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(border_lit, 0);
            // The demo's picture is no flat fill, so a misplaced copy would show.
            QSet<QRgb> colours;
            for (int y = 0; y < shown.height(); y += 3)
                for (int x = 0; x < shown.width(); x += 3) colours.insert(shown.pixel(x, y));
            EXPECT_GT(colours.size(), 3);

            // Paused: the band's edge columns (no text there) are the
            // picture darkened to 95/255 (black at 160/255 over it) across
            // the middle; away from the middle the picture is untouched.
            view->set_paused(true);
            const QImage paused = grab();
            const auto darkened = [](QRgb got, QRgb want) {
                const auto near = [](int v, int w) { return std::abs(v - w * 95 / 255) <= 2; };
                return near(qRed(got), qRed(want)) && near(qGreen(got), qGreen(want)) && near(qBlue(got), qBlue(want));
            };
            int odd = 0, middle = 0, middle_dark = 0, away_changed = 0;
            for (int y = target.top(); y <= target.bottom(); ++y)
                for (const int x : {target.left(), target.right()}) {
                    const QRgb got = paused.pixel(at.x() + x, at.y() + y) | 0xFF000000u;
                    const QRgb want = source(x, y);
                    const bool dark = darkened(got, want);
                    const int from_middle = std::abs(y - target.center().y());
                    if (from_middle <= 10) {
                        ++middle;
                        middle_dark += dark;
                    } else if (from_middle > target.height() / 4) {
                        away_changed += got != want;
                    }
                    odd += got != want && !dark;
                }
            EXPECT_EQ(odd, 0);
            EXPECT_EQ(middle_dark, middle);
            EXPECT_EQ(away_changed, 0);
            window.emulation().resume();
            window.close_app();
        }
}

// A new frame repaints the picture's rectangle and nothing around it; the
// device screen is made only while the device layout is shown.
TEST_F(AppPicture, ANewFrameRepaintsOnlyThePictureAndMakesOnlyWhatIsShown) {
    MainWindow window;
    window.show();
    ASSERT_TRUE(window.start_game(VOLARION_DEMO_CART));
    const QSize extra = window.size() - window.view()->size();
    window.resize(QSize(800, 600) + extra);
    for (const bool device : {false, true}) {
        SCOPED_TRACE(device ? "device layout" : "console layout");
        window.set_device_layout(device);
        ASSERT_TRUE(wait_frames(window, 5));
        const uint64_t before = window.view()->repaints();
        ASSERT_TRUE(wait_until([&] { return window.view()->repaints() > before + 2; }));
        EXPECT_EQ(window.view()->last_painted(), QRegion(window.view()->target_rect()));
        ASSERT_TRUE(wait_frames(window, 2));
        const volarion::shell::Picture* taken = window.emulation().take_picture();
        ASSERT_NE(taken, nullptr);
        const volarion::shell::Picture& p = *taken;
        EXPECT_EQ(p.has_device, device);
    }
    window.close_app();
}

// The automatic choice leaves drivers that render on the CPU to the
// software path: names as those drivers give them, and graphics cards'.
TEST(AppRenderer, DriversThatRenderOnTheCpuAreToldApart) {
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI swrast", true},
        {"Google SwiftShader", true},
        {"GDI Generic", true},
        {"Microsoft Basic Render Driver", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"virgl", false},
    };
    for (const auto& c : cases) EXPECT_EQ(volarion::shell::renderer_is_software(c.renderer), c.software) << c.renderer;
}

// The device layout shows the LCD's look over the whole device screen and
// the LCD icons the game lights: app_rotate lights "held upright" (port
// 0x15 bit 1) and "held level" (bit 2) in turn.
TEST_F(AppPicture, TheDeviceLayoutHasTheLooksAndTheIcons) {
    namespace host = volarion::host;
    const std::string dir = volarion::test::temp_dir("app-device");
    const std::string rom = dir + "/app_rotate.ws";
    std::filesystem::copy_file(volarion::test::test_rom("app_rotate"), rom,
                               std::filesystem::copy_options::overwrite_existing);
    MainWindow window;
    window.show();
    ASSERT_TRUE(window.start_game(QString::fromStdString(rom)));
    window.set_rotation(Rotation::level);
    window.set_device_layout(true);
    window.set_lcd({host::LcdBlend::off, false, host::MonoShades::amber});
    std::set<int> lit_seen;
    // Until both orientation icons have been seen (the game switches every
    // 20 frames; the thread is stopped at 13-frame steps).
    for (int round = 0; round < 12 && lit_seen.size() < 2; ++round) {
        ASSERT_TRUE(wait_frames(window, 13));
        window.emulation().pause();
        const volarion::shell::Picture* taken = window.emulation().take_picture();
        ASSERT_NE(taken, nullptr);
        const volarion::shell::Picture& p = *taken;
        ASSERT_TRUE(p.has_device);
        // The machine's own picture of the same frame, as it drew it.
        ASSERT_EQ(p.frame, window.emulation().machine().frames_completed());
        const volarion::FrameView drawn = window.emulation().machine().frame();
        const uint8_t segments = window.emulation().machine().ports()[0x15];
        const uint32_t dark = host::tint_colour(host::MonoShades::amber, 0);
        // The picture, level at its place, each pixel in the amber tint.
        const volarion::DeviceOrigin at = volarion::device_picture_origin(volarion::Orientation::level);
        int wrong = 0;
        for (int y = 0; y < 144; ++y)
            for (int x = 0; x < 224; ++x) {
                const uint16_t raw = drawn.pixels[y * drawn.stride + x];
                wrong += p.device[(at.y + y) * volarion::kDeviceWidth + at.x + x] != host::tint_colour(host::MonoShades::amber, raw >> 12);
            }
        EXPECT_EQ(wrong, 0);
        // Each icon's cell is lit as its bit says.
        for (int icon = 0; icon < volarion::kIconCount; ++icon) {
            int lit = 0;
            for (int y = volarion::kIconsY; y < volarion::kIconsY + volarion::kIconHeight; ++y)
                for (int x = 0; x < volarion::kIconWidth; ++x)
                    lit += p.device[y * volarion::kDeviceWidth + volarion::kIconsX +
                                    icon * (volarion::kIconWidth + volarion::kIconGap) + x] != dark;
            EXPECT_EQ(lit > 0, (segments >> icon & 1) != 0) << "icon " << icon << ", port 0x15 " << int(segments);
            if (lit > 0) lit_seen.insert(icon);
        }
        window.emulation().resume();
    }
    EXPECT_EQ(lit_seen, (std::set<int>{1, 2}));
    window.close_app();
}
