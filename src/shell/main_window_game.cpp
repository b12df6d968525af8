// The window's settings a game may have of its own: read from the game's
// file when it starts, put over the global ones, edited in System >
// Settings and written back to the game's file.
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>

#include "shell/app_log.h"
#include "shell/cheat_window.h"
#include "shell/main_window.h"
#include "shell/settings_dialog.h"

namespace volarion::shell {

GameProfile MainWindow::global_profile() const {
    GameProfile p;
    p.rotation = Rotation::automatic;  // the app keeps no rotation for every game
    p.lcd = lcd_;
    p.maps = key_maps_;
    p.turbo_a = turbo_a_;
    p.turbo_b = turbo_b_;
    p.turbo_other = turbo_other_;
    p.audio_latency_ms = audio_latency_;
    p.model = options_.model;
    return p;
}

Options MainWindow::machine_options() const {
    Options o = options_;
    o.model = in_effect_.model;
    return o;
}

void MainWindow::set_console_model(ModelChoice model) {
    // A game with a console of its own changes its own choice, as View >
    // LCD does for its look; otherwise the choice is every game's.
    const host::GameSettingGroup* group = host::find_game_setting_group("model");
    if (emu_.running() && group && game_settings_.overrides(*group)) {
        host::Settings s;
        s.machine.model = model;
        std::string error;
        if (!game_settings_.set("model", host::find_option("model")->get(s), error))
            warn("This game's settings: " + QString::fromStdString(error));
        save_game_settings();
        apply_profile();
        update_menu_states();
        return;
    }
    Options o = options_;
    o.model = model;
    set_options(o);
}

void MainWindow::apply_profile() {
    const GameProfile global = global_profile();
    in_effect_ = profile_from_values(game_settings_.in_effect(profile_values(global)), global);
    emu_.set_lcd(in_effect_.lcd);
    emu_.set_turbo_rates(in_effect_.turbo_a, in_effect_.turbo_b, in_effect_.turbo_other);
    emu_.set_audio_latency(in_effect_.audio_latency_ms);
    emu_.set_options(machine_options());
    update_buttons();
}

void MainWindow::load_game_settings(const Machine& machine) {
    const CartridgeInfo& cart = machine.cartridge();
    const std::string said = host::load_game_settings(QFile::encodeName(game_settings_folder()).toStdString(),
                                                      cart.rom_crc32, cart.name, game_settings_);
    if (!said.empty()) {
        // Said once, in the log and the status bar; the game starts with
        // what could be read (the rest is the global settings).
        log_line("game settings: " + QString::fromStdString(said));
        // After the start, whose own status line would replace it.
        const QString text = QString::fromStdString(said);
        QMetaObject::invokeMethod(this, [this, text] { statusBar()->showMessage(text, 8000); }, Qt::QueuedConnection);
    }
    apply_profile();
}

void MainWindow::clear_game_settings() {
    game_settings_ = host::GameSettings{};
    cheats_.clear();
    if (cheat_window_) cheat_window_->show_game(cheats_, false);
    apply_profile();
}

bool MainWindow::save_game_settings() {
    if (!emu_.running()) return true;
    std::string error;
    if (host::save_game_settings(QFile::encodeName(game_settings_folder()).toStdString(), game_settings_, error))
        return true;
    warn("This game's settings: " + QString::fromStdString(error));
    return false;
}

void MainWindow::open_settings() {
    const bool game = emu_.running();
    SettingsDialog dialog(this, profile_values(global_profile()), game ? &game_settings_ : nullptr,
                          QFileInfo(rom_path_).fileName());
    if (dialog.exec() != QDialog::Accepted || closing_) return;
    apply_settings(dialog.global_values(), dialog.game());
}

bool MainWindow::apply_settings(const host::SettingValues& global, const host::GameSettings& game) {
    const GameProfile g = profile_from_values(global, global_profile());
    lcd_ = g.lcd;
    key_maps_ = g.maps;
    turbo_a_ = g.turbo_a;
    turbo_b_ = g.turbo_b;
    turbo_other_ = g.turbo_other;
    audio_latency_ = g.audio_latency_ms;
    options_.model = g.model;
    save_settings();
    bool ok = true;
    if (emu_.running()) {
        const Rotation before = in_effect_.rotation;
        game_settings_.values = game.values;
        ok = save_game_settings();
        apply_profile();
        // A rotation of the game's own (or its reset) shows at once.
        if (in_effect_.rotation != before) set_rotation(in_effect_.rotation);
    } else {
        apply_profile();
    }
    update_menu_states();
    return ok;
}

}  // namespace volarion::shell
