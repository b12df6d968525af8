// The desktop app: one window showing the handheld's screen, the console
// running on the emulation thread, sound through SDL2.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cstdio>
#include <filesystem>

#include "run/demo.h"

#include "shell/gamepad.h"
#include "shell/host_audio.h"
#include "shell/main_window.h"
#include "sound/sound.h"

using namespace volarion;

namespace {

// A second start of the app brings the first one's window forward and ends.
QString instance_name() { return "Volarion-" + QString::fromLocal8Bit(qgetenv("USER")); }

bool forward_to_running_instance() {
    QLocalSocket socket;
    socket.connectToServer(instance_name());
    if (!socket.waitForConnected(200)) return false;
    socket.write("raise");
    socket.waitForBytesWritten(200);
    return true;
}

// The log file holds its header line only.
void write_log() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(dir);
    QFile log(dir + "/ws.log");
    if (log.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) log.write("Volarion log file\n");
}

}  // namespace

int main(int argc, char** argv) {
    sound::sound_defaults();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Volarion");
    if (forward_to_running_instance()) return 0;

    shell::MainWindow window;
    QLocalServer server;
    QLocalServer::removeServer(instance_name());
    server.listen(instance_name());
    QObject::connect(&server, &QLocalServer::newConnection, &window, [&] {
        while (QLocalSocket* s = server.nextPendingConnection()) s->deleteLater();
        window.showNormal();
        window.raise();
        window.activateWindow();
    });

    write_log();
    std::string error;
    if (!shell::open_audio(error)) std::fprintf(stderr, "volarion: no sound: %s\n", error.c_str());
    shell::open_gamepads();

    window.resize(window.sizeHint());
    window.show();
    // "volarion demo" plays the built-in demo cartridge, kept in a temporary
    // file for the session (Reset loads it again).
    const QStringList args = QApplication::arguments();
    std::string demo_file;
    if (args.size() > 1 && args.at(1) == "demo") {
        demo_file = run::write_demo_cartridge(error);
        if (demo_file.empty())
            std::fprintf(stderr, "volarion: %s\n", error.c_str());
        else
            window.start_game(QString::fromStdString(demo_file));
    } else if (args.size() > 1) {
        window.start_game(args.at(1));
    }
    const int status = app.exec();
    if (!demo_file.empty()) {
        std::error_code ec;
        std::filesystem::remove(demo_file, ec);
    }
    shell::close_gamepads();
    shell::close_audio();
    return status;
}
