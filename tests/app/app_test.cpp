// The desktop window driven directly through its commands, on Qt's
// offscreen platform with SDL's dummy audio driver.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/scheduler.h"
#include "shell/main_window.h"
#include "support/runner.h"
#include "video/display.h"

using volarion::shell::MainWindow;
namespace fs = std::filesystem;

namespace {

QStringList warnings;
void collect_warning(const QString& text) { warnings.append(text); }

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        warnings.clear();
        MainWindow::set_warning_sink(collect_warning);
    }
    // Lets the emulation thread run until it has completed some frames.
    static void run_frames(uint64_t n) {
        const uint64_t target = volarion::core::frames_completed.load() + n;
        while (volarion::core::frames_completed.load() < target) std::this_thread::yield();
    }
};

std::string copy_rom(const std::string& name, const std::string& dir) {
    const std::string to = dir + "/" + name + ".wsc";  // saves as NAME.sv1
    fs::copy_file(volarion::test::test_rom(name), to, fs::copy_options::overwrite_existing);
    return to;
}

}  // namespace

TEST_F(AppTest, MenuStatesFollowTheGame) {
    MainWindow window;
    window.update_menu_states();
    EXPECT_TRUE(window.load_action()->isEnabled());
    EXPECT_FALSE(window.resume_action()->isEnabled());
    EXPECT_FALSE(window.reset_action()->isEnabled());
    ASSERT_EQ(window.cpu_actions().size(), 4u);
    EXPECT_TRUE(window.cpu_actions()[0]->isChecked());  // 16 cycles at start
    EXPECT_FALSE(window.cpu_actions()[1]->isChecked());

    window.cpu_actions()[2]->trigger();
    EXPECT_EQ(volarion::core::cycles_per_slice.load(), 256);
    window.update_menu_states();
    EXPECT_TRUE(window.cpu_actions()[2]->isChecked());
    EXPECT_FALSE(window.cpu_actions()[0]->isChecked());
    volarion::core::cycles_per_slice.store(16);

    ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("core_idle"))));
    window.update_menu_states();
    EXPECT_FALSE(window.load_action()->isEnabled());
    EXPECT_TRUE(window.resume_action()->isEnabled());
    EXPECT_TRUE(window.reset_action()->isEnabled());
    window.close_app();
    EXPECT_FALSE(window.game_exists());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();
}

TEST_F(AppTest, PauseResumeAndResetKeepTheSaveMemory) {
    const std::string dir = volarion::test::temp_dir("app");
    const std::string rom = copy_rom("core_save", dir);
    const std::string save = dir + "/core_save.sv1";
    MainWindow window;
    ASSERT_TRUE(window.start_game(QString::fromStdString(rom)));
    run_frames(2);

    window.pause_game();
    EXPECT_FALSE(window.owns_display());
    const uint64_t frames = volarion::core::frames_completed.load();
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    EXPECT_EQ(volarion::core::frames_completed.load(), frames);

    window.resume_game();
    EXPECT_TRUE(window.owns_display());
    run_frames(2);

    // Reset writes the save file, and the program's second run counts on it.
    window.reset_game();
    ASSERT_TRUE(fs::exists(save));
    run_frames(2);
    window.close_app();

    std::ifstream in(save, std::ios::binary);
    char counter = 0, mark = 0;
    in.get(counter).get(mark);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(static_cast<unsigned char>(mark), 0x5A);
    EXPECT_EQ(fs::file_size(save), 8192u);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();
}

TEST_F(AppTest, ACartridgeThatDoesNotLoadIsReportedAndNothingRuns) {
    const std::string dir = volarion::test::temp_dir("app-bad");
    const std::string rom = dir + "/broken.ws";
    std::ofstream(rom, std::ios::binary) << "not a cartridge";
    MainWindow window;
    EXPECT_FALSE(window.start_game(QString::fromStdString(rom)));
    EXPECT_FALSE(window.game_exists());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("broken.ws")) << warnings[0].toStdString();
    window.update_menu_states();
    EXPECT_TRUE(window.load_action()->isEnabled());
}

TEST_F(AppTest, AnUnknownSaveTypeIsSaidOnceAndTheGameRuns) {
    const std::string dir = volarion::test::temp_dir("app-save-type");
    const std::string rom = copy_rom("core_unknown_save", dir);
    MainWindow window;
    ASSERT_TRUE(window.start_game(QString::fromStdString(rom)));
    run_frames(1);
    window.reset_game();  // the same cartridge again: not said again
    run_frames(1);
    EXPECT_TRUE(window.game_exists());
    window.close_app();
    ASSERT_EQ(warnings.size(), 1) << warnings.join("; ").toStdString();
    EXPECT_TRUE(warnings[0].contains("unknown save type code 0x07")) << warnings[0].toStdString();
    EXPECT_FALSE(fs::exists(dir + "/core_unknown_save.sv1"));
}

TEST_F(AppTest, TheWindowShowsWhatTheGameDraws) {
    MainWindow window;
    window.show();
    const QImage title = window.device_image();
    ASSERT_TRUE(window.start_game(VOLARION_DEMO_CART));
    run_frames(10);
    window.pause_game();  // the pause copies the last presented picture
    const QImage shown = window.device_image();
    window.close_app();
    EXPECT_NE(shown, title);
    if (const char* out = std::getenv("VOLARION_APP_SCREENSHOT")) shown.save(out);
}

int main(int argc, char** argv) {
    // The tests need no display server.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
