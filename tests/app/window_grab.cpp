// Takes a real screenshot of an X window (by id, or the whole screen with
// 0) and says how big it is and how much of it is not black:
//   volarion-window-grab WINDOW_ID OUT.png
// prints "WIDTHxHEIGHT NONBLACK_PERCENT".
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: volarion-window-grab WINDOW_ID OUT.png\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const WId id = static_cast<WId>(QString(argv[1]).toULongLong(nullptr, 0));
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(id).toImage();
    if (image.isNull() || !image.save(argv[2], "PNG")) {
        std::fprintf(stderr, "volarion-window-grab: no picture of window %s\n", argv[1]);
        return 1;
    }
    long lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0) ++lit;
    std::printf("%dx%d %ld\n", image.width(), image.height(), lit * 100 / (long(image.width()) * image.height()));
    return 0;
}
