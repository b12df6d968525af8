// System > Settings: the settings a game may have of its own (rotation,
// LCD look, keys and gamepad buttons, turbo rates, sound latency) on two
// pages, "All games" (the global values) and "This game" (the running
// game's: each row says whether the value is the game's own or the global
// one, and "Reset to global" gives the game the global value back). A
// change on the game's page makes the row the game's own. Taken on OK;
// Cancel leaves everything as it was.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "host/game_settings.h"
#include "shell/key_map.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace volarion::shell {

class SettingsDialog : public QDialog {
public:
    // global: every key's global value; game: the running game's own
    // values, null when no game runs (the game's page is then disabled).
    SettingsDialog(QWidget* parent, const host::SettingValues& global, const host::GameSettings* game,
                   const QString& game_title);

    const host::SettingValues& global_values() const { return global_; }
    const host::GameSettings& game() const { return game_; }

    // The controls, for tests: the box of an option key on a page, a
    // group's "Reset to global" and what its row says of the value.
    QComboBox* box(bool for_game, const std::string& key) const;
    QPushButton* reset_button(const std::string& group) const;
    QString scope_text(const std::string& group) const;
    QTabWidget* pages() const { return pages_; }
    // What the "Keys..." button's Input dialog gives on OK.
    void set_button_map(bool for_game, const KeyMaps& maps);

private:
    struct Row {
        const host::GameSettingGroup* group;
        bool for_game;
        std::vector<std::pair<std::string, QComboBox*>> boxes;
        QLabel* scope = nullptr;
        QPushButton* reset = nullptr;
    };
    QWidget* make_page(bool for_game);
    void edited(const Row& row);
    void show_values();
    KeyMaps maps_of(bool for_game) const;

    std::vector<Row> rows_;
    host::SettingValues global_;
    host::GameSettings game_;
    bool has_game_;
    bool showing_ = false;  // boxes being filled: their changes are no edits
    QTabWidget* pages_ = nullptr;
};

}  // namespace volarion::shell
