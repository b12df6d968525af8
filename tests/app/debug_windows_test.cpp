// The Debug menu's windows on a running game, on Qt's offscreen platform:
// a breakpoint set in the CPU window stops the game there, the stepping keys
// act only while a debugger window has the focus, a memory edit reaches the
// machine, and the views show what our test cartridges put in memory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <fstream>

#include "host/debug_pictures.h"
#include "shell/debug_windows.h"
#include "shell/main_window.h"
#include "support/runner.h"

using volarion::shell::CpuPane;
using volarion::shell::DebugSnapshot;
using volarion::shell::DebugWindows;
using volarion::shell::MainWindow;

namespace {

QStringList said;
void collect(const QString& text) { said.append(text); }

template <typename Condition>
bool wait_until(Condition condition) {
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

void process_for(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class DebugWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        said.clear();
        MainWindow::set_warning_sink(collect);
        QSettings().clear();
        window_ = std::make_unique<MainWindow>();
        window_->resize(1400, 1000);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        debug_ = window_->debug_windows();
        ASSERT_NE(debug_, nullptr);
    }
    void TearDown() override {
        window_->close_app();
        window_.reset();
        EXPECT_TRUE(said.isEmpty()) << said.join("; ").toStdString();
    }
    bool start(const std::string& rom) {
        return window_->start_game(QString::fromStdString(volarion::test::test_rom(rom)));
    }
    // The newest copy the windows show once it holds the condition.
    template <typename Condition>
    std::shared_ptr<const DebugSnapshot> wait_for(Condition condition) {
        std::shared_ptr<const DebugSnapshot> s;
        wait_until([&] {
            s = debug_->snapshot();
            return s && s->loaded && condition(*s);
        });
        return s && s->loaded && condition(*s) ? s : nullptr;
    }
    static uint16_t word(const DebugSnapshot& s, uint32_t at) { return static_cast<uint16_t>(s.ram[at] | s.ram[at + 1] << 8); }
    // Clicks the breakpoint column of the code line at cs:ip.
    void click_marker(uint16_t cs, uint16_t ip) {
        CpuPane* cpu = debug_->cpu();
        QTreeWidgetItem* line = cpu->line_at(cs, ip);
        ASSERT_NE(line, nullptr);
        const QRect row = cpu->code()->visualItemRect(line);
        const int x = cpu->code()->header()->sectionViewportPosition(0) + 4;
        QTest::mouseClick(cpu->code()->viewport(), Qt::LeftButton, {}, QPoint(x, row.center().y()));
    }
    void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        w->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == w; }));
        QTest::keyClick(w, key, modifiers);
    }
    std::unique_ptr<MainWindow> window_;
    DebugWindows* debug_ = nullptr;
};

