/*
 * Edits private copies of the global values and of one game's own values, through two pages of
 * rows built from the same table of setting groups. A changed box runs edited, which writes its
 * whole row into the matching copy; show_values then refills both pages, so the copies and not the
 * boxes hold the state. The caller reads the copies back through global_values() and game().
 */
#include "shell/settings_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "host/options.h"
#include "shell/dialogs.h"
#include "shell/game_profile.h"

namespace volarion::shell {

// Both pages are built even when game is null, with a default GameSettings in its place.
// show_values comes last because it fills only the rows make_page has added.
SettingsDialog::SettingsDialog(QWidget* parent, const host::SettingValues& global, const host::GameSettings* game,
                               const QString& game_title)
    : QDialog(parent), global_(global), game_(game ? *game : host::GameSettings{}), has_game_(game != nullptr) {
    setWindowTitle("Settings");
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    pages_->addTab(make_page(false), "&All games");
    const int game_page = pages_->addTab(make_page(true), has_game_ ? "&This game: " + game_title : "&This game");
    pages_->setTabEnabled(game_page, has_game_);
    if (has_game_) pages_->setCurrentIndex(game_page);
    layout->addWidget(pages_);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    show_values();
}

// Adds a grid row and a Row for each group. Row and the reset handler keep the group's address, so
// the table from game_setting_groups() must outlive the dialog.
QWidget* SettingsDialog::make_page(bool for_game) {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    int line = 0;
    if (for_game) {
        grid->addWidget(new QLabel("A change here is for this game only; the others keep the global value.", page),
                        line++, 0, 1, 4);
    }
    for (const host::GameSettingGroup& g : host::game_setting_groups()) {
        Row row{&g, for_game, {}, nullptr, nullptr};
        grid->addWidget(new QLabel(QString("<b>%1</b>").arg(g.label), page), line, 0);
        auto* editors = new QHBoxLayout;
        for (const char* name : g.options) {
            const host::OptionDef* o = host::find_option(name);
            if (!o) continue;
            auto* combo = new QComboBox(page);
            combo->setToolTip(o->description);
            // The item's data is the stored value, which edited and show_values go by; the text is
            // only for reading. In a group of several options the text also names the option, as
            // the row has a single caption.
            for (const host::OptionValue& v : o->values)
                combo->addItem(g.options.size() > 1 ? QString("%1: %2").arg(o->label, v.label) : QString(v.label),
                               QString(v.value));
            // The app keeps no rotation for every game (View > Rotation
            // turns the running one): only a game can have one of its own.
            if (!for_game && std::string_view(name) == "rotation") combo->setEnabled(false);
            editors->addWidget(combo);
            row.boxes.emplace_back(name, combo);
        }
        if (g.button_map) {
            auto* keys = new QPushButton("&Keys and buttons...", page);
            // Otherwise Enter could press this button instead of OK.
            keys->setAutoDefault(false);
            // The maps are read at the click, so the Input dialog starts from edits made here but
            // not yet confirmed.
            connect(keys, &QPushButton::clicked, this, [this, for_game] {
                InputDialog input(this, maps_of(for_game));
                if (input.exec() == QDialog::Accepted) set_button_map(for_game, input.maps());
            });
            editors->addWidget(keys);
        }
        editors->addStretch();
        grid->addLayout(editors, line, 1);
        if (for_game) {
            row.scope = new QLabel(page);
            grid->addWidget(row.scope, line, 2);
            row.reset = new QPushButton("Reset to global", page);
            row.reset->setAutoDefault(false);
            grid->addWidget(row.reset, line, 3);
            const host::GameSettingGroup* group = &g;
            connect(row.reset, &QPushButton::clicked, this, [this, group] {
                game_.reset(*group);
                show_values();
            });
        }
        rows_.push_back(row);
        // The handlers capture an index because a reference into rows_ would dangle once the
        // vector grows. Indices run on across the pages: with 5 groups, the game page's first row
        // is 5.
        const size_t index = rows_.size() - 1;
        for (const auto& [key, combo] : row.boxes)
            connect(combo, &QComboBox::currentIndexChanged, this, [this, index] {
                if (!showing_) edited(rows_[index]);
            });
        ++line;
    }
    grid->setRowStretch(line, 1);
    return page;
}

// Stores all boxes of the row, including one that shows its first entry only because its value was
// missing or unknown.
void SettingsDialog::edited(const Row& row) {
    std::string ignored;
    for (const auto& [key, combo] : row.boxes) {
        const std::string value = combo->currentData().toString().toStdString();
        if (row.for_game)
            game_.set(key, value, ignored);  // the whole group becomes the game's own
        else
            global_[key] = value;
    }
    show_values();
}

KeyMaps SettingsDialog::maps_of(bool for_game) const {
    const host::SettingValues values = for_game && has_game_ ? game_.in_effect(global_) : global_;
    return profile_from_values(values, GameProfile{}).maps;
}

// Only the button_map keys are copied, so nothing else that the otherwise default profile yields
// can overwrite a setting. The table must hold a group of that name, as the pointer is used
// directly.
void SettingsDialog::set_button_map(bool for_game, const KeyMaps& maps) {
    GameProfile p;
    p.maps = maps;
    const host::SettingValues values = profile_values(p);
    const host::GameSettingGroup* map = host::find_game_setting_group("button_map");
    std::string ignored;
    for (const std::string& key : host::keys_of_group(*map)) {
        const auto it = values.find(key);
        if (it == values.end()) continue;
        if (for_game)
            game_.set(key, it->second, ignored);
        else
            global_[key] = it->second;
    }
    show_values();
}

void SettingsDialog::show_values() {
    // setCurrentIndex emits currentIndexChanged; without this flag the refill would call edited
    // and turn global values into the game's own.
    showing_ = true;
    const host::SettingValues game_values = game_.in_effect(global_);
    for (const Row& row : rows_) {
        const host::SettingValues& values = row.for_game ? game_values : global_;
        for (const auto& [key, combo] : row.boxes) {
            const auto it = values.find(key);
            // A missing or unknown value gives -1, which the next line raises to 0: the first
            // entry is shown while the copy stays unchanged.
            const int at = it == values.end() ? -1 : combo->findData(QString::fromStdString(it->second));
            combo->setCurrentIndex(std::max(at, 0));
        }
        if (row.for_game) {
            const bool own = game_.overrides(*row.group);
            row.scope->setText(own ? "<b>this game's own</b>" : "global");
            row.reset->setEnabled(own);
        }
    }
    showing_ = false;
}

QComboBox* SettingsDialog::box(bool for_game, const std::string& key) const {
    for (const Row& row : rows_)
        if (row.for_game == for_game)
            for (const auto& [k, combo] : row.boxes)
                if (k == key) return combo;
    return nullptr;
}

QPushButton* SettingsDialog::reset_button(const std::string& group) const {
    for (const Row& row : rows_)
        if (row.for_game && group == row.group->name) return row.reset;
    return nullptr;
}

// Gives the label's text with its bold markup, or an empty string when no game row has that group.
QString SettingsDialog::scope_text(const std::string& group) const {
    for (const Row& row : rows_)
        if (row.for_game && group == row.group->name) return row.scope->text();
    return {};
}

}  // namespace volarion::shell
