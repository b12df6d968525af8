#include "shell/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>

#include "core/cartridge.h"
#include "core/emulation.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "shell/buttons.h"
#include "shell/dialogs.h"
#include "shell/gamepad.h"
#include "shell/screen_view.h"
#include "shell/title.h"
#include "sound/sound.h"
#include "video/display.h"

namespace volarion::shell {

namespace {

MainWindow::WarningSink warning_sink = nullptr;

// Host keys that stand for the device buttons, in DeviceButton order.
struct HostKey {
    int key;
    DeviceButton button;
};
constexpr HostKey kHostKeys[] = {
    {Qt::Key_Left, DeviceButton::left}, {Qt::Key_Right, DeviceButton::right}, {Qt::Key_Up, DeviceButton::up},
    {Qt::Key_Down, DeviceButton::down}, {Qt::Key_X, DeviceButton::a},         {Qt::Key_Z, DeviceButton::b},
    {Qt::Key_C, DeviceButton::c},       {Qt::Key_Return, DeviceButton::start}, {Qt::Key_Enter, DeviceButton::start},
};

constexpr int kCpuChoices[] = {16, 32, 256, 512};

}  // namespace

void MainWindow::set_warning_sink(WarningSink sink) { warning_sink = sink; }

MainWindow::MainWindow() : view_(new ScreenView(this)) {
    setWindowTitle("Volarion");
    setWindowIcon(app_icon());
    setCentralWidget(view_);
    setFocusPolicy(Qt::StrongFocus);
    view_->on_click = [this] { pause_game(); };
    build_menus();
    frame_timer_.setInterval(8);
    connect(&frame_timer_, &QTimer::timeout, this, [this] {
        bool quit = false;
        pad_buttons_ = poll_gamepads(quit);
        if (quit) {
            close_app();
            return;
        }
        update_keys();
        if (game_exists_ && owns_display_) view_->refresh_from_device();
    });
    frame_timer_.start();
}

MainWindow::~MainWindow() {
    if (game_exists_) end_run(true);
}

void MainWindow::build_menus() {
    QMenu* file = menuBar()->addMenu("File");
    load_ = file->addAction("Load ROM", this, [this] { load_rom(); });
    resume_ = file->addAction("Resume", this, [this] { resume_game(); });
    reset_ = file->addAction("Reset", this, [this] { reset_game(); });
    file->addSeparator();
    QAction* close = file->addAction("&Close", this, [this] { close_app(); });
    close->setShortcut(QKeySequence("Ctrl+Q"));

    QMenu* system = menuBar()->addMenu("System");
    QMenu* cpu = system->addMenu("CPU ");
    for (int cycles : kCpuChoices) {
        QAction* a = cpu->addAction(QString::number(cycles), this,
                                    [cycles] { core::cycles_per_slice.store(cycles, std::memory_order_relaxed); });
        a->setCheckable(true);
        cpu_.push_back(a);
    }
    system->addAction("Video", this, [this] { VideoSetupDialog(this).exec(); });
    system->addAction("Sound", this, [this] { SoundSetupDialog(this, game_exists_).exec(); });
    QAction* about = menuBar()->addAction("About", this, [this] { AboutDialog(this).exec(); });
    about->setShortcut(QKeySequence("Ctrl+A"));
    addAction(about);
    addAction(close);

    for (QMenu* m : {file, system, cpu}) connect(m, &QMenu::aboutToShow, this, [this] { update_menu_states(); });
    update_menu_states();
}

void MainWindow::update_menu_states() {
    resume_->setEnabled(game_exists_);
    reset_->setEnabled(game_exists_);
    load_->setEnabled(!game_exists_);
    const int cycles = core::cycles_per_slice.load(std::memory_order_relaxed);
    for (size_t i = 0; i < cpu_.size(); ++i) cpu_[i]->setChecked(kCpuChoices[i] == cycles);
}

void MainWindow::warn(const QString& text) {
    if (warning_sink) {
        warning_sink(text);
        return;
    }
    QMessageBox::warning(this, "Error", text);
}

void MainWindow::update_title() {
    if (!game_exists_)
        setWindowTitle("Volarion");
    else
        setWindowTitle(QString("Volarion - %1%2").arg(QFileInfo(rom_path_).fileName(), owns_display_ ? "" : " (paused)"));
}

void MainWindow::load_rom() {
    if (game_exists_) end_run(false);
    const QString path = QFileDialog::getOpenFileName(nullptr, "Load ROM", QString(), "WS,WSC files (*.ws *.wsc)");
    if (path.isEmpty()) {
        warn("File open error");
        return;
    }
    start_game(path);
}

bool MainWindow::start_game(const QString& path) {
    if (game_exists_) end_run(true);
    rom_path_ = path;
    owns_display_ = true;
    open_display_and_keys();
    return run_current();
}

bool MainWindow::open_display_and_keys() {
    video::close_display();
    if (const char* error = video::open_display()) {
        warn(error);
        return false;
    }
    return true;
}

bool MainWindow::run_current() {
    std::string error;
    if (!core::emulation_start(QFile::encodeName(rom_path_).toStdString(), error)) {
        // The thread opened the sound before the load failed; nothing runs.
        sound::sound_close();
        video::close_display();
        owns_display_ = false;
        game_exists_ = false;
        view_->show_title();
        warn(QString("%1: %2").arg(rom_path_, QString::fromStdString(error)));
        update_title();
        update_menu_states();
        return false;
    }
    game_exists_ = true;
    // Said once per cartridge, not again at each Reset.
    if (rom_path_ != warned_path_) {
        warned_path_ = rom_path_;
        for (const std::string& note : core::emulation_load_warnings())
            warn(QString("%1: %2").arg(rom_path_, QString::fromStdString(note)));
    }
    core::emulation_set_paced(true);
    update_title();
    update_menu_states();
    return true;
}

void MainWindow::end_run(bool write_save) {
    core::emulation_stop();
    sound::sound_close();
    if (write_save) {
        const core::SaveResult saved = core::save_cartridge_memory();
        if (!saved.ok) warn(QString::fromStdString(saved.error));
        if (!saved.note.empty()) warn(QString::fromStdString(saved.note));
    }
    game_exists_ = false;
    owns_display_ = false;
    update_menu_states();
}

void MainWindow::pause_game() {
    if (!owns_display_) return;
    owns_display_ = false;
    core::emulation_pause();
    view_->refresh_from_device();
    video::close_display();
    sound::sound_pause(1);
    update_title();
}

void MainWindow::resume_game() {
    if (!game_exists_ || owns_display_) return;
    owns_display_ = true;
    open_display_and_keys();
    sound::sound_pause(0);
    core::emulation_resume();
    update_title();
}

void MainWindow::reset_game() {
    if (!game_exists_) return;
    end_run(true);
    owns_display_ = true;
    open_display_and_keys();
    run_current();
}

void MainWindow::close_app() {
    if (closing_) return;
    closing_ = true;
    // Unlike a bare quit, every way out writes the save memory first.
    if (game_exists_) end_run(true);
    sound::sound_close();
    video::close_display();
    close();
    QApplication::quit();
}

QImage MainWindow::device_image() const { return view_->picture(); }

void MainWindow::update_keys() {
    const uint32_t held = keyboard_buttons_ | pad_buttons_;
    core::key_state.store(key_state_for(held, core::vertical_game != 0), std::memory_order_relaxed);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    for (const HostKey& k : kHostKeys) {
        if (event->key() == k.key) {
            if (!event->isAutoRepeat()) keyboard_buttons_ |= 1u << static_cast<int>(k.button);
            update_keys();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    for (const HostKey& k : kHostKeys) {
        if (event->key() == k.key) {
            if (!event->isAutoRepeat()) keyboard_buttons_ &= ~(1u << static_cast<int>(k.button));
            update_keys();
            return;
        }
    }
    QMainWindow::keyReleaseEvent(event);
}


void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) {
            video::device_resume();
        } else {
            video::device_suspend();
            // Keys released while another window had the focus never arrive.
            keyboard_buttons_ = 0;
            update_keys();
        }
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        closing_ = true;
        if (game_exists_) end_run(true);
        sound::sound_close();
        video::close_display();
    }
    event->accept();
}

}  // namespace volarion::shell