// debug_target: loop_top (F000:0040) counts 0:0200 and calls sub_one
// (F000:0080), which counts 0:0202 and calls sub_two (F000:00A0).
TEST_F(DebugWindowsTest, ABreakpointSetInTheCpuWindowStopsTheGameThere) {
    ASSERT_TRUE(start("debug_target"));
    debug_->open(DebugWindows::Kind::cpu);
    CpuPane* cpu = debug_->cpu();
    // Symbols name the lines and the stop; sub_one is given as the image's
    // bank 7 (512 KB: the last), which bank 15 shows.
    const std::string symbols = volarion::test::temp_dir("debug-windows") + "/target.sym";
    std::ofstream(symbols) << "F000:0040 loop_top\nrom:7:0080 sub_one\n";
    QString error;
    ASSERT_TRUE(cpu->load_symbols(QString::fromStdString(symbols), error)) << error.toStdString();
    ASSERT_TRUE(cpu->go_to("sub_one"));
    ASSERT_TRUE(wait_until([&] { return cpu->line_at(0xF000, 0x0080) && cpu->code()->topLevelItem(0) == cpu->line_at(0xF000, 0x0080); }));
    EXPECT_EQ(cpu->line_at(0xF000, 0x0080)->text(2), "sub_one");
    click_marker(0xF000, 0x0080);

    auto s = wait_for([](const DebugSnapshot& s) { return s.stopped; });
    ASSERT_TRUE(s);
    EXPECT_EQ(s->stop.reason, volarion::debug::StopReason::breakpoint);
    EXPECT_EQ(s->registers.cs, 0xF000);
    EXPECT_EQ(s->registers.ip, 0x0080);
    EXPECT_NE(cpu->state()->text().indexOf("F000:0080 (sub_one)"), -1) << cpu->state()->text().toStdString();
    EXPECT_EQ(cpu->line_at(0xF000, 0x0080)->text(0), QString::fromUtf8("\u25CF"));
    EXPECT_EQ(cpu->line_at(0xF000, 0x0080)->text(4).toStdString(), "inc word [0x202]");
    // The game stands still at the stop.
    const uint64_t frames = window_->emulation().frames_completed();
    process_for(150);
    EXPECT_EQ(window_->emulation().frames_completed(), frames);

    // F5 in the CPU window goes on, to the next time round the loop.
    const uint16_t calls = word(*s, 0x202), loops = word(*s, 0x200);
    press(cpu->code(), Qt::Key_F5);
    s = wait_for([&](const DebugSnapshot& s) { return s.stopped && word(s, 0x200) != loops; });
    ASSERT_TRUE(s);
    EXPECT_EQ(word(*s, 0x200), loops + 1);
    EXPECT_EQ(word(*s, 0x202), calls + 1);  // once round the loop: sub_one counted once
    EXPECT_EQ(s->registers.ip, 0x0080);

    // A second click takes the breakpoint off, and the game runs on.
    click_marker(0xF000, 0x0080);
    ASSERT_TRUE(wait_for([](const DebugSnapshot& s) { return s.breakpoints.empty(); }));
    press(cpu->code(), Qt::Key_F5);
    ASSERT_TRUE(wait_for([&](const DebugSnapshot& s) { return !s.stopped && word(s, 0x202) > calls + 10; }));

    // Set again and every window closed: the stop comes off the machine,
    // which runs its frames on the fast path. (At each stop the code
    // followed CS:IP: it is shown from sub_one again.)
    ASSERT_TRUE(cpu->go_to("F000:0080"));
    ASSERT_TRUE(wait_until([&] { return cpu->line_at(0xF000, 0x0080) && cpu->code()->topLevelItem(0) == cpu->line_at(0xF000, 0x0080); }));
    click_marker(0xF000, 0x0080);
    ASSERT_TRUE(wait_for([](const DebugSnapshot& s) { return s.stopped; }));
    debug_->dock(DebugWindows::Kind::cpu)->close();
    EXPECT_FALSE(debug_->any_open());
    const uint64_t before = window_->emulation().frames_completed();
    ASSERT_TRUE(wait_until([&] { return window_->emulation().frames_completed() > before + 5; }));
    window_->pause_game();
    EXPECT_FALSE(window_->emulation().machine().debugger().armed());
    window_->resume_game();
}

