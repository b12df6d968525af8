// The desktop window driven directly through its commands, on Qt's
// offscreen platform with SDL's dummy audio driver.
#include <gtest/gtest.h>

#include <QStatusBar>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QRadioButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <QtTest/QTest>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <SDL.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "host/console_eeprom.h"
#include "host/lcd_look.h"
#include "host/picture.h"
#include "host/rewind.h"
#include "shell/app_log.h"
#include "shell/dialogs.h"
#include "shell/gamepad.h"
#include "shell/main_window.h"
#include "shell/save_states.h"
#include "shell/settings_file.h"
#include "shell/screen_view.h"
#include "support/runner.h"

using volarion::shell::MainWindow;
using volarion::shell::Rotation;
using volarion::shell::ScreenView;
namespace fs = std::filesystem;

namespace {

QStringList warnings;
void collect_warning(const QString& text) { warnings.append(text); }
QString chosen_file;
QString choose_file(const QString&) { return chosen_file; }

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        warnings.clear();
        chosen_file.clear();
        MainWindow::set_warning_sink(collect_warning);
        MainWindow::set_file_chooser(choose_file);
        QSettings().clear();
    }
    // Lets the emulation thread run until it has completed some frames,
    // handling the window's events meanwhile.
    static void run_frames(MainWindow& w, uint64_t n) {
        const uint64_t target = w.emulation().frames_completed() + n;
        while (w.emulation().frames_completed() < target) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Handles the window's events until the condition holds; false when it
    // does not within a generous limit, which only keeps a fault from
    // hanging the test (nothing here depends on how fast the host is).
    template <typename Condition>
    static bool wait_until(Condition condition) {
        QElapsedTimer t;
        t.start();
        while (!condition() && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return condition();
    }
    // Frames of the running game completed; false when they do not come.
    static bool wait_frames(MainWindow& w, uint64_t n) {
        const uint64_t target = w.emulation().frames_completed() + n;
        return wait_until([&] { return w.emulation().frames_completed() >= target; });
    }
    static void process_for(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    static void key(MainWindow& w, QEvent::Type type, int k) {
        QKeyEvent e(type, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &e);
    }
    // A copy of a cartridge with a save memory running in the window, its
    // save written once (by a reset, the second run changes it again) and
    // then made read-only, so that the save at the close fails. Warnings go
    // to the error stream, as they do when a signal closes the app.
    static void run_with_a_read_only_save(MainWindow& window, const std::string& tag);
};

std::string copy_rom(const std::string& name, const std::string& dir) {
    const std::string to = dir + "/" + name + ".wsc";  // saves as NAME.sv1
    fs::copy_file(volarion::test::test_rom(name), to, fs::copy_options::overwrite_existing);
    return to;
}

void AppTest::run_with_a_read_only_save(MainWindow& window, const std::string& tag) {
    const std::string dir = volarion::test::temp_dir(tag);
    const std::string save = dir + "/core_save.sv1";
    MainWindow::set_warning_sink(nullptr);
    ASSERT_TRUE(window.start_game(QString::fromStdString(copy_rom("core_save", dir))));
    run_frames(window, 2);
    window.reset_game();
    ASSERT_TRUE(fs::exists(save));
    run_frames(window, 2);
    fs::permissions(save, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The inode of a file, 0 when it cannot be read: a file replaced by a new
// one has a new inode.
uint64_t file_inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
}

int save_counter(const std::string& save) {
    std::ifstream in(save, std::ios::binary);
    char counter = -1;
    in.get(counter);
    return counter;
}

}  // namespace

TEST_F(AppTest, MenuStatesFollowTheGame) {
    MainWindow window;
    window.update_menu_states();
    EXPECT_TRUE(window.load_action()->isEnabled());
    EXPECT_FALSE(window.resume_action()->isEnabled());
    EXPECT_FALSE(window.reset_action()->isEnabled());
    EXPECT_EQ(window.options().frame_skip, 0);  // every frame drawn
    EXPECT_FALSE(window.debug_monitor());


    // Running: Load ROM stays possible, Resume is grey until a pause.
    ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("core_idle"))));
    window.update_menu_states();
    EXPECT_TRUE(window.load_action()->isEnabled());
    EXPECT_FALSE(window.resume_action()->isEnabled());
    EXPECT_TRUE(window.pause_action()->isEnabled());
    EXPECT_TRUE(window.reset_action()->isEnabled());
    window.pause_game();
    EXPECT_TRUE(window.resume_action()->isEnabled());
    EXPECT_FALSE(window.pause_action()->isEnabled());
    EXPECT_TRUE(window.view()->paused());  // the pause indicator is drawn over the picture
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
    run_frames(window, 2);

    window.pause_game();
    EXPECT_TRUE(window.game_paused());
    const uint64_t frames = window.emulation().frames_completed();
    process_for(50);
    EXPECT_EQ(window.emulation().frames_completed(), frames);

    window.resume_game();
    EXPECT_FALSE(window.game_paused());
    run_frames(window, 2);

    // Reset writes the save file, and the program's second run counts on it.
    window.reset_game();
    ASSERT_TRUE(fs::exists(save));
    run_frames(window, 2);
    window.close_app();

    std::ifstream in(save, std::ios::binary);
    char counter = 0, mark = 0;
    in.get(counter).get(mark);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(static_cast<unsigned char>(mark), 0x5A);
    EXPECT_EQ(fs::file_size(save), 8192u);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();
}

// An explicit patch (File > Apply patch) gives the save the patch's name
// and stays over Reset; the automatic one keeps the cartridge's and is said
// in the status line. core_save counts its runs in save byte 0.
TEST_F(AppTest, PatchesNameTheSaveAsTheyShould) {
    const std::string dir = volarion::test::temp_dir("app_patch");
    const std::string rom = copy_rom("core_save", dir);
    // Changes the first byte of the image, a filler bank the program never reads.
    const char ips[] = {'P', 'A', 'T', 'C', 'H', 0, 0, 0, 0, 1, 0x77, 'E', 'O', 'F'};
    std::ofstream(dir + "/fr.ips", std::ios::binary).write(ips, sizeof ips);
    auto runs = [](const std::string& save) {
        std::ifstream in(save, std::ios::binary);
        char counter = 0;
        in.get(counter);
        return fs::exists(save) ? int(counter) : -1;
    };
    {
        MainWindow window;
        ASSERT_TRUE(window.start_game(QString::fromStdString(rom)));
        run_frames(window, 2);
        chosen_file = QString::fromStdString(dir + "/fr.ips");
        window.apply_patch();
        run_frames(window, 2);
        EXPECT_TRUE(window.statusBar()->currentMessage().startsWith("patched with ")) <<
            window.statusBar()->currentMessage().toStdString();
        window.reset_game();
        run_frames(window, 2);
        window.close_app();
    }
    EXPECT_EQ(runs(dir + "/core_save.sv1"), 1);
    EXPECT_EQ(runs(dir + "/fr.sv1"), 2);  // the patched game, then its Reset
    fs::rename(dir + "/fr.ips", dir + "/core_save.ips");
    {
        MainWindow window;
        ASSERT_TRUE(window.start_game(QString::fromStdString(rom)));
        EXPECT_TRUE(window.statusBar()->currentMessage().startsWith("patched automatically with "));
        run_frames(window, 2);
        window.close_app();
    }
    EXPECT_EQ(runs(dir + "/core_save.sv1"), 2);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();
}

TEST_F(AppTest, PauseKeysToggleThePause) {
    MainWindow window;
    ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("core_idle"))));
    for (int k : {Qt::Key_P, Qt::Key_Space, Qt::Key_Escape}) {
        key(window, QEvent::KeyPress, k);
        key(window, QEvent::KeyRelease, k);
        EXPECT_TRUE(window.game_paused()) << k;
        key(window, QEvent::KeyPress, k);
        key(window, QEvent::KeyRelease, k);
        EXPECT_FALSE(window.game_paused()) << k;
    }
    window.close_app();
}

