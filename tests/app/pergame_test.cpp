// The app's settings of one game (System > Settings): a game's own value
// over the global one, the menus changing what is in effect, "Reset to
// global", all kept across restarts of the app.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QSettings>
#include <filesystem>
#include <fstream>

#include "host/game_settings.h"
#include "shell/main_window.h"
#include "shell/save_states.h"
#include "shell/settings_dialog.h"
#include "support/runner.h"

using volarion::shell::MainWindow;
using volarion::shell::Rotation;
using volarion::shell::SettingsDialog;
namespace fs = std::filesystem;
namespace host = volarion::host;

namespace {

QStringList said;
void collect(const QString& text) { said.append(text); }

class PerGame : public ::testing::Test {
protected:
    void SetUp() override {
        said.clear();
        MainWindow::set_warning_sink(collect);
        QSettings().clear();
        QDir(volarion::shell::game_settings_folder()).removeRecursively();
        const std::string dir = volarion::test::temp_dir("pergame");
        for (const char* name : {"core_idle", "app_rotate"}) {
            const std::string to = dir + "/" + name + ".ws";
            fs::copy_file(volarion::test::test_rom(name), to);
            roms.push_back(QString::fromStdString(to));
        }
    }
    void TearDown() override { EXPECT_TRUE(said.isEmpty()) << said.join("; ").toStdString(); }

    // The settings dialog as the window opens it, changed by `change`, taken as OK takes it.
    template <typename Change>
    static void settings(MainWindow& w, Change change) {
        SettingsDialog d(&w, volarion::shell::profile_values(w.global_profile()), w.game_exists() ? &w.game_settings() : nullptr, "game");
        change(d);
        w.apply_settings(d.global_values(), d.game());
    }
    static void choose(SettingsDialog& d, bool for_game, const char* key, const char* value) {
        QComboBox* box = d.box(for_game, key);
        ASSERT_NE(box, nullptr) << key;
        const int at = box->findData(QString(value));
        ASSERT_GE(at, 0) << value;
        box->setCurrentIndex(at);
    }
    std::vector<QString> roms;  // the game with settings of its own, another one
};

}  // namespace

TEST_F(PerGame, AGamesOwnValueOverridesTheGlobalOneUntilResetAndIsKept) {
    const QString& game = roms[0];
    const QString& other = roms[1];
    const size_t a = 8;  // the A button in host::console_buttons()
    {
        MainWindow w;
        ASSERT_TRUE(w.start_game(game));
        // The game's own look, rotation and A key; a global turbo rate.
        settings(w, [&](SettingsDialog& d) {
            EXPECT_EQ(d.scope_text("lcd"), "global");
            EXPECT_FALSE(d.reset_button("lcd")->isEnabled());
            choose(d, true, "lcd_blend", "average");
            choose(d, true, "rotation", "upright");
            choose(d, false, "turbo_a", "15");
            auto maps = w.in_effect().maps;
            maps.level.key[a] = maps.upright.key[a] = Qt::Key_K;  // the game is shown upright
            d.set_button_map(true, maps);
            EXPECT_EQ(d.scope_text("lcd"), "<b>this game's own</b>");
            EXPECT_TRUE(d.reset_button("lcd")->isEnabled());
            EXPECT_EQ(d.scope_text("turbo"), "global");
            // The global page still shows the global look.
            EXPECT_EQ(d.box(false, "lcd_blend")->currentData().toString(), "off");
        });
        EXPECT_EQ(w.in_effect().lcd.blend, host::LcdBlend::average);
        EXPECT_EQ(w.lcd().blend, host::LcdBlend::off);
        EXPECT_EQ(w.rotation(), Rotation::upright);
        EXPECT_EQ(w.in_effect().maps.level.key[a], Qt::Key_K);
        EXPECT_EQ(w.in_effect().turbo_a, 15);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &press);
        EXPECT_EQ(w.console_buttons(), volarion::button::kA);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_K, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &release);

        // Another game has the global values, and View > LCD changes the
        // global look there; back on the first game its own look holds, and
        // the menu changes that one.
        ASSERT_TRUE(w.start_game(other));
        EXPECT_EQ(w.in_effect().lcd.blend, host::LcdBlend::off);
        EXPECT_EQ(w.rotation(), Rotation::automatic);
        EXPECT_EQ(w.in_effect().maps.level.key[a], Qt::Key_X);
        EXPECT_EQ(w.in_effect().turbo_a, 15);
        w.set_lcd({host::LcdBlend::decay, false, host::MonoShades::grey});
        ASSERT_TRUE(w.start_game(game));
        EXPECT_EQ(w.in_effect().lcd.blend, host::LcdBlend::average);
        w.set_lcd({host::LcdBlend::average, true, host::MonoShades::grey});
        EXPECT_EQ(w.lcd(), (host::LcdSettings{host::LcdBlend::decay, false, host::MonoShades::grey}));
        w.close_app();
    }
    {
        // Restarted: each game as it was left.
        MainWindow w;
        ASSERT_TRUE(w.start_game(game));
        EXPECT_EQ(w.in_effect().lcd, (host::LcdSettings{host::LcdBlend::average, true, host::MonoShades::grey}));
        EXPECT_EQ(w.rotation(), Rotation::upright);
        EXPECT_EQ(w.in_effect().maps.level.key[a], Qt::Key_K);
        const std::string path =
            host::game_settings_path(volarion::shell::game_settings_folder().toStdString(), w.emulation().machine().cartridge().rom_crc32);
        ASSERT_TRUE(fs::exists(path)) << path;
        // Reset to global, group by group: the look and the keys go, the
        // rotation stays the game's own.
        settings(w, [&](SettingsDialog& d) {
            d.reset_button("lcd")->click();
            d.reset_button("button_map")->click();
            EXPECT_EQ(d.scope_text("lcd"), "global");
            EXPECT_EQ(d.box(true, "lcd_blend")->currentData().toString(), "decay");
        });
        EXPECT_EQ(w.in_effect().lcd.blend, host::LcdBlend::decay);
        EXPECT_EQ(w.in_effect().maps.level.key[a], Qt::Key_X);
        EXPECT_EQ(w.rotation(), Rotation::upright);
        std::ifstream in(path);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(text.find("lcd_"), std::string::npos) << text;
        EXPECT_NE(text.find("rotation=upright"), std::string::npos) << text;
        // Nothing of its own left: the file goes.
        settings(w, [&](SettingsDialog& d) { d.reset_button("rotation")->click(); });
        EXPECT_EQ(w.rotation(), Rotation::automatic);
        EXPECT_FALSE(fs::exists(path));
        w.close_app();
    }
    MainWindow w;
    ASSERT_TRUE(w.start_game(game));
    EXPECT_EQ(w.in_effect().lcd.blend, host::LcdBlend::decay);
    EXPECT_EQ(w.in_effect().turbo_a, 15);
    w.close_app();
}