TEST_F(DebugWindowsTest, TheSteppingKeysActOnlyWhileADebuggerWindowHasTheFocus) {
    ASSERT_TRUE(start("debug_target"));
    debug_->open(DebugWindows::Kind::cpu);
    CpuPane* cpu = debug_->cpu();
    debug_->link().toggle_breakpoint(0xF000, 0x0080);
    auto s = wait_for([](const DebugSnapshot& s) { return s.stopped && s.registers.ip == 0x0080; });
    ASSERT_TRUE(s);
    const uint64_t serial = s->serial;

    // In the game's window F11 is full screen and F5 and F10 load states:
    // none of them steps.
    press(window_.get(), Qt::Key_F11);
    EXPECT_TRUE(window_->isFullScreen());
    press(window_.get(), Qt::Key_F11);
    EXPECT_FALSE(window_->isFullScreen());
    press(window_.get(), Qt::Key_F5);
    press(window_.get(), Qt::Key_F10);
    press(window_.get(), Qt::Key_F11, Qt::ShiftModifier);
    debug_->link().request_snapshot();
    s = wait_for([&](const DebugSnapshot& s) { return s.serial > serial; });
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->stopped);
    EXPECT_EQ(s->registers.ip, 0x0080);
    said.clear();  // the empty state slot's message

    // In the CPU window: F11 steps over inc word [0x202] (4 bytes), F10
    // over call sub_two, Shift+F11 out of sub_one to after its call.
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        uint16_t ip;
    };
    const Step steps[] = {{Qt::Key_F11, {}, 0x0084}, {Qt::Key_F10, {}, 0x0087}, {Qt::Key_F11, Qt::ShiftModifier, 0x0047}};
    // Each step's stop is told by IP leaving where the last one stopped: a
    // refresh of the last stop can still arrive after the key is pressed
    // (under a sanitizer it does), with a newer serial and the old IP.
    uint16_t last_ip = 0x0080;
    for (const Step& step : steps) {
        const uint64_t at = debug_->snapshot()->serial;
        press(cpu->code(), step.key, step.modifiers);
        s = wait_for([&](const DebugSnapshot& s) { return s.serial > at && s.registers.ip != last_ip; });
        last_ip = step.ip;
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->stopped);
        EXPECT_EQ(s->stop.reason, volarion::debug::StopReason::step);
        EXPECT_EQ(s->registers.ip, step.ip) << "key " << step.key;
        EXPECT_EQ(s->registers.cs, 0xF000);
        ASSERT_TRUE(wait_until([&] { return cpu->line_at(0xF000, step.ip) != nullptr; }));
    }
    EXPECT_FALSE(window_->isFullScreen());

    // Run to cursor: from after the call round the loop to sub_one, on a
    // breakpoint of its own that is gone once there.
    debug_->link().toggle_breakpoint(0xF000, 0x0080);  // the breakpoint set above comes off
    s = wait_for([](const DebugSnapshot& s) { return s.breakpoints.empty(); });
    ASSERT_TRUE(s);
    const uint16_t loops = word(*s, 0x200);
    ASSERT_TRUE(cpu->go_to("F000:0080"));
    ASSERT_TRUE(wait_until([&] { return cpu->line_at(0xF000, 0x0080) != nullptr; }));
    cpu->code()->setCurrentItem(cpu->line_at(0xF000, 0x0080));
    cpu->run_to_cursor();
    s = wait_for([&](const DebugSnapshot& s) { return s.stopped && s.registers.ip == 0x0080; });
    ASSERT_TRUE(s);
    EXPECT_EQ(word(*s, 0x200), loops + 1);
    EXPECT_TRUE(s->breakpoints.empty());

    // At the stop the registers and flags are edited in place.
    QTableWidget* registers = cpu->registers();
    ASSERT_EQ(registers->verticalHeaderItem(0)->text(), "AX");
    ASSERT_TRUE(registers->item(0, 0)->flags() & Qt::ItemIsEditable);
    const uint16_t flags = s->registers.flags;
    registers->item(0, 0)->setText("1234");
    s = wait_for([](const DebugSnapshot& s) { return s.registers.ax == 0x1234; });
    ASSERT_TRUE(s);
    EXPECT_EQ(s->registers.flags, flags);
    auto* carry = cpu->findChildren<QCheckBox*>().at(8);
    ASSERT_EQ(carry->text(), "C");
    carry->click();
    s = wait_for([&](const DebugSnapshot& s) { return s.registers.flags != flags; });
    ASSERT_TRUE(s);
    EXPECT_EQ(s->registers.flags ^ flags, 0x0001);
    EXPECT_EQ(s->registers.ax, 0x1234);
    window_->pause_game();
    EXPECT_EQ(window_->emulation().machine().registers().ax, 0x1234);
    window_->resume_game();
}