TEST_F(AppTest, LoadingAnotherCartridgeWhileOneRunsWritesItsSaveFirst) {
    const std::string dir = volarion::test::temp_dir("app-switch");
    const std::string first = copy_rom("core_save", dir);
    MainWindow window;
    ASSERT_TRUE(window.start_game(QString::fromStdString(first)));
    run_frames(window, 2);
    chosen_file = QString::fromStdString(volarion::test::test_rom("core_idle"));
    window.load_rom();
    EXPECT_EQ(save_counter(dir + "/core_save.sv1"), 1);
    EXPECT_TRUE(window.game_exists());
    EXPECT_FALSE(window.game_paused());
    EXPECT_EQ(window.rom_path(), chosen_file);
    run_frames(window, 2);
    // Both are in the recent files, the latest first; one click loads it again.
    ASSERT_EQ(window.recent_files().size(), 2);
    EXPECT_EQ(window.recent_files()[0], QFileInfo(chosen_file).absoluteFilePath());
    window.recent_menu()->actions()[1]->trigger();
    EXPECT_EQ(QFileInfo(window.rom_path()).fileName(), "core_save.wsc");
    run_frames(window, 2);
    // A cartridge dropped onto the picture is loaded like a chosen one.
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(chosen_file)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(window.view(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.view(), &drop);
    EXPECT_EQ(window.rom_path(), chosen_file);
    EXPECT_EQ(save_counter(dir + "/core_save.sv1"), 2);
    // A folder cannot be a cartridge: said, and the running game goes on.
    EXPECT_FALSE(window.start_game(QString::fromStdString(dir)));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("is a directory")) << warnings[0].toStdString();
    warnings.clear();
    EXPECT_EQ(window.rom_path(), chosen_file);
    EXPECT_TRUE(window.game_exists());
    window.recent_menu()->actions()[1]->trigger();
    EXPECT_TRUE(wait_frames(window, 2));  // the cartridge has counted its run
    window.close_app();
    EXPECT_EQ(save_counter(dir + "/core_save.sv1"), 3);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();
}

TEST_F(AppTest, ACartridgeThatDoesNotLoadLeavesTheRunningGameAlone) {
    const std::string dir = volarion::test::temp_dir("app-keep");
    const std::string game = copy_rom("core_save", dir);
    const std::string save = dir + "/core_save.sv1";
    {
        MainWindow first_run;
        ASSERT_TRUE(first_run.start_game(QString::fromStdString(game)));
        run_frames(first_run, 2);
        first_run.close_app();
    }
    ASSERT_EQ(save_counter(save), 1);
    const std::string image = read_file(game);

    enum class Way { menu, drop, call };  // File > Load ROM, dropped on the picture, handed over
    struct Broken {
        const char* name;
        std::string bytes;
        Way way;
    };
    const Broken cases[] = {
        {"junk.ws", "not a cartridge", Way::menu},
        {"cut.wsc", image.substr(0, image.size() / 2 + 3), Way::drop},
        {"empty.ws", "", Way::call},
    };
    MainWindow window;
    ASSERT_TRUE(window.start_game(QString::fromStdString(game)));
    run_frames(window, 2);
    // The periodic save writes the count of this run while the game goes
    // on; after that the file changes only if the game is stopped (the
    // stop writes a new file, under a new inode).
    ASSERT_TRUE(wait_until([&] { return save_counter(save) == 2; }));
    const std::string running_save = read_file(save);
    const auto inode = file_inode(save);
    for (const Broken& c : cases) {
        const std::string path = dir + "/" + c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        std::string reason;
        volarion::Machine probe;
        ASSERT_FALSE(probe.load(path, reason)) << c.name;
        const QString qpath = QString::fromStdString(path);
        warnings.clear();
        if (c.way == Way::menu) {
            chosen_file = qpath;
            window.load_rom();
        } else if (c.way == Way::drop) {
            QMimeData dropped;
            dropped.setUrls({QUrl::fromLocalFile(qpath)});
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window.view(), &enter);
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window.view(), &drop);
        } else {
            EXPECT_FALSE(window.start_game(qpath));
        }
        // The loader's reason is said, and the game goes on where it was.
        ASSERT_EQ(warnings.size(), 1) << c.name;
        EXPECT_EQ(warnings[0], QString("%1: %2").arg(qpath, QString::fromStdString(reason)));
        EXPECT_EQ(window.rom_path(), QString::fromStdString(game)) << c.name;
        EXPECT_TRUE(window.game_exists()) << c.name;
        EXPECT_FALSE(window.game_paused()) << c.name;
        EXPECT_TRUE(wait_frames(window, 3)) << c.name;
        EXPECT_TRUE(read_file(save) == running_save) << c.name << ": the save file was written";
        EXPECT_EQ(file_inode(save), inode) << c.name << ": the game was stopped";
    }
    EXPECT_EQ(window.recent_files().size(), 1);

    // The same game as a .ws shares the save file: the running game writes it
    // before the new one reads it, so the count goes on from there.
    warnings.clear();
    const std::string same_save = dir + "/core_save.ws";
    fs::copy_file(game, same_save);
    ASSERT_TRUE(window.start_game(QString::fromStdString(same_save)));
    EXPECT_TRUE(wait_frames(window, 2));
    window.close_app();
    EXPECT_EQ(save_counter(save), 3);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();

    // A save that cannot be written at the switch is said; the new game runs.
    MainWindow again;
    ASSERT_TRUE(again.start_game(QString::fromStdString(game)));
    EXPECT_TRUE(wait_frames(again, 2));
    ASSERT_TRUE(wait_until([&] { return save_counter(save) == 4; }));  // the periodic save's
    fs::permissions(save, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const QString idle = QString::fromStdString(volarion::test::test_rom("core_idle"));
    EXPECT_TRUE(again.start_game(idle));
    ASSERT_EQ(warnings.size(), 1) << warnings.join("; ").toStdString();
    EXPECT_TRUE(warnings[0].contains("core_save.sv1")) << warnings[0].toStdString();
    EXPECT_EQ(again.rom_path(), idle);
    EXPECT_TRUE(wait_frames(again, 2));
    again.close_app();
    EXPECT_EQ(save_counter(save), 4);
}

// The Video dialog holds the frame skip and the debug monitor (which left
// the Sound dialog); both dialogs take their choices on OK only.
TEST_F(AppTest, SettingsDialogsTakeTheirChoicesOnOkAndCancelLeavesThem) {
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        volarion::Options o;
        o.frame_skip = 0;
        o.sound = true;
        bool monitor = false;
        {
            volarion::shell::VideoSetupDialog video(nullptr, o, monitor);
            for (QRadioButton* r : video.findChildren<QRadioButton*>())
                if (r->text() == "2 frames skip") r->click();
            const auto boxes = video.findChildren<QCheckBox*>();
            ASSERT_EQ(boxes.size(), 1);
            boxes[0]->setChecked(true);
            ok ? video.accept() : video.reject();
        }
        EXPECT_EQ(o.frame_skip, ok ? 2 : 0);
        EXPECT_EQ(monitor, ok);
        {
            volarion::shell::SoundSetupDialog sound(nullptr, o);
            const auto buttons = sound.findChildren<QDialogButtonBox*>();
            ASSERT_EQ(buttons.size(), 1);
            ASSERT_NE(buttons[0]->button(QDialogButtonBox::Cancel), nullptr);
            for (QCheckBox* c : sound.findChildren<QCheckBox*>()) {
                EXPECT_FALSE(c->text().contains("Monitor", Qt::CaseInsensitive));
                if (c->text() == "Sound enable") c->setChecked(false);
            }
            ok ? sound.accept() : sound.reject();
        }
        EXPECT_EQ(o.sound, !ok);
    }
}