// A console model of the game's own: the game starts on it, another game on
// the global choice; System > Console changes the game's own choice (taken
// at the next reset), and reset to global gives the game the global one.
TEST_F(PerGame, AGamesOwnConsoleIsTheOneItStartsOn) {
    const QString& game = roms[0];  // a colour cartridge
    const QString& other = roms[1];
    MainWindow w;
    w.set_console_model(volarion::ModelChoice::color);
    ASSERT_TRUE(w.start_game(game));
    settings(w, [&](SettingsDialog& d) {
        EXPECT_EQ(d.scope_text("model"), "global");
        choose(d, true, "model", "mono");
    });
    EXPECT_EQ(w.emulation().machine().model(), volarion::Model::color);  // until the next load or reset
    ASSERT_TRUE(w.start_game(other));
    EXPECT_EQ(w.emulation().machine().model(), volarion::Model::color);
    ASSERT_TRUE(w.start_game(game));
    EXPECT_EQ(w.in_effect().model, volarion::ModelChoice::mono);
    EXPECT_EQ(w.emulation().machine().model(), volarion::Model::mono);
    EXPECT_EQ(w.machine_options().model, volarion::ModelChoice::mono);

    w.set_console_model(volarion::ModelChoice::auto_);  // the game's own, not every game's
    EXPECT_EQ(w.global_profile().model, volarion::ModelChoice::color);
    w.reset_game();
    EXPECT_EQ(w.emulation().machine().model(), volarion::Model::color);  // auto: the cartridge's colour byte
    EXPECT_EQ(w.game_settings().values.at("model"), "auto");

    settings(w, [&](SettingsDialog& d) { d.reset_button("model")->click(); });
    EXPECT_EQ(w.in_effect().model, volarion::ModelChoice::color);
    EXPECT_TRUE(w.game_settings().values.empty());
    w.close_app();
}

// A game's settings file or cheat list that does not read is said in the
// status bar when the game starts, kept whole as .bak, and the game starts
// with what could be read.
TEST_F(PerGame, ADamagedFileOfAGameIsSaidAndKeptAside) {
    // app_rotate: no other app test keeps a cheat list for it in the shared folder.
    MainWindow w;
    ASSERT_TRUE(w.start_game(roms[1]));
    const uint32_t crc = w.emulation().machine().cartridge().rom_crc32;
    w.stop_game();
    const QString hex = QString("%1").arg(crc, 8, 16, QChar('0')).toUpper();
    const struct {
        QString file;
        std::string text;
        const char* said;  // in the status bar
    } cases[] = {
        {volarion::shell::game_settings_folder() + "/" + hex + ".cfg",
         "crc=" + hex.toStdString() + "\nlcd_blend=average\nturbo_a=7\n", "line 3: turbo_a must be"},
        {volarion::shell::SaveStates::default_root() + "/cheats/" + hex + ".cht", "on\t00500=77\tgood\non\tF000:0200=99\tbad\n",
         "line 2: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const std::string path = c.file.toStdString();
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << c.text;
        fs::remove(path + ".bak");
        ASSERT_TRUE(w.start_game(roms[1]));
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.status_text().contains(c.said)) << w.status_text().toStdString();
        EXPECT_TRUE(w.status_text().contains(".bak")) << w.status_text().toStdString();
        std::ifstream kept(path + ".bak", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.text);
        // What could be read is in effect: the settings' good line; the
        // cheat list, which is read whole or not at all, starts empty.
        EXPECT_EQ(w.in_effect().lcd.blend, c.file.endsWith(".cfg") ? host::LcdBlend::average : host::LcdBlend::off);
        EXPECT_TRUE(w.cheat_list().empty());
        w.stop_game();
        fs::remove(path);
        fs::remove(path + ".bak");
    }
    w.close_app();
}