// A debugger window floating on its own is part of the app: while it is
// the active window the game runs on; another window pauses it as usual.
TEST_F(DebugWindowsTest, AFloatingDebuggerWindowKeepsTheGameRunning) {
    ASSERT_TRUE(start("debug_target"));
    debug_->open(DebugWindows::Kind::ports);
    QDockWidget* dock = debug_->dock(DebugWindows::Kind::ports);
    dock->setFloating(true);
    QApplication::setActiveWindow(dock);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dock));
    EXPECT_FALSE(window_->game_paused());
    const uint64_t frames = window_->emulation().frames_completed();
    ASSERT_TRUE(wait_until([&] { return window_->emulation().frames_completed() > frames + 10; }));
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(wait_until([&] { return window_->game_paused(); }));
    QApplication::setActiveWindow(window_.get());
    EXPECT_TRUE(wait_until([&] { return !window_->game_paused(); }));
}

TEST_F(DebugWindowsTest, AMemoryEditReachesTheMachineAndASearchFindsTheCode) {
    ASSERT_TRUE(start("debug_target"));
    debug_->open(DebugWindows::Kind::memory);
    auto* memory = debug_->memory();
    memory->set_space(volarion::debug::Space::internal_ram);
    memory->go_to(0x0300);
    ASSERT_TRUE(wait_for([](const DebugSnapshot& s) {
        return s.view.space == volarion::debug::Space::internal_ram && s.view.memory_start == 0x300;
    }));
    ASSERT_TRUE(wait_until([&] { return memory->table()->item(0, 5) && memory->table()->item(0, 5)->text() == "00"; }));
    memory->table()->item(0, 5)->setText("5A");
    ASSERT_TRUE(wait_for([](const DebugSnapshot& s) { return s.ram[0x305] == 0x5A && !s.memory.empty() && s.memory[5] == 0x5A; }));
    window_->pause_game();
    EXPECT_EQ(window_->emulation().machine().internal_ram()[0x305], 0x5A);
    window_->resume_game();
    EXPECT_EQ(memory->table()->item(0, 16)->text().mid(5, 1), "Z");

    // loop_top's inc word [0x200], found through the CPU's view of the ROM.
    memory->set_space(volarion::debug::Space::cpu);
    memory->go_to(0xF0000);
    ASSERT_TRUE(memory->search("FF 06 00 02"));
    ASSERT_TRUE(wait_until([&] { return memory->result()->text().startsWith("found"); }));
    EXPECT_EQ(memory->result()->text(), "found at F0040");
    ASSERT_TRUE(wait_for([](const DebugSnapshot& s) { return s.view.memory_start == 0xF0040; }));
    EXPECT_FALSE(memory->search("12 XY"));
}