// System > Console: the choice is taken on OK only, reaches the machine at
// the next reset (not at once) and is kept in the settings.
TEST_F(AppTest, TheConsoleChoiceTakesEffectAtTheNextResetAndIsKept) {
    const std::string dir = volarion::test::temp_dir("app-console");
    MainWindow window;
    ASSERT_TRUE(window.start_game(QString::fromStdString(copy_rom("core_idle", dir))));  // a colour cartridge
    auto model_now = [&] {
        EXPECT_TRUE(wait_frames(window, 2));
        window.pause_game();
        process_for(20);
        const volarion::Model m = window.emulation().machine().model();
        window.resume_game();
        return m;
    };
    EXPECT_EQ(model_now(), volarion::Model::color);
    for (const bool ok : {false, true}) {
        volarion::Options o = window.options();
        volarion::shell::ConsoleDialog dialog(nullptr, o);
        dialog.model_box()->setCurrentIndex(dialog.model_box()->findData(int(volarion::ModelChoice::mono)));
        ok ? dialog.accept() : dialog.reject();
        EXPECT_EQ(o.model, ok ? volarion::ModelChoice::mono : volarion::ModelChoice::auto_);
        window.set_options(o);
    }
    EXPECT_EQ(model_now(), volarion::Model::color);  // the running game keeps its console
    window.reset_game();
    EXPECT_EQ(model_now(), volarion::Model::mono);
    EXPECT_EQ(QSettings().value("system/model").toString(), "mono");
    window.close_app();
}

// System > Owner writes the owner into the chosen model's console EEPROM
// file in the documented layout (name in the console's codes, birthday in
// BCD), shows it again when opened, keeps the two models apart, and Cancel
// writes nothing.
TEST_F(AppTest, TheOwnerDialogKeepsTheOwnerInEachModelsFile) {
    const QString folder = QString::fromStdString(volarion::test::temp_dir("app-owner"));
    const std::string color_file = volarion::host::console_eeprom_file(folder.toStdString(), volarion::Model::color);
    auto fill = [](volarion::shell::OwnerDialog& d, const QString& name) {
        const auto spins = d.findChildren<QSpinBox*>();
        const auto combos = d.findChildren<QComboBox*>();  // console, sex, blood type
        ASSERT_EQ(spins.size(), 3);
        ASSERT_EQ(combos.size(), 3);
        d.findChild<QLineEdit*>()->setText(name);
        spins[0]->setValue(1999);
        spins[1]->setValue(12);
        spins[2]->setValue(31);
        combos[1]->setCurrentIndex(2);  // female
        combos[2]->setCurrentIndex(4);  // AB
    };
    {
        volarion::shell::OwnerDialog d(nullptr, folder, volarion::Model::color);
        fill(d, "swan 7");
        d.accept();
    }
    std::ifstream in(color_file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), 2048u);
    // S W A N, space, 7: letters from 0x0B, digits from 0x01, space 0x00.
    const uint8_t name[] = {0x0B + 18, 0x0B + 22, 0x0B + 0, 0x0B + 13, 0x00, 0x01 + 7};
    for (size_t i = 0; i < std::size(name); ++i) EXPECT_EQ(bytes[0x60 + i], name[i]) << i;
    const uint8_t rest[] = {0x19, 0x99, 0x12, 0x31, 0x02, 0x04};  // 0x70-0x75
    for (size_t i = 0; i < std::size(rest); ++i) EXPECT_EQ(bytes[0x70 + i], rest[i]) << i;
    {
        volarion::shell::OwnerDialog d(nullptr, folder, volarion::Model::color);
        EXPECT_EQ(d.findChild<QLineEdit*>()->text(), "SWAN 7");
        fill(d, "OTHER");
        d.reject();
        const auto combos = d.findChildren<QComboBox*>();
        combos[0]->setCurrentIndex(combos[0]->findData(int(volarion::Model::mono)));
        EXPECT_EQ(d.findChild<QLineEdit*>()->text(), "");  // the mono console's own file
    }
    std::vector<uint8_t> again(2048);
    volarion::host::load_console_eeprom(color_file, again);
    EXPECT_EQ(volarion::host::read_owner(again).name, "SWAN 7");
}

TEST_F(AppTest, CancellingTheFileChoiceIsNoErrorAndTheGameGoesOn) {
    MainWindow window;
    window.load_rom();  // nothing loaded, nothing chosen
    EXPECT_FALSE(window.game_exists());
    ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("core_idle"))));
    chosen_file.clear();
    window.load_rom();
    EXPECT_TRUE(window.game_exists());
    EXPECT_FALSE(window.game_paused());
    run_frames(window, 2);
    window.close_app();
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
    EXPECT_TRUE(window.recent_files().isEmpty());
    // A folder given as the cartridge: the loader's reason is what is said.
    EXPECT_FALSE(window.start_game(QString::fromStdString(dir)));
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[1].contains("is a directory")) << warnings[1].toStdString();
}

TEST_F(AppTest, AnUnknownSaveTypeIsSaidOnceAndTheGameRuns) {
    const std::string dir = volarion::test::temp_dir("app-save-type");
    const std::string rom = copy_rom("core_unknown_save", dir);
    MainWindow window;
    ASSERT_TRUE(window.start_game(QString::fromStdString(rom)));
    run_frames(window, 1);
    window.reset_game();  // the same cartridge again: not said again
    run_frames(window, 1);
    EXPECT_TRUE(window.game_exists());
    window.close_app();
    ASSERT_EQ(warnings.size(), 1) << warnings.join("; ").toStdString();
    EXPECT_TRUE(warnings[0].contains("unknown save type code 0x07")) << warnings[0].toStdString();
    EXPECT_FALSE(fs::exists(dir + "/core_unknown_save.sv1"));
}

TEST_F(AppTest, LosingTheFocusPausesTheGameOrLetsItRun) {
    MainWindow window;
    ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("core_idle"))));
    run_frames(window, 2);
    window.activation_changed(false);
    EXPECT_TRUE(window.game_paused());
    const uint64_t frames = window.emulation().frames_completed();
    process_for(50);
    EXPECT_EQ(window.emulation().frames_completed(), frames);
    window.activation_changed(true);
    EXPECT_FALSE(window.game_paused());
    run_frames(window, 2);

    // A pause chosen by the player outlasts the refocus.
    window.pause_game();
    window.activation_changed(false);
    window.activation_changed(true);
    EXPECT_TRUE(window.game_paused());
    window.resume_game();

    window.set_pause_when_inactive(false);
    window.activation_changed(false);
    EXPECT_FALSE(window.game_paused());
    run_frames(window, 5);
    EXPECT_GT(window.emulation().frames_completed(), frames + 5);
    EXPECT_FALSE(window.view()->paused());
    window.close_app();
}

TEST_F(AppTest, TheViewRepaintsOnlyWhenAFrameArrives) {
    MainWindow window;
    window.show();
    ASSERT_TRUE(window.start_game(VOLARION_DEMO_CART));
    run_frames(window, 10);
    process_for(30);
    const uint64_t running = window.view()->repaints();
    run_frames(window, 10);
    EXPECT_TRUE(wait_until([&] { return window.view()->repaints() > running; }));
    window.pause_game();
    process_for(30);
    const uint64_t paused = window.view()->repaints();
    process_for(200);
    EXPECT_EQ(window.view()->repaints(), paused);
    window.close_app();
}

TEST_F(AppTest, TheWindowShowsThePictureAtAWholeScale) {
    MainWindow window;
    window.show();
    EXPECT_EQ(window.scale(), 3);
    ASSERT_TRUE(window.start_game(VOLARION_DEMO_CART));
    EXPECT_TRUE(wait_until([&] { return window.view()->picture().size() == QSize(224, 144); }));
    EXPECT_EQ(window.view()->size(), QSize(224 * 3, 144 * 3));
    EXPECT_EQ(window.view()->current_scale(), 3);
    window.set_scale(2);
    process_for(30);
    EXPECT_EQ(window.view()->size(), QSize(224 * 2, 144 * 2));
    window.set_device_layout(true);
    process_for(30);
    EXPECT_EQ(window.view()->picture().size(), QSize(240, 320));
    EXPECT_EQ(window.view()->size(), QSize(240 * 2, 320 * 2));
    window.set_device_layout(false);

    window.pause_game();
    const QImage shown = window.view()->picture();
    // The demo draws a picture of several colours, not one flat fill.
    QSet<QRgb> colours;
    for (int y = 0; y < shown.height(); y += 4)
        for (int x = 0; x < shown.width(); x += 4) colours.insert(shown.pixel(x, y));
    EXPECT_GT(colours.size(), 3);
    const QString shot = window.take_screenshot();
    ASSERT_FALSE(shot.isEmpty());
    EXPECT_TRUE(shot.startsWith(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)));
    EXPECT_EQ(QImage(shot), shown.convertToFormat(QImage(shot).format()));
    EXPECT_TRUE(window.status_text().contains(shot));
    window.close_app();
    if (const char* out = std::getenv("VOLARION_APP_SCREENSHOT")) shown.save(out);
}

