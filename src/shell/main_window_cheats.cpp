// The window's cheats: each game's list in a file of its own (by the
// cartridge's CRC-32, in the per-user data folder beside the states), put
// into the machine when the game starts and whenever the list changes, and
// the cheat window's view of the game's memory.
#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <filesystem>

#include "shell/app_log.h"
#include "shell/cheat_window.h"
#include "shell/main_window.h"
#include "shell/save_states.h"
#include "volarion/files.h"

namespace volarion::shell {

namespace {

std::string cheat_file(uint32_t crc) {
    const QString folder = SaveStates::default_root() + "/cheats";
    const QString name = QString("%1").arg(crc, 8, 16, QChar('0')).toUpper() + ".cht";
    return QFile::encodeName(folder + "/" + name).toStdString();
}

}  // namespace

CheatWindow* MainWindow::cheat_window() {
    if (!cheat_window_) {
        cheat_window_ = new CheatWindow(this);
        cheat_window_->on_list_changed = [this](const std::vector<host::CheatEntry>& list) { set_cheat_list(list); };
        cheat_window_->read_memory = [this](std::vector<uint8_t>& ram, std::vector<uint8_t>& save) {
            return read_game_memory(ram, save);
        };
        cheat_window_->show_game(cheats_, emu_.running());
    }
    return cheat_window_;
}

void MainWindow::open_cheats() {
    CheatWindow* w = cheat_window();
    w->show();
    w->raise();
    w->activateWindow();
}

void MainWindow::load_cheats(Machine& machine) {
    cheats_.clear();
    const std::string path = cheat_file(machine.cartridge().rom_crc32);
    std::vector<uint8_t> bytes;
    std::string why;
    bool missing = false;
    QString said;
    if (std::FILE* f = open_regular_file(path, why, missing)) {
        std::fclose(f);
        std::string error;
        if (!read_regular_file(path, bytes, error)) {
            said = QString::fromStdString(path + ": " + error + "; the game starts without its cheats");
        } else if (!host::read_cheat_list(std::string(bytes.begin(), bytes.end()), cheats_, error)) {
            // Kept aside whole, so that nothing of it is lost; the list
            // starts empty.
            const std::string kept = path + ".bak";
            std::error_code ec;
            std::filesystem::rename(path, kept, ec);
            said = QString::fromStdString(path + ": " + error + (ec ? "; left as it is" : "; kept as " + kept) +
                                          ", the game starts without its cheats");
        }
    } else if (!missing) {
        said = QString::fromStdString(path + ": " + why + "; the game starts without its cheats");
    }
    if (!said.isEmpty()) {
        log_line("cheats: " + said);
        // After the start, whose own status line would replace it.
        QMetaObject::invokeMethod(this, [this, said] { statusBar()->showMessage(said, 8000); }, Qt::QueuedConnection);
    }
    machine.set_cheats(host::enabled_cheats(cheats_));
    if (cheat_window_) cheat_window_->show_game(cheats_, true);
}

void MainWindow::set_cheat_list(const std::vector<host::CheatEntry>& list) {
    if (!emu_.running()) return;
    cheats_ = list;
    // Between two frames: the machine is the window's while the thread is parked.
    emu_.pause();
    emu_.machine().set_cheats(host::enabled_cheats(cheats_));
    const uint32_t crc = emu_.machine().cartridge().rom_crc32;
    apply_pause();
    const std::string path = cheat_file(crc);
    std::string error;
    std::error_code ec;
    bool ok = true;
    if (cheats_.empty() && !std::filesystem::exists(path, ec)) return;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FileReplacement file;
    const std::string text = "# Volarion cheats: on|off, a tab, the code, a tab, the name\n" + host::write_cheat_list(cheats_);
    ok = file.open(path, error, true) && file.write(text.data(), text.size(), error) && file.commit(error);
    if (!ok) warn("Cheats: " + QString::fromStdString(error) + " (the cheats are in effect for this run)");
}

bool MainWindow::read_game_memory(std::vector<uint8_t>& ram, std::vector<uint8_t>& save) {
    if (!emu_.running()) return false;
    emu_.pause();
    const auto r = emu_.machine().internal_ram();
    ram.assign(r.begin(), r.end());
    // Save RAM only: the CPU sees no EEPROM, so a cheat could not hold a byte there.
    save.clear();
    if (!emu_.machine().cartridge().save_is_eeprom) {
        const auto s = emu_.machine().save_memory();
        save.assign(s.begin(), s.end());
    }
    apply_pause();
    return true;
}

}  // namespace volarion::shell
