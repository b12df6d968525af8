// The desktop app: one window showing the game, the console running on the
// app's emulation thread, sound and gamepads through SDL2.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <SDL.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "shell/app_log.h"
#include "shell/gamepad.h"
#include "shell/host_audio.h"
#include "shell/main_window.h"

using namespace volarion;

namespace {

constexpr const char* kUsage =
    "usage: volarion [CARTRIDGE | demo]\n"
    "\n"
    "Plays a WonderSwan or WonderSwan Color cartridge image (.ws, .wsc) in a window.\n"
    "  demo        play the demo cartridge built into the app\n"
    "  -h, --help  print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "When the app is already running, the cartridge is handed to it and this start ends.\n";

// A second start hands its cartridge to the first one and ends.
QString instance_name() {
    const QByteArray own = qgetenv("VOLARION_INSTANCE");
    if (!own.isEmpty()) return QString::fromLocal8Bit(own);
    return "Volarion-" + QString::fromLocal8Bit(qgetenv("USER"));
}

bool forward_to_running_instance(const QString& cartridge) {
    QLocalSocket socket;
    socket.connectToServer(instance_name());
    if (!socket.waitForConnected(200)) return false;
    socket.write(cartridge.isEmpty() ? QByteArray("raise\n") : "open " + cartridge.toUtf8() + "\n");
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

// SIGTERM, SIGINT and SIGHUP reach the window thread through a pipe, so that they
// close the app the way Close does (writing the save file) whatever
// dialog is open at the time.
int signal_pipe[2] = {-1, -1};

void on_signal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
    // The window owns these signals, not SDL.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("volarion %s\n", shell::kVersion);
            return 0;
        }
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "volarion: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (argc > 2) {
        std::fprintf(stderr, "volarion: one cartridge at a time\n%s", kUsage);
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName("Volarion");
    QApplication::setApplicationName("Volarion");
    QString cartridge;
    if (argc > 1) cartridge = QString::fromLocal8Bit(argv[1]);
    const bool demo = cartridge == "demo";
    if (!cartridge.isEmpty() && !demo) cartridge = QFileInfo(cartridge).absoluteFilePath();
    if (forward_to_running_instance(cartridge)) return 0;

    shell::set_log_path(shell::default_log_path());
    shell::log_line(QString("Volarion %1 started, Qt %2, %3").arg(shell::kVersion, qVersion(), QApplication::platformName()));

    if (::pipe(signal_pipe) == 0) {
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
    }

    shell::MainWindow window;
    QSocketNotifier notifier(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &window, [&] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(signal_pipe[0], &c, 1);
        shell::log_line("signal received: closing");
        window.close_app();
    });

    QLocalServer server;
    QLocalServer::removeServer(instance_name());
    server.listen(instance_name());
    QObject::connect(&server, &QLocalServer::newConnection, &window, [&] {
        while (QLocalSocket* s = server.nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QLocalSocket::readyRead, &window, [s, &window] {
                while (s->canReadLine()) {
                    const QString line = QString::fromUtf8(s->readLine()).trimmed();
                    window.showNormal();
                    window.raise();
                    window.activateWindow();
                    if (line.startsWith("open ")) {
                        const QString path = line.mid(5);
                        // Loaded from the event loop, not inside the socket's signal.
                        QTimer::singleShot(0, &window, [&window, path] { window.start_game(path); });
                    }
                }
            });
        }
    });

    std::string error;
    if (shell::open_audio(error)) {
        shell::log_line("sound: " + QString::fromStdString(shell::audio_device_description()));
    } else {
        std::fprintf(stderr, "volarion: no sound: %s\n", error.c_str());
        window.set_sound_unavailable(QString::fromStdString(error));
    }
    shell::open_gamepads();

    window.show();
    // "volarion demo" plays the built-in demo cartridge from memory.
    if (!cartridge.isEmpty()) window.start_game(demo ? shell::kDemoCartridge : cartridge);
    // A signal that arrived while a box was open at start has already ended
    // every event loop: exec() then returns at once.
    const int status = app.exec();
    shell::close_gamepads();
    shell::close_audio();
    return status;
}