// View > LCD sets the look, and the window shows each pixel of the game's
// picture as the host layer's tables give it: corrected colours for a game
// in colour mode, the chosen tint for one showing the monochrome shades.
TEST_F(AppTest, TheLcdMenuGivesThePictureItsLook) {
    namespace host = volarion::host;
    struct Case {
        const char* game;  // "" the built-in demo
        QString entry;
        bool monochrome;  // the display mode the game runs in
        uint32_t (*expected)(unsigned r, unsigned g, unsigned b);
    };
    const Case cases[] = {
        {"", "Colour &correction", false, host::corrected_colour},
        {"core_idle", "Mono shades: Amber LCD", true,
         [](unsigned r, unsigned, unsigned) { return host::tint_colour(host::MonoShades::amber, int(r)); }},
    };
    const std::string dir = volarion::test::temp_dir("app-lcd");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        QSettings().clear();
        MainWindow window;
        window.show();
        ASSERT_TRUE(window.start_game(*c.game ? QString::fromStdString(copy_rom(c.game, dir)) : VOLARION_DEMO_CART));
        window.set_rotation(Rotation::level);
        QAction* entry = nullptr;
        for (QAction* a : window.menuBar()->findChildren<QAction*>())
            if (a->text() == c.entry) entry = a;
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        EXPECT_TRUE(entry->isChecked());
        EXPECT_TRUE(wait_frames(window, 4));
        window.pause_game();
        process_for(50);
        const volarion::shell::Picture* taken = window.emulation().take_picture();
        ASSERT_NE(taken, nullptr);
        const volarion::shell::Picture& p = *taken;
        // The machine's own picture of the same frame, as it drew it.
        ASSERT_EQ(p.frame, window.emulation().machine().frames_completed());
        const volarion::FrameView drawn = window.emulation().machine().frame();
        ASSERT_EQ((window.emulation().machine().ports()[0x60] & 0x80) == 0, c.monochrome);
        const QImage shown = window.view()->picture();
        ASSERT_EQ(shown.size(), QSize(224, 144));
        int changed = 0, wrong = 0;
        for (int y = 0; y < 144; ++y)
            for (int x = 0; x < 224; ++x) {
                const uint16_t raw = drawn.pixels[y * drawn.stride + x];
                const uint32_t want = c.expected(raw >> 12, (raw >> 7) & 15, (raw >> 1) & 15);
                wrong += shown.pixel(x, y) != want;
                changed += want != host::xrgb8888(raw);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(changed, 0);  // the look is visible in this picture
        window.close_app();
    }
    // The choice is kept: a new window starts with it.
    MainWindow window;
    EXPECT_EQ(window.lcd().shades, host::MonoShades::amber);
    EXPECT_FALSE(window.lcd().correct);
}

// A console button held with the turbo key (Shift) is pressed and let go at
// the rate the settings give it; without Shift it is simply held. The probe
// cartridge keeps each frame's buttons at internal RAM 0x0100.
TEST_F(AppTest, TheTurboKeyPressesAHeldButtonAtItsRate) {
    QSettings().setValue("input/turbo_a", "15");
    const std::string dir = volarion::test::temp_dir("app-turbo");
    MainWindow window;
    window.show();
    ASSERT_TRUE(window.start_game(QString::fromStdString(copy_rom("libretro_probe", dir))));
    window.set_rotation(Rotation::level);
    constexpr uint16_t kA = 1 << 10;
    // The A bit the game saw, sampled at frames apart.
    auto samples = [&](int n) {
        std::set<bool> seen;
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(wait_frames(window, 1 + i % 4));
            window.pause_game();
            const auto ram = window.emulation().machine().internal_ram();
            seen.insert(((ram[0x100] | ram[0x101] << 8) & kA) != 0);
            window.resume_game();
        }
        return seen;
    };
    key(window, QEvent::KeyPress, Qt::Key_X);  // A, held level
    EXPECT_TRUE(wait_frames(window, 3));
    EXPECT_EQ(samples(12), std::set<bool>{true});
    key(window, QEvent::KeyPress, Qt::Key_Shift);
    EXPECT_EQ(samples(40), (std::set<bool>{false, true}));
    key(window, QEvent::KeyRelease, Qt::Key_Shift);
    EXPECT_TRUE(wait_frames(window, 2));
    EXPECT_EQ(samples(12), std::set<bool>{true});
    key(window, QEvent::KeyRelease, Qt::Key_X);
    window.close_app();
}

TEST_F(AppTest, RotationFollowsTheFooterUnlessChosen) {
    MainWindow window;
    ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("video_corner"))));
    EXPECT_TRUE(window.upright());
    EXPECT_TRUE(wait_until([&] { return window.view()->picture().size() == QSize(144, 224); }));
    // The arrows play the Y pad held upright, the X pad held level.
    key(window, QEvent::KeyPress, Qt::Key_Left);
    EXPECT_EQ(window.console_buttons(), 0x0001u);
    window.set_rotation(Rotation::level);
    EXPECT_FALSE(window.upright());
    EXPECT_EQ(window.console_buttons(), 0x0080u);
    process_for(30);
    EXPECT_EQ(window.view()->picture().size(), QSize(224, 144));
    key(window, QEvent::KeyRelease, Qt::Key_Left);
    EXPECT_EQ(window.console_buttons(), 0u);
    window.turn();
    EXPECT_TRUE(window.upright());
    EXPECT_EQ(window.rotation(), Rotation::upright);
    window.set_rotation(Rotation::automatic);
    ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("video_corner_h"))));
    EXPECT_FALSE(window.upright());
    window.close_app();
}

TEST_F(AppTest, RotationFollowsTheGamesOrientationSegments) {
    // app_rotate lights "held upright" for 20 frames, then "held level".
    MainWindow window;
    ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("app_rotate"))));
    key(window, QEvent::KeyPress, Qt::Key_Left);
    auto wait_for = [&](bool upright) {
        QElapsedTimer t;
        t.start();
        while (window.upright() != upright && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return window.upright() == upright;
    };
    ASSERT_TRUE(wait_for(true));
    EXPECT_EQ(window.view()->picture().size(), QSize(144, 224));
    EXPECT_EQ(window.console_buttons(), 0x0001u);  // Left plays Y1 held upright
    ASSERT_TRUE(wait_for(false));
    EXPECT_EQ(window.view()->picture().size(), QSize(224, 144));
    EXPECT_EQ(window.console_buttons(), 0x0080u);  // and X4 held level
    ASSERT_TRUE(wait_for(true));
    // Chosen by hand, the rotation no longer follows the game.
    window.set_rotation(Rotation::level);
    const uint64_t until = window.emulation().frames_completed() + 45;
    while (window.emulation().frames_completed() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_FALSE(window.upright());
    }
    window.close_app();
}

