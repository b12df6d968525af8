// The window's recording of play: File > Record starts a video with sound
// (.mkv or .mp4) or an animated GIF or WebP of the running game into the
// videos folder, and stops it; the file is whole once the recording stops.
#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>
#include <QStatusBar>

#include "host/shortcuts.h"
#include "shell/app_log.h"
#include "shell/main_window.h"

namespace volarion::shell {

void MainWindow::build_record_menu(QMenu* file) {
    QMenu* menu = file->addMenu("&Record");
    const std::pair<const char*, const char*> kinds[] = {{"&Video with sound (.mkv, lossless)", "mkv"},
                                                         {"Video with sound (.m&p4)", "mp4"},
                                                         {"Animated &GIF", "gif"},
                                                         {"Animated &WebP", "webp"}};
    for (const auto& [text, extension_of_kind] : kinds) {
        const QString extension = extension_of_kind;
        QAction* a = menu->addAction(text, this, [this, extension] { toggle_recording(extension); });
        a->setCheckable(true);
        record_actions_.emplace_back(a, extension);
    }
    // The first kind is the toggle key's, and works in full screen too.
    if (const host::Shortcut* s = host::find_shortcut("record")) {
        QList<QKeySequence> keys;
        for (const std::string& k : s->keys)
            if (!k.empty()) keys.push_back(QKeySequence::fromString(QString::fromStdString(k), QKeySequence::PortableText));
        record_actions_.front().first->setShortcuts(keys);
        addAction(record_actions_.front().first);
    }
    connect(menu, &QMenu::aboutToShow, this, [this] { update_record_menu(); });
    // Said once, when a recording fails while frames are added (a full disk).
    emu_.recorder().on_failure = [this](const std::string&) {
        QMetaObject::invokeMethod(this, [this] { stop_recording(); }, Qt::QueuedConnection);
    };
    update_record_menu();
}

void MainWindow::update_record_menu() {
    const bool on = emu_.recorder().active();
    for (const auto& [action, extension] : record_actions_) {
        action->setEnabled(emu_.running() || (on && extension == recording_extension_));
        action->setChecked(on && extension == recording_extension_);
    }
}

void MainWindow::toggle_recording(const QString& extension) {
    const bool same = emu_.recorder().active() && extension == recording_extension_;
    if (emu_.recorder().active()) stop_recording();
    if (same || !emu_.running()) {
        update_record_menu();
        return;
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    QDir().mkpath(folder);
    const QString base = QFileInfo(rom_path_).completeBaseName();
    start_recording(QString("%1/%2-%3.%4").arg(folder, base, QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss"),
                                               extension));
}

bool MainWindow::start_recording(const QString& path) {
    if (!emu_.running()) return false;
    if (emu_.recorder().active()) stop_recording();
    std::string error;
    // Opened between two frames: the recorder is the window's while the thread is parked.
    emu_.pause();
    const bool ok = emu_.recorder().start(QFile::encodeName(path).toStdString(), in_effect_.lcd, error);
    apply_pause();
    if (!ok) {
        warn("Record: " + QString::fromStdString(error));
        update_record_menu();
        return false;
    }
    recording_extension_ = QFileInfo(path).suffix().toLower();
    log_line("recording to " + path);
    statusBar()->showMessage("Recording to " + path, 5000);
    update_record_menu();
    return true;
}

bool MainWindow::stop_recording() {
    FrameRecorder& r = emu_.recorder();
    if (!r.active()) return true;
    emu_.pause();
    const int64_t frames = r.frames();
    const QString path = QString::fromStdString(r.path());
    std::string error;
    const bool ok = r.finish(error);
    if (emu_.running()) apply_pause();
    update_record_menu();
    if (!ok) {
        warn("Record: " + QString::fromStdString(error));
        return false;
    }
    const QString text = QString("Recording written to %1 (%2 frames)").arg(path).arg(frames);
    log_line(text);
    statusBar()->showMessage(text, 8000);
    return true;
}

}  // namespace volarion::shell