// video_sprites_40: forty sprites of a solid tile (tile 1, colour 3) on
// line 64: 0-7 right of the picture, 8-31 drawn, 32-39 past the 32 a line.
TEST_F(DebugWindowsTest, TheSpriteTilePaletteAndPortWindowsShowTheCartridgesValues) {
    ASSERT_TRUE(start("video_sprites_40"));
    for (auto k : {DebugWindows::Kind::sprites, DebugWindows::Kind::tiles, DebugWindows::Kind::palettes,
                   DebugWindows::Kind::ports})
        debug_->open(k);
    debug_->tiles()->choose(0, 0, 8);
    ASSERT_TRUE(wait_for([](const DebugSnapshot& s) { return s.ports[0x06] == 40 && (s.ports[0x00] & 4); }));
    ASSERT_TRUE(wait_until([&] { return debug_->sprites()->table()->item(39, 5) != nullptr; }));
    process_for(300);  // a copy made after the table was written is shown
    QTableWidget* sprites = debug_->sprites()->table();
    struct Row {
        int index;
        const char* x;
        const char* drawn;
        const char* why;
    };
    const Row rows[] = {{0, "232", "no", "right of the picture"},
                        {8, "0", "yes", ""},
                        {31, "184", "yes", ""},
                        {32, "192", "no", "32 sprites come first on each of its lines"},
                        {40, nullptr, "no", "not among the entries ports 0x05 and 0x06 show"}};
    for (const Row& r : rows) {
        if (r.x) {
            EXPECT_EQ(sprites->item(r.index, 0)->text().toStdString(), r.x) << "sprite " << r.index;
        }
        EXPECT_EQ(sprites->item(r.index, 5)->text().toStdString(), r.drawn) << "sprite " << r.index;
        EXPECT_EQ(sprites->item(r.index, 6)->text().toStdString(), r.why) << "sprite " << r.index;
    }
    EXPECT_EQ(sprites->item(8, 1)->text(), "64");
    EXPECT_EQ(sprites->item(8, 2)->text(), "1");
    EXPECT_EQ(sprites->item(8, 3)->text(), "8");
    // Tile 1 in palette 8: colour 3 is pool shade 7, black; the palette's
    // row in the palette window has the same black as its fourth swatch.
    const QImage& tiles = debug_->tiles()->picture();
    ASSERT_EQ(tiles.size(), QSize(256, 128));
    EXPECT_EQ(tiles.pixel(8 + 3, 5) & 0xFFFFFF, 0x000000u);
    const QImage& palettes = debug_->palettes()->picture();
    const int sw = volarion::shell::PalettesPane::kSwatch;
    EXPECT_EQ(palettes.pixel(3 * sw + 2, 8 * sw + 2) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(palettes.width(), 4 * sw);  // the mono console's four shades a palette
    // The ports by name, with the values the cartridge wrote.
    QTableWidget* ports = debug_->ports()->table();
    EXPECT_EQ(ports->item(0x06, 0)->text(), "sprite_count");
    EXPECT_EQ(ports->item(0x06, 1)->text(), "28");
    EXPECT_EQ(ports->item(0x04, 1)->text(), "0F");
    EXPECT_EQ(ports->item(0x0D, 0)->text(), "sprite_window+1");
    EXPECT_EQ(ports->item(0x31, 2)->text(), "01110000");
}

// video_colours: colour mode; screen 1's map at 0x1000 shows colour 0 of
// palettes 0-3 in its first four tiles: white, black, 0x8C3 and 0x1E7.
TEST_F(DebugWindowsTest, TheMapAndPaletteWindowsShowTheColourCartridge) {
    ASSERT_TRUE(start("video_colours"));
    debug_->open(DebugWindows::Kind::maps);
    debug_->open(DebugWindows::Kind::palettes);
    debug_->maps()->choose(0);
    ASSERT_TRUE(wait_for([](const DebugSnapshot& s) { return s.ports[0x07] == 0x02 && (s.ports[0x00] & 1); }));
    process_for(300);
    const QImage& map = debug_->maps()->picture();
    ASSERT_EQ(map.size(), QSize(256, 256));
    const std::pair<QPoint, uint32_t> pixels[] = {{{4, 4}, 0xFFFFFF}, {{12, 4}, 0x000000}, {{20, 4}, 0x88CC33},
                                                  {{28, 4}, 0x11EE77}, {{100, 100}, 0xFFFFFF}};
    for (const auto& [at, colour] : pixels) EXPECT_EQ(map.pixel(at) & 0xFFFFFF, colour) << at.x() << "," << at.y();
    // Scroll 0, 0: the frame of what the screen shows runs along row 0.
    EXPECT_EQ(map.pixel(0, 0) & 0xFFFFFF, volarion::host::kOutlineColour & 0xFFFFFF);
    EXPECT_EQ(map.pixel(223, 143) & 0xFFFFFF, volarion::host::kOutlineColour & 0xFFFFFF);
    const QImage& palettes = debug_->palettes()->picture();
    const int sw = volarion::shell::PalettesPane::kSwatch;
    EXPECT_EQ(palettes.width(), 16 * sw);
    EXPECT_EQ(palettes.pixel(2, 2 * sw + 2) & 0xFFFFFF, 0x88CC33u);
    EXPECT_EQ(palettes.pixel(2, 3 * sw + 2) & 0xFFFFFF, 0x11EE77u);
}

}  // namespace