TEST_F(AppTest, SaveStatesLoadUndoAndRefuseADamagedOne) {
    MainWindow window;
    ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("app_rotate"))));
    run_frames(window, 30);
    auto counter = [&] {
        const auto ram = window.emulation().machine().internal_ram();
        return ram[0x100] | (ram[0x101] << 8);
    };
    window.pause_game();
    const int saved = counter();
    ASSERT_TRUE(window.save_state(1));
    window.resume_game();
    run_frames(window, 30);
    window.pause_game();
    const int later = counter();
    ASSERT_GT(later, saved);

    ASSERT_TRUE(window.load_state(1));
    EXPECT_EQ(counter(), saved);
    EXPECT_TRUE(window.game_paused());  // a pause chosen before stays
    ASSERT_TRUE(window.can_undo_load());
    ASSERT_TRUE(window.undo_load_state());
    EXPECT_EQ(counter(), later);
    EXPECT_FALSE(window.can_undo_load());

    // The slot shows its time and picture in both menus.
    window.update_menu_states();
    const volarion::shell::SaveStates states(volarion::shell::SaveStates::default_root(),
                                             window.emulation().machine().cartridge().rom_crc32);
    const auto info = states.info(1);
    EXPECT_TRUE(info.used);
    EXPECT_EQ(info.picture.width() * info.picture.height(), 224 * 144);  // the console's own size
    EXPECT_FALSE(states.info(3).used);

    // A damaged state and an empty slot are said in the status bar, not in a
    // box (which would take the focus and pause the game); the game stays as it was.
    {
        QFile damaged(states.state_path(2));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("not a state");
    }
    EXPECT_FALSE(window.load_state(2));
    EXPECT_TRUE(window.status_text().startsWith("Load state 2: ")) << window.status_text().toStdString();
    EXPECT_FALSE(window.load_state(3));
    EXPECT_TRUE(window.status_text().contains("slot 3 is empty")) << window.status_text().toStdString();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();
    EXPECT_EQ(counter(), later);
    EXPECT_FALSE(window.can_undo_load());
    window.resume_game();
    run_frames(window, 2);
    EXPECT_TRUE(window.game_exists());
    window.close_app();
}

// A slot's picture is kept at the console's size in either layout, and the
// slot's menu entry shows it so when hovered.
TEST_F(AppTest, SlotPicturesAreKeptAndShownAtTheConsolesSize) {
    MainWindow window;
    ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("core_idle"))));
    window.set_device_layout(true);
    run_frames(window, 10);
    ASSERT_TRUE(window.save_state(2));
    const volarion::shell::SaveStates states(volarion::shell::SaveStates::default_root(),
                                             window.emulation().machine().cartridge().rom_crc32);
    const QImage kept = states.info(2).picture;
    EXPECT_EQ(kept.size(), window.view()->console_picture().size());
    EXPECT_EQ(kept.width() * kept.height(), 224 * 144);
    EXPECT_EQ(kept.convertToFormat(QImage::Format_RGB32), window.view()->console_picture());
    // The tooltip, drawn as Qt draws one, is at least the picture's size;
    // an empty slot shows no picture.
    const QString tip = window.load_slot_action(2)->toolTip();
    ASSERT_FALSE(tip.isEmpty());
    QLabel label;
    label.setText(tip);
    EXPECT_GE(label.sizeHint().width(), kept.width()) << tip.toStdString();
    EXPECT_GE(label.sizeHint().height(), kept.height()) << tip.toStdString();
    EXPECT_FALSE(window.load_slot_action(3)->toolTip().contains("<img"));
    window.close_app();
}

TEST_F(AppTest, TheStateKeysWorkAsSoonAsAGameRuns) {
    MainWindow window;
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("app_rotate"))));
    const volarion::shell::SaveStates states(volarion::shell::SaveStates::default_root(),
                                             window.emulation().machine().cartridge().rom_crc32);
    QFile::remove(states.state_path(4));
    run_frames(window, 30);
    auto counter = [&] {
        const auto ram = window.emulation().machine().internal_ram();
        return ram[0x100] | (ram[0x101] << 8);
    };
    // No menu has been opened: Shift+F4 saves slot 4 and F4 loads it back.
    window.pause_game();
    const int saved = counter();
    QTest::keyClick(&window, Qt::Key_F4, Qt::ShiftModifier);
    EXPECT_TRUE(states.info(4).used);
    EXPECT_EQ(window.status_text(), "State saved in slot 4");
    window.resume_game();
    run_frames(window, 30);
    window.pause_game();
    ASSERT_GT(counter(), saved);
    QTest::keyClick(&window, Qt::Key_F4);
    EXPECT_EQ(window.status_text(), "State loaded from slot 4");
    EXPECT_EQ(counter(), saved);
    // With the game stopped the keys do nothing.
    window.close_app();
    QFile::remove(states.state_path(4));
    QTest::keyClick(&window, Qt::Key_F4, Qt::ShiftModifier);
    EXPECT_FALSE(states.info(4).used);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();
}

TEST_F(AppTest, TheDemoIsLoadedFromMemoryUnderItsName) {
    MainWindow window;
    ASSERT_TRUE(window.start_game(volarion::shell::kDemoCartridge));
    EXPECT_TRUE(wait_frames(window, 10));
    EXPECT_EQ(window.windowTitle(), "Volarion - demo");
    EXPECT_TRUE(window.emulation().machine().save_path().empty());
    ASSERT_EQ(window.recent_files(), QStringList{"demo"});
    window.pause_game();
    EXPECT_TRUE(QFileInfo(window.take_screenshot()).fileName().startsWith("demo-"));
    // Reset and the recent entry load the built-in demo again.
    window.reset_game();
    EXPECT_EQ(window.rom_path(), "demo");
    EXPECT_TRUE(wait_frames(window, 2));
    window.recent_menu()->actions()[0]->trigger();
    EXPECT_EQ(window.rom_path(), "demo");
    EXPECT_TRUE(wait_frames(window, 2));
    ASSERT_EQ(window.recent_files(), QStringList{"demo"});
    window.close_app();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();
}

TEST_F(AppTest, HoldingBackspaceStepsTheGameBack) {
    MainWindow window;
    ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("app_rotate"))));
    key(window, QEvent::KeyPress, Qt::Key_Tab);  // the states are taken while fast-forwarding too
    run_frames(window, 400);
    key(window, QEvent::KeyRelease, Qt::Key_Tab);
    auto counter = [&] {
        const auto ram = window.emulation().machine().internal_ram();
        return ram[0x100] | (ram[0x101] << 8);
    };
    window.pause_game();
    const int before = counter();
    constexpr int kFrames = volarion::host::kRewindFramesPerState;
    EXPECT_GE(window.emulation().rewind_buffer().states(), 390u / kFrames);  // one every kFrames frames
    window.resume_game();
    key(window, QEvent::KeyPress, Qt::Key_Backspace);
    const uint64_t steps = window.emulation().rewind_steps() + 30;
    while (window.emulation().rewind_steps() < steps) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    key(window, QEvent::KeyRelease, Qt::Key_Backspace);
    window.pause_game();
    const int after = counter();
    // At least 30 steps of kFrames frames back each (a few frames ran
    // between the resume and the key, and a step or two may follow the last
    // count).
    EXPECT_LT(after, before - 20 * kFrames);
    EXPECT_GT(after, before - 60 * kFrames);
    EXPECT_GT(after, 0);
    window.resume_game();
    run_frames(window, 5);
    window.pause_game();
    EXPECT_GT(counter(), after);  // and the game goes on from there
    window.close_app();
}

TEST_F(AppTest, AGamepadPluggedInWhileRunningPlaysItsMappedButtons) {
    ASSERT_TRUE(volarion::shell::open_gamepads());
    MainWindow window;
    ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("core_idle"))));
    process_for(50);
    // A virtual controller stands in for one plugged in now.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    ASSERT_NE(stick, nullptr) << SDL_GetError();
    // The pads are polled on the window's timer: wait until it has seen the change.
    auto held_after = [&](int button, bool down, uint32_t expected) {
        SDL_JoystickSetVirtualButton(stick, button, down ? 1 : 0);
        wait_until([&] { return window.console_buttons() == expected; });
        return window.console_buttons();
    };
    EXPECT_EQ(held_after(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true, 0x0080u), 0x0080u);  // X4 held level
    EXPECT_EQ(held_after(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false, 0u), 0u);
    // The east face button (SDL's B) is the console's A, as on the RetroPad.
    EXPECT_EQ(held_after(SDL_CONTROLLER_BUTTON_B, true, 0x0400u), 0x0400u);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_B, 0);
    {
        // The Input dialog learns a button from the controller: the south face button
        // (SDL's A, the console's B by its place) for Start.
        volarion::shell::InputDialog dialog(&window, window.key_maps());
        const int start = volarion::shell::kConsoleButtons - 1;
        dialog.learn_button(false, start)->click();
        process_for(60);
        SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
        EXPECT_TRUE(wait_until([&] {
            return dialog.gamepad_box(false, start)->currentData().toInt() == int(SDL_CONTROLLER_BUTTON_A);
        }));
        SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 0);
        EXPECT_EQ(dialog.gamepad_box(false, start - 1)->currentData().toInt(), int(SDL_CONTROLLER_BUTTON_A));  // B's own
        window.set_key_maps(dialog.maps());
    }
    EXPECT_EQ(held_after(SDL_CONTROLLER_BUTTON_A, true, 0x0A00u), 0x0200u | 0x0800u);  // Start and B both on it now
    // Pulled out with a button down: nothing stays held.
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(index);
    EXPECT_TRUE(wait_until([&] { return window.console_buttons() == 0u; }));
    window.close_app();
    volarion::shell::close_gamepads();
}

