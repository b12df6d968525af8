// System > Cheats: a cheat of the list changes the running game and is kept
// for that game only; the search narrows to the byte the game changes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <filesystem>

#include "shell/cheat_window.h"
#include "shell/main_window.h"
#include "shell/save_states.h"
#include "support/runner.h"

using volarion::shell::CheatWindow;
using volarion::shell::MainWindow;
namespace fs = std::filesystem;

namespace {

QStringList said;
void collect(const QString& text) { said.append(text); }

class Cheats : public ::testing::Test {
protected:
    void SetUp() override {
        said.clear();
        MainWindow::set_warning_sink(collect);
        QSettings().clear();
        dir = volarion::test::temp_dir("app-cheats");
    }
    void TearDown() override { EXPECT_TRUE(said.isEmpty()) << said.join("; ").toStdString(); }

    // A copy of a test cartridge; at its first use in a test, without a
    // cheat list for it (the test process's data folder is its own, see the
    // app tests' main, so only an earlier test of this process could have
    // left one).
    QString rom(const char* name) {
        const std::string to = dir + "/" + name + ".ws";
        if (!fs::exists(to)) {
            fs::copy_file(volarion::test::test_rom(name), to);
            volarion::Machine m;
            std::string error;
            EXPECT_TRUE(m.load(to, error)) << error;
            const QString crc = QString("%1").arg(m.cartridge().rom_crc32, 8, 16, QChar('0')).toUpper();
            QFile::remove(volarion::shell::SaveStates::default_root() + "/cheats/" + crc + ".cht");
        }
        return QString::fromStdString(to);
    }
    // Frames of the running game, the window's events handled meanwhile.
    static void frames(MainWindow& w, uint64_t n) {
        const uint64_t target = w.emulation().frames_completed() + n;
        QElapsedTimer t;
        t.start();
        while (w.emulation().frames_completed() < target && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_GE(w.emulation().frames_completed(), target);
    }
    static uint8_t ram(MainWindow& w, uint32_t address) {
        w.pause_game();
        const uint8_t v = w.emulation().machine().internal_ram()[address];
        w.resume_game();
        return v;
    }
    static void key(MainWindow& w, QEvent::Type type, int k) {
        QKeyEvent e(type, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &e);
    }
    static void click(CheatWindow* cw, const char* text) {
        for (QPushButton* b : cw->findChildren<QPushButton*>())
            if (b->text() == text) {
                ASSERT_TRUE(b->isEnabled()) << text;
                b->click();
                return;
            }
        FAIL() << "no button " << text;
    }
    std::string dir;
};

}  // namespace

// host_value copies its ROM byte 0xF0200 (0x11) to RAM 0x0100 over and over.
TEST_F(Cheats, AListCheatChangesTheRunningGameAndIsKeptForThatGameOnly) {
    {
        MainWindow w;
        ASSERT_TRUE(w.start_game(rom("host_value")));
        CheatWindow* cw = w.cheat_window();
        EXPECT_FALSE(cw->add_cheat("debugger's form", "F000:0200=99"));
        EXPECT_TRUE(cw->message().contains("F000:0200=99")) << cw->message().toStdString();
        EXPECT_TRUE(cw->list().empty());
        ASSERT_TRUE(cw->add_cheat("ROM byte", "f0200=99?11"));
        ASSERT_TRUE(cw->add_cheat("", "00500=77"));
        frames(w, 3);
        EXPECT_EQ(ram(w, 0x0100), 0x99);
        EXPECT_EQ(ram(w, 0x0500), 0x77);
        // Off through its box in the list: the ROM reads its own byte again.
        cw->list_table()->item(0, 0)->setCheckState(Qt::Unchecked);
        frames(w, 3);
        EXPECT_EQ(ram(w, 0x0100), 0x11);
        ASSERT_EQ(w.cheat_list().size(), 2u);
        EXPECT_FALSE(w.cheat_list()[0].enabled);
        EXPECT_EQ(w.cheat_list()[1].code, "00500=77");
        EXPECT_EQ(w.cheat_list()[1].name, "00500=77");
        w.close_app();
    }
    MainWindow w;
    ASSERT_TRUE(w.start_game(rom("host_value")));
    frames(w, 3);
    ASSERT_EQ(w.cheat_list().size(), 2u);
    EXPECT_EQ(w.cheat_list()[0].name, "ROM byte");
    EXPECT_EQ(ram(w, 0x0500), 0x77);
    EXPECT_EQ(ram(w, 0x0100), 0x11);
    EXPECT_EQ(w.cheat_window()->list_table()->rowCount(), 2);
    // Another game has a list of its own: empty.
    ASSERT_TRUE(w.start_game(rom("core_idle")));
    frames(w, 3);
    EXPECT_TRUE(w.cheat_list().empty());
    EXPECT_EQ(w.cheat_window()->list_table()->rowCount(), 0);
    EXPECT_NE(ram(w, 0x0500), 0x77);
    w.close_app();
}

// app_counter counts the presses of A at RAM 0x0321 and changes other bytes
// by itself (a frame count, A's last state).
TEST_F(Cheats, TheSearchNarrowsToTheByteTheGameChanges) {
    MainWindow w;
    ASSERT_TRUE(w.start_game(rom("app_counter")));
    CheatWindow* cw = w.cheat_window();
    auto press_a = [&] {
        key(w, QEvent::KeyPress, Qt::Key_X);
        frames(w, 3);
        key(w, QEvent::KeyRelease, Qt::Key_X);
        frames(w, 3);
    };
    frames(w, 2);
    click(cw, "&Start");
    EXPECT_EQ(cw->search().count(), 0x10000u);  // internal RAM; the cartridge has no save RAM
    frames(w, 4);
    click(cw, "&Unchanged");
    const size_t unchanged = cw->search().count();
    EXPECT_LT(unchanged, 0x10000u);
    press_a();
    click(cw, "&Greater");
    EXPECT_LT(cw->search().count(), unchanged);
    press_a();
    cw->findChild<QSpinBox*>()->setValue(2);
    click(cw, "E&qual to:");
    ASSERT_EQ(cw->search().count(), 1u);
    const auto found = cw->search().candidates(1);
    EXPECT_EQ(found[0].address, 0x0321u);
    EXPECT_EQ(found[0].current, 2);
    EXPECT_EQ(cw->results_table()->item(0, 0)->text(), "00321");
    // Held at the value it had when found, whatever the game does.
    ASSERT_TRUE(cw->add_result(0));
    ASSERT_EQ(w.cheat_list().size(), 1u);
    EXPECT_EQ(w.cheat_list()[0].code, "00321=02");
    press_a();
    EXPECT_EQ(ram(w, 0x0321), 2);
    w.close_app();
}
