// The desktop app: one window showing the game, the console running on the
// app's emulation thread, sound and gamepads through SDL2.
#include <sys/stat.h>
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <SDL.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "host/options.h"
#include "shell/app_log.h"
#include "shell/gamepad.h"
#include "shell/host_audio.h"
#include "shell/main_window.h"
#include "shell/settings_file.h"

using namespace volarion;

namespace {

constexpr const char* kUsage =
    "usage: volarion [GAME | demo] [--fullscreen] [--state N] [--patch FILE] [--no-sound]\n"
    "                [--rotation auto|level|upright]\n"
    "\n"
    "Plays a WonderSwan or WonderSwan Color cartridge image (.ws, .wsc), or one inside an\n"
    "archive (.zip, .7z, .gz, ...), in a window.\n"
    "  demo            play the demo cartridge built into the app\n"
    "  --fullscreen    start in full screen\n"
    "  --state N       load the game's save state in slot N (1-10) once it runs\n"
    "  --patch FILE    apply the IPS, UPS or BPS patch FILE in memory; the save then takes\n"
    "                  the patch's name (a patch named after the cartridge is applied anyway)\n"
    "  --no-sound      the sound switch off for this run\n"
    "  --rotation R    auto, level or upright (kept as the setting)\n"
    "  -h, --help      print this text and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "A wrong command line exits with status 2. When the app is already running and only a\n"
    "game is given, the game is handed to it and this start ends.\n";

// What the command line asked for.
struct Launch {
    QString game;
    bool fullscreen = false;
    int state = 0;  // 0: none
    QString patch;
    bool no_sound = false;
    const char* rotation = nullptr;  // a value of the rotation option
    bool extras() const { return fullscreen || state || !patch.isEmpty() || no_sound || rotation; }
};

// Parses argv; false with the message in error. help/version end at once.
bool parse_launch(int argc, char** argv, Launch& launch, std::string& error, bool& help, bool& version) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc || (argv[i + 1][0] == '-' && argv[i + 1][1] == '-')) {
                error = arg + " needs " + what;
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--fullscreen") {
            launch.fullscreen = true;
        } else if (arg == "--no-sound") {
            launch.no_sound = true;
        } else if (arg == "--state") {
            const char* v = value("a slot number, 1-10");
            if (!v) return false;
            char* end = nullptr;
            const long n = std::strtol(v, &end, 10);
            if (*v == '\0' || *end != '\0' || n < 1 || n > 10) {
                error = "--state needs a slot number from 1 to 10, not '" + std::string(v) + "'";
                return false;
            }
            launch.state = static_cast<int>(n);
        } else if (arg == "--patch") {
            const char* v = value("a patch file");
            if (!v) return false;
            launch.patch = QFileInfo(QString::fromLocal8Bit(v)).absoluteFilePath();
        } else if (arg == "--rotation") {
            const char* v = value("auto, level or upright");
            if (!v) return false;
            const host::OptionDef* option = host::find_option("rotation");
            launch.rotation = option ? host::listed_value(*option, v) : nullptr;
            if (!launch.rotation) {
                error = "--rotation must be auto, level or upright, not '" + std::string(v) + "'";
                return false;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else if (launch.game.isEmpty()) {
            launch.game = QString::fromLocal8Bit(argv[i]);
        } else {
            error = "one game at a time";
            return false;
        }
    }
    if (launch.game.isEmpty() && (launch.state || !launch.patch.isEmpty())) {
        error = std::string(launch.state ? "--state" : "--patch") + " needs a game";
        return false;
    }
    if (launch.game == "demo" && !launch.patch.isEmpty()) {
        error = "the demo takes no patch";
        return false;
    }
    return true;
}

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
    Launch launch;
    std::string launch_error;
    bool help = false, version = false;
    if (!parse_launch(argc, argv, launch, launch_error, help, version)) {
        std::fprintf(stderr, "volarion: %s\n%s", launch_error.c_str(), kUsage);
        return 2;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (version) {
        std::printf("volarion %s\n", shell::kVersion);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName("Volarion");
    QApplication::setApplicationName("Volarion");
    // A settings file that is no regular file (a FIFO, a device, a folder
    // or a link to one) is refused, never opened, and the settings of this
    // run live in a private folder that is not kept. Through a link to a
    // regular file QSettings writes the link's target, the link kept.
    QTemporaryDir private_settings;
    {
        QString why;
        if (!shell::settings_file_usable(QSettings().fileName(), why)) {
            std::fprintf(stderr, "volarion: %s; the settings are neither read nor written in this run\n",
                         why.toLocal8Bit().constData());
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, private_settings.path());
        }
    }
    QString cartridge = launch.game;
    const bool demo = cartridge == "demo";
    if (!cartridge.isEmpty() && !demo) cartridge = QFileInfo(cartridge).absoluteFilePath();
    // A start with more than a game to open runs on its own.
    if (!launch.extras() && forward_to_running_instance(cartridge)) return 0;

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
        window.close_app(true);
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

    if (launch.rotation) {
        host::Settings settings;
        std::string ignored;
        host::set_option(settings, *host::find_option("rotation"), launch.rotation, ignored);
        window.set_rotation(settings.rotation);
    }
    if (launch.no_sound) window.set_sound_off_for_run();
    window.show();
    if (launch.fullscreen) window.set_full_screen(true);
    // "volarion demo" plays the built-in demo cartridge from memory.
    if (!cartridge.isEmpty() && window.start_game(demo ? shell::kDemoCartridge : cartridge, launch.patch) &&
        launch.state)
        window.load_state(launch.state);
    // A signal that arrived while a box was open at start has already ended
    // every event loop: exec() then returns at once.
    const int status = app.exec();
    shell::close_gamepads();
    shell::close_audio();
    return status;
}