TEST_F(AppTest, DefaultKeysReachEveryButtonInBothOrientations) {
    struct Case {
        int key;
        uint32_t level;
        uint32_t upright;
    };
    const Case cases[] = {
        {Qt::Key_Up, 0x0010, 0x0002},    {Qt::Key_Right, 0x0020, 0x0004}, {Qt::Key_Down, 0x0040, 0x0008},
        {Qt::Key_Left, 0x0080, 0x0001},  {Qt::Key_W, 0x0001, 0x0020},     {Qt::Key_D, 0x0002, 0x0040},
        {Qt::Key_S, 0x0004, 0x0080},     {Qt::Key_A, 0x0008, 0x0010},     {Qt::Key_X, 0x0400, 0x0400},
        {Qt::Key_Z, 0x0800, 0x0800},     {Qt::Key_Return, 0x0200, 0x0200}, {Qt::Key_Enter, 0x0200, 0x0200},
        {Qt::Key_Q, 0, 0},
    };
    const auto maps = volarion::shell::default_key_maps();
    uint32_t all_level = 0, all_upright = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(volarion::shell::key_bits(maps.level, c.key), c.level) << c.key;
        EXPECT_EQ(volarion::shell::key_bits(maps.upright, c.key), c.upright) << c.key;
        all_level |= c.level;
        all_upright |= c.upright;
    }
    EXPECT_EQ(all_level, 0x0EFFu);  // all eleven buttons
    EXPECT_EQ(all_upright, 0x0EFFu);
    // The d-pad plays the X pad held level and the Y pad held upright.
    const uint32_t dpad_left = 1u << SDL_CONTROLLER_BUTTON_DPAD_LEFT;
    EXPECT_EQ(volarion::shell::gamepad_bits(maps.level, dpad_left), 0x0080u);
    EXPECT_EQ(volarion::shell::gamepad_bits(maps.upright, dpad_left), 0x0001u);
}

TEST_F(AppTest, RemappedKeysPlayTheirButtonAndAreKept) {
    {
        MainWindow window;
        volarion::shell::InputDialog dialog(&window, window.key_maps());
        // Start (the last button) held level: click its key button and press F.
        auto* start = dialog.key_button(false, volarion::shell::kConsoleButtons - 1);
        start->click();
        EXPECT_TRUE(start->capturing());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F, Qt::NoModifier);
        QCoreApplication::sendEvent(start, &press);
        EXPECT_EQ(start->key(), int(Qt::Key_F));
        dialog.gamepad_box(true, 8)->setCurrentIndex(dialog.gamepad_box(true, 8)->findData(int(SDL_CONTROLLER_BUTTON_GUIDE)));
        window.set_key_maps(dialog.maps());
        key(window, QEvent::KeyPress, Qt::Key_F);
        EXPECT_EQ(window.console_buttons(), 0x0200u);
        key(window, QEvent::KeyRelease, Qt::Key_F);
        key(window, QEvent::KeyPress, Qt::Key_Return);
        EXPECT_EQ(window.console_buttons(), 0u);
        window.close_app();
    }
    MainWindow again;
    EXPECT_EQ(again.key_maps().level.key[volarion::shell::kConsoleButtons - 1], int(Qt::Key_F));
    EXPECT_EQ(again.key_maps().upright.gamepad[8], int(SDL_CONTROLLER_BUTTON_GUIDE));
    volarion::shell::InputDialog dialog(&again, again.key_maps());
    dialog.restore_defaults();
    EXPECT_EQ(dialog.maps().level.key[volarion::shell::kConsoleButtons - 1], int(Qt::Key_Return));
}

// Esc right after a menu was closed with Esc acts at once (the menu bar
// would otherwise keep the focus and take it), and a key bound to two
// buttons is warned of with both named.
TEST_F(AppTest, EscAfterAMenuActsAndAKeyOnTwoButtonsIsWarnedOf) {
    MainWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("core_idle"))));
    window.menuBar()->setFocus();
    window.menuBar()->setActiveAction(window.menuBar()->actions().first());
    ASSERT_TRUE(wait_until([] { return QApplication::activePopupWidget() != nullptr; }));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_TRUE(wait_until([] { return QApplication::activePopupWidget() == nullptr; }));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(window.game_paused());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window.game_paused());

    volarion::shell::InputDialog dialog(&window, window.key_maps());
    EXPECT_TRUE(dialog.conflict_text().isEmpty()) << dialog.conflict_text().toStdString();
    // Start held upright takes the key of A held upright.
    const int a = dialog.key_button(true, 8)->key();
    auto* start = dialog.key_button(true, volarion::shell::kConsoleButtons - 1);
    start->click();
    QTest::keyClick(start, Qt::Key(a));
    ASSERT_EQ(start->key(), a);
    const QString text = dialog.conflict_text();
    EXPECT_TRUE(text.contains(volarion::shell::key_name(a)) && text.contains(" A ") && text.contains("Start") &&
                text.contains("upright"))
        << text.toStdString();
    dialog.restore_defaults();
    EXPECT_TRUE(dialog.conflict_text().isEmpty()) << dialog.conflict_text().toStdString();
    window.close_app();
}

// What a new player met: fast-forward and rewind left on after their key
// was released in another window, a click on the picture pausing, Esc not
// leaving full screen, a turn by hand kept for every later game.
TEST_F(AppTest, HeldKeysClicksFullScreenAndTurnsBehave) {
    MainWindow window;
    window.show();
    const QString idle = QString::fromStdString(volarion::test::test_rom("core_idle"));
    ASSERT_TRUE(window.start_game(idle));
    // Focus lost with Tab or Backspace down: both are let go.
    for (const int held : {int(Qt::Key_Tab), int(Qt::Key_Backspace)}) {
        key(window, QEvent::KeyPress, held);
        EXPECT_TRUE(window.speed() == 0 || window.emulation().rewinding()) << held;
        window.activation_changed(false);
        EXPECT_EQ(window.speed(), 1) << held;
        EXPECT_FALSE(window.emulation().rewinding()) << held;
        window.activation_changed(true);
    }
    // Held while paused they do nothing.
    window.pause_game();
    key(window, QEvent::KeyPress, Qt::Key_Tab);
    key(window, QEvent::KeyPress, Qt::Key_Backspace);
    EXPECT_EQ(window.speed(), 1);
    EXPECT_FALSE(window.emulation().rewinding());
    key(window, QEvent::KeyRelease, Qt::Key_Tab);
    key(window, QEvent::KeyRelease, Qt::Key_Backspace);
    window.resume_game();
    // A click on the picture, either button, leaves the game running.
    for (const Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
        QTest::mouseClick(window.view(), b);
        EXPECT_FALSE(window.game_paused()) << int(b);
    }
    // Esc leaves full screen without pausing; in a window it pauses.
    window.set_full_screen(true);
    ASSERT_TRUE(window.isFullScreen());
    // Its cursor hides after a moment without motion and comes back with
    // a move; a move to the top shows the menu bar.
    QTest::mouseMove(window.view(), QPoint(50, 50));
    EXPECT_FALSE(window.cursor_hidden());
    EXPECT_TRUE(wait_until([&] { return window.cursor_hidden(); }));
    QTest::mouseMove(window.view(), QPoint(60, 60));
    EXPECT_FALSE(window.cursor_hidden());
    EXPECT_FALSE(window.menuBar()->isVisible());
    QTest::mouseMove(window.view(), QPoint(60, 0));
    EXPECT_TRUE(window.menuBar()->isVisible());
    QTest::mouseMove(window.view(), QPoint(60, 200));
    EXPECT_FALSE(window.menuBar()->isVisible());
    key(window, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_FALSE(window.isFullScreen());
    EXPECT_FALSE(window.game_paused());
    EXPECT_FALSE(window.cursor_hidden());
    key(window, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_TRUE(window.game_paused());
    window.resume_game();
    // A turn by hand holds across a reset of its game, not into the next.
    window.turn();
    EXPECT_EQ(window.rotation(), Rotation::upright);
    window.reset_game();
    EXPECT_EQ(window.rotation(), Rotation::upright);
    ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("video_corner_h"))));
    EXPECT_EQ(window.rotation(), Rotation::automatic);
    // Stop game returns to the title and leaves the app open.
    window.stop_game();
    EXPECT_FALSE(window.game_exists());
    EXPECT_TRUE(window.isVisible());
    window.close_app();
}

// A turn keeps the window's size (the picture is fitted inside), and the
// window's size comes back at the next run.
TEST_F(AppTest, TheWindowKeepsItsSizeAcrossATurnAndBetweenRuns) {
    QSize size;
    {
        MainWindow window;
        window.show();
        ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("core_idle"))));
        process_for(50);
        size = window.size();
        window.turn();
        process_for(50);
        EXPECT_TRUE(window.upright());
        EXPECT_EQ(window.size(), size);
        // 3x level in a window of that size: upright fits at 1x (144 x 224 in 672 x 432).
        EXPECT_EQ(window.view()->current_scale(), 1);
        window.resize(size + QSize(40, 30));
        process_for(50);
        size = window.size();
        window.close_app();
    }
    MainWindow again;
    again.show();
    process_for(50);
    EXPECT_EQ(again.size(), size);
    // The scales offered stop at what fits the screen.
    again.update_menu_states();
    const QSize room = again.screen()->availableGeometry().size();
    const auto scales = again.menuBar()->findChildren<QAction*>();
    int offered = 0, withheld = 0;
    for (QAction* a : scales) {
        bool is_scale = false;
        const int n = a->text().remove('&').remove('x').toInt(&is_scale);
        if (!is_scale || n < 1 || n > 6 || !a->isCheckable() || a->shortcut() != QKeySequence(QString("Ctrl+%1").arg(n)))
            continue;
        const bool fits = 224 * n <= room.width() && 144 * n <= room.height();
        if (!fits) {
            EXPECT_FALSE(a->isEnabled()) << n;
        }
        (a->isEnabled() ? offered : withheld)++;
    }
    EXPECT_GE(offered, 1);
    EXPECT_EQ(offered + withheld, 6);
    again.close_app();
}

TEST_F(AppTest, SettingsAreKeptBetweenRuns) {
    const std::string dir = volarion::test::temp_dir("app-settings");
    {
        MainWindow window;
        window.set_scale(5);
        window.set_device_layout(true);
        window.set_rotation(Rotation::upright);
        window.set_pause_when_inactive(false);
        window.set_fast_forward_multiple(8);
        chosen_file = QString::fromStdString(copy_rom("core_idle", dir));
        window.load_rom();
        window.close_app();
    }
    MainWindow window;
    EXPECT_EQ(window.scale(), 5);
    EXPECT_EQ(window.view()->layout(), ScreenView::Layout::device);
    EXPECT_EQ(window.rotation(), Rotation::automatic);  // a rotation chosen by hand is for one game
    ASSERT_EQ(window.recent_files().size(), 1);
    EXPECT_EQ(window.recent_files()[0], chosen_file);
    QSettings s;
    EXPECT_EQ(s.value("app/last_folder").toString(), QString::fromStdString(dir));
    EXPECT_EQ(s.value("app/fast_forward_multiple").toInt(), 8);
    EXPECT_FALSE(s.value("app/pause_when_inactive").toBool());
}

TEST_F(AppTest, FastForwardChoosesTheSpeedAndOneTimesIsPaced) {
    MainWindow window;
    ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("core_idle"))));
    EXPECT_EQ(window.speed(), 1);
    key(window, QEvent::KeyPress, Qt::Key_Tab);
    EXPECT_EQ(window.speed(), 0);  // unpaced while Tab is held
    key(window, QEvent::KeyRelease, Qt::Key_Tab);
    EXPECT_EQ(window.speed(), 1);
    window.set_fast_forward_multiple(2);
    window.set_fast_forward_toggle(true);
    EXPECT_EQ(window.speed(), 2);
    window.set_fast_forward_toggle(false);
    EXPECT_EQ(window.speed(), 1);
    // Paced, the game keeps to the console's 75.47 frames a second: a slow
    // host can only make it fewer. (How fast the unpaced run goes depends on
    // the host, so it is not timed here.)
    const uint64_t start = window.emulation().frames_completed();
    process_for(400);
    EXPECT_LE(window.emulation().frames_completed() - start, 400 * 75.47 / 1000 * 1.25 + 2);
    window.close_app();
}

TEST_F(AppTest, TheLogKeepsEarlierRunsAndStaysBounded) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/ws.log";
    volarion::shell::set_log_path(path);
    {
        MainWindow window;
        ASSERT_TRUE(window.start_game(QString::fromStdString(volarion::test::test_rom("core_idle"))));
        window.close_app();
    }
    volarion::shell::log_line("second run");
    {
        // No sound device is said in the window, not only on stderr.
        MainWindow window;
        window.set_sound_unavailable("no audio driver");
        EXPECT_TRUE(window.status_text().contains("No sound device: no audio driver"));
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    f.close();
    EXPECT_TRUE(text.startsWith("Volarion log file\n"));
    EXPECT_TRUE(text.contains("core_idle.ws, footer ")) << text.toStdString();
    EXPECT_TRUE(text.contains("second run"));
    EXPECT_TRUE(text.contains("no device opened: no audio driver"));
    const QString line(200, 'x');
    for (int i = 0; i < 2 * volarion::shell::kLogLimit / 200; ++i) volarion::shell::log_line(line);
    EXPECT_LE(QFileInfo(path).size(), volarion::shell::kLogLimit + 300);
    volarion::shell::set_log_path(QString());
}

TEST(AppProgram, HelpPrintsTheUsageAndExits) {
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    app.setProcessEnvironment(env);
    for (const char* option : {"--help", "-h"}) {
        app.start(VOLARION_APP_PATH, {option});
        ASSERT_TRUE(app.waitForFinished(10000)) << option;
        EXPECT_EQ(app.exitCode(), 0) << option;
        EXPECT_TRUE(app.readAllStandardOutput().startsWith("usage: volarion")) << option;
    }
    const std::pair<QStringList, const char*> wrong[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"game.ws", "--state", "11"}, "--state needs a slot number from 1 to 10, not '11'"},
        {{"game.ws", "--rotation", "sideways"}, "--rotation must be auto, level or upright"},
        {{"--patch", "fr.ips"}, "--patch needs a game"},
        {{"a.ws", "b.ws"}, "one game at a time"},
    };
    for (const auto& [args, message] : wrong) {
        app.start(VOLARION_APP_PATH, args);
        ASSERT_TRUE(app.waitForFinished(10000)) << message;
        EXPECT_EQ(app.exitCode(), 2) << message;
        EXPECT_TRUE(app.readAllStandardError().contains(message)) << message;
    }
}

TEST(AppProgram, ASecondStartHandsItsCartridgeToTheOpenWindow) {
    QTemporaryDir home;
    const QString game = home.path() + "/core_save.wsc";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(volarion::test::test_rom("core_save")), game));
    const QString broken = home.path() + "/short.ws";
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, '\x5E'));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("VOLARION_INSTANCE", QString("VolarionTest-%1").arg(QCoreApplication::applicationPid()));
    const QString log_path = home.path() + "/data/Volarion/Volarion/ws.log";
    auto log = [&] {
        QFile f(log_path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // Waits for the first window to have written a line; the limit only
    // keeps a fault from hanging the test.
    auto log_gets = [&](const QString& text) {
        QElapsedTimer t;
        t.start();
        while (!log().contains(text) && t.elapsed() < 30000) QThread::msleep(20);
        return log().contains(text);
    };
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(VOLARION_APP_PATH, {game});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(log_gets("started " + game));
    auto hand_over = [&](const QString& cartridge) {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(VOLARION_APP_PATH, {cartridge});
        return second.waitForFinished(10000) && second.exitCode() == 0;
    };
    // A broken cartridge is said and the game goes on, its save not written.
    EXPECT_TRUE(hand_over(broken));
    EXPECT_TRUE(log_gets("error: " + broken + ": "));
    EXPECT_FALSE(log().contains("stopped")) << log().toStdString();
    // "demo" is the built-in demo, in the open window too.
    EXPECT_TRUE(hand_over("demo"));
    EXPECT_TRUE(log_gets("started demo, footer"));
    EXPECT_TRUE(log().contains("stopped " + game + " after")) << log().toStdString();
    EXPECT_EQ(save_counter((home.path() + "/core_save.sv1").toStdString()), 1);
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(20000));
    EXPECT_FALSE(log().contains("error: demo")) << log().toStdString();
}

int main(int argc, char** argv) {
    // The tests need no display server and write nothing into the user's folders.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    // CTest runs every test case as its own process, many at once: each
    // process gets its own home and XDG folders (state slots, cheat lists,
    // the console EEPROM, the log, pictures all live below them) and its own
    // single-instance socket name, so that no test sees another's files.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "no temporary home folder: %s\n", qPrintable(home.errorString()));
        return 1;
    }
    qputenv("HOME", home.path().toLocal8Bit());
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = home.path() + "/" + QString(xdg).toLower();
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(xdg, folder.toLocal8Bit());
    }
    qputenv("VOLARION_INSTANCE", "VolarionTest-" + QByteArray::number(::getpid()));
    QTemporaryDir settings;
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QApplication::setOrganizationName("VolarionTest");
    QApplication::setApplicationName("VolarionTest");
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The app's state slots are its own files: one that is a FIFO, a link to a
// device or a folder is refused with a message, never opened (a FIFO would
// block) nor replaced; through a link to a regular file the link's target
// is written and the link stays.
TEST(AppFiles, StateSlotsThatAreNoRegularFilesAreRefused) {
    namespace fs = std::filesystem;
    const fs::path root = volarion::test::temp_dir("app-slots");
    const volarion::shell::SaveStates states(QString::fromStdString(root.string()), 0x1234ABCDu);
    const fs::path folder = root / "states" / "1234ABCD";
    fs::create_directories(folder);
    const auto slot = [&](int n) { return folder / ("slot-" + std::to_string(n) + ".state"); };
    ASSERT_EQ(::mkfifo(slot(1).c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((folder / "slot-1.png").c_str(), 0644), 0);
    fs::create_symlink("/dev/null", slot(2));
    fs::create_directory(slot(3));
    { std::ofstream(root / "real.state") << "old"; }
    fs::create_symlink(root / "real.state", slot(4));
    const std::vector<uint8_t> state = {'V', 'L', 'R', 1, 2, 3};
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        QString error;
        std::vector<uint8_t> read;
        EXPECT_FALSE(states.read(n, read, error));
        EXPECT_FALSE(error.isEmpty());
        error.clear();
        EXPECT_FALSE(states.write(n, state, picture, error));
        EXPECT_TRUE(error.contains("slot-" + QString::number(n))) << error.toStdString();
        states.info(n);  // never blocks on a FIFO picture
    }
    EXPECT_TRUE(fs::is_fifo(slot(1)));
    EXPECT_TRUE(fs::is_symlink(slot(2)));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_directory(slot(3)));
    QString error;
    ASSERT_TRUE(states.write(4, state, picture, error)) << error.toStdString();
    EXPECT_TRUE(fs::is_symlink(slot(4)));
    std::vector<uint8_t> back;
    ASSERT_TRUE(states.read(4, back, error)) << error.toStdString();
    EXPECT_EQ(back, state);
    EXPECT_EQ(fs::file_size(root / "real.state"), state.size());
}

// The settings file through a link to a regular file is written in place of
// the link's target, the link kept; a FIFO, a folder or a link to a device
// under its name is refused with the reason, which the app says at start
// before it keeps the settings of that run elsewhere.
TEST_F(AppTest, SettingsFileThroughALinkIsItsTargetAndNoRegularFileIsRefused) {
    const fs::path root = volarion::test::temp_dir("app-settings");
    const QString name = QSettings().fileName();
    const fs::path path = QFile::encodeName(name).toStdString();
    fs::create_directories(path.parent_path());
    fs::remove(path);
    QString why;

    std::ofstream(root / "real.ini") << "[view]\nscale=1\n";
    fs::create_symlink(root / "real.ini", path);
    EXPECT_TRUE(volarion::shell::settings_file_usable(name, why)) << why.toStdString();
    {
        MainWindow window;
        window.set_scale(4);
    }
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_NE(read_file((root / "real.ini").string()).find("scale=4"), std::string::npos);
    fs::remove(path);

    struct Refused {
        const char* what;
        void (*make)(const fs::path& at, const fs::path& root);
        const char* reason;
    };
    const Refused cases[] = {
        {"link to a device", [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/null", at); },
         ": is not a regular file"},
        {"FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
         ": is not a regular file"},
        {"link to a folder", [](const fs::path& at, const fs::path& r) { fs::create_directory_symlink(r, at); },
         ": is a folder"},
    };
    for (const Refused& c : cases) {
        c.make(path, root);
        why.clear();
        EXPECT_FALSE(volarion::shell::settings_file_usable(name, why)) << c.what;
        EXPECT_EQ(why, name + c.reason) << c.what;
        fs::remove(path);
    }
    EXPECT_TRUE(volarion::shell::settings_file_usable(name, why)) << "nothing under the name yet";
}

// A close_app of an earlier test in this process called exit() outside
// exec(), which leaves every later event loop (a box's) ending at once;
// one exec() run clears that, so that a box opened here waits as it would.
void let_boxes_wait() {
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// Closed by a signal with a save that cannot be written, the app says why
// on its error stream and ends: no box waits for an answer.
TEST_F(AppTest, ClosedByASignalWithAnUnwritableSaveSaysWhyAndEnds) {
    let_boxes_wait();
    MainWindow window;
    ASSERT_NO_FATAL_FAILURE(run_with_a_read_only_save(window, "app-signal"));
    // A box would wait here for an answer: one still open after a while
    // is a failure, and is closed so that the test ends.
    bool box = false;
    QTimer::singleShot(2000, &window, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            box = true;
            modal->close();
        }
    });
    ::testing::internal::CaptureStderr();
    window.close_app(true);
    const std::string said = ::testing::internal::GetCapturedStderr();
    process_for(50);
    EXPECT_FALSE(box);
    EXPECT_NE(said.find("volarion: "), std::string::npos) << said;
    EXPECT_NE(said.find("core_save.sv1"), std::string::npos) << said;
    EXPECT_FALSE(window.emulation().running());
    MainWindow::set_warning_sink(collect_warning);
}

// A signal while File > Quit's box says the save could not be written
// closes the box, and the app ends.
TEST_F(AppTest, ASignalWhileTheQuitBoxWaitsEndsTheApp) {
    let_boxes_wait();
    MainWindow window;
    ASSERT_NO_FATAL_FAILURE(run_with_a_read_only_save(window, "app-signal-box"));
    bool box_seen = false, box_left = false;
    QTimer::singleShot(300, &window, [&] {
        box_seen = QApplication::activeModalWidget() != nullptr;
        window.close_app(true);
    });
    QTimer::singleShot(5000, &window, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            box_left = true;
            modal->close();
        }
    });
    window.close_app();
    EXPECT_TRUE(box_seen) << "the quit's box did not open";
    EXPECT_FALSE(box_left) << "the signal did not close the box";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(window.emulation().running());
    MainWindow::set_warning_sink(collect_warning);
}
