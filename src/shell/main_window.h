// The top-level window: the game's picture, the menus (File, View, System,
// About), the keys and gamepads, and the control of the emulation thread.
#pragma once

#include <QActionGroup>
#include <QMainWindow>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

#include "host/options.h"
#include "host/cheats.h"
#include "shell/emu_thread.h"
#include "shell/game_profile.h"
#include "shell/key_map.h"

class QAction;
class QLabel;
class QMenu;

namespace volarion::shell {

class ScreenView;
class DebugWindows;
class CheatWindow;

// The name that stands for the demo cartridge built into the app, in
// start_game, the recent files and the hand-over from a second start.
inline const QString kDemoCartridge = QStringLiteral("demo");

using Rotation = host::Rotation;

class MainWindow : public QMainWindow {
public:
    MainWindow();
    ~MainWindow() override;

    // The commands of the menu, callable directly (tests, command line).
    // Loads and runs (kDemoCartridge: the demo); false when it did not start.
    // A cartridge in an archive holding several is asked for; patch, when
    // given, is applied in memory (the save then takes its name), else the
    // patch beside the cartridge with its name, if any.
    bool start_game(const QString& path, const QString& patch = QString());
    void apply_patch();  // File > Apply patch: asks for a patch file for the running cartridge
    // For this run only (the command line): the sound switch off.
    void set_sound_off_for_run();
    void load_rom();                       // File > Load ROM: asks for a file
    void pause_game();
    void resume_game();
    void toggle_pause();
    void reset_game();
    void stop_game();  // File > Stop game: writes the save, back to the title
    // Closes the app as File > Quit does, writing the save. By a signal
    // (SIGTERM, SIGINT, SIGHUP) no one may be there to answer a box: what
    // goes wrong (a save that cannot be written) is written to the error
    // stream and the log, and the app ends.
    void close_app(bool by_signal = false);
    void set_scale(int scale);
    void set_device_layout(bool on);
    void set_rotation(Rotation rotation);
    // The LCD's look (View > LCD), kept in the settings.
    void set_lcd(const host::LcdSettings& lcd);
    const host::LcdSettings& lcd() const { return lcd_; }
    void turn();  // the hand-turn key: shows the other orientation
    void set_full_screen(bool on);
    // In full screen the mouse cursor hides after this long without motion,
    // and a move to the screen's top shows the menu bar.
    static constexpr int kCursorHideMs = 1500;
    bool cursor_hidden() const;
    void set_pause_when_inactive(bool on);
    void set_fast_forward_hold(bool held);      // Tab held down
    void set_fast_forward_toggle(bool on);      // the toggle, at the chosen multiple
    void set_fast_forward_multiple(int multiple);
    QString take_screenshot();  // F12; the file written, empty on failure
    // Save states, slots 1-10 (Shift+F1-F10 save, F1-F10 load). A state
    // that does not load is said and the game goes on as it was.
    bool save_state(int slot);
    bool load_state(int slot);
    bool undo_load_state();  // back to where the last load_state found the game
    bool can_undo_load() const { return !undo_state_.empty(); }
    void set_rewind_hold(bool held);  // Backspace held
    void set_key_maps(const KeyMaps& maps);
    // Settings a game may have of its own (main_window_game.cpp). The
    // global ones, the running game's own, and what is in effect: the
    // game's where it has them, the global ones elsewhere.
    GameProfile global_profile() const;
    const host::GameSettings& game_settings() const { return game_settings_; }
    const GameProfile& in_effect() const { return in_effect_; }
    // System > Settings: asks, and takes the answer as apply_settings does.
    void open_settings();
    // Takes new global values (kept in the settings file) and the running
    // game's own (kept in its file); false when the game's file could not
    // be written (said), the values still in effect for this run.
    bool apply_settings(const host::SettingValues& global, const host::GameSettings& game);
    // The machine's settings: the global ones with the game's console model.
    Options machine_options() const;
    // System > Console: the game's own choice when it has one, else every game's.
    void set_console_model(ModelChoice model);
    // Cheats (main_window_cheats.cpp): the running game's list, kept in its
    // file by CRC (states/../cheats/CRC.cht), and System > Cheats, the
    // window that edits it and searches the game's memory (made at the
    // first call).
    CheatWindow* cheat_window();
    void open_cheats();
    const std::vector<host::CheatEntry>& cheat_list() const { return cheats_; }
    // Recording (main_window_record.cpp, File > Record): every frame of the
    // running game with its sound into path (the kind by its extension:
    // .mkv, .mp4, .gif, .webp); stopped by stop_recording, Stop game, a new
    // game and Quit. False with the reason said.
    bool start_recording(const QString& path);
    bool stop_recording();
    bool recording() { return emu_.recorder().active(); }
    // The record toggle: starts a recording of that extension into the
    // videos folder, or stops the one being made.
    void toggle_recording(const QString& extension);
    // The window became active (true) or lost the focus to another window.
    void activation_changed(bool active);

    bool game_exists() const { return emu_.running(); }
    bool game_paused() const { return user_paused_ || inactive_paused_; }
    QString rom_path() const { return rom_path_; }
    EmuThread& emulation() { return emu_; }
    ScreenView* view() const { return view_; }
    // The Debug menu's windows (shell/debug_windows.h).
    DebugWindows* debug_windows() const { return debug_; }
    bool upright() const { return upright_; }
    int speed() const { return emu_.speed(); }
    int scale() const { return scale_; }
    Rotation rotation() const { return rotation_; }
    const KeyMaps& key_maps() const { return key_maps_; }
    const QStringList& recent_files() const { return recent_; }
    QString status_text() const;
    const Options& options() const { return options_; }
    void set_options(const Options& options);
    bool debug_monitor() const { return debug_monitor_; }
    uint32_t console_buttons() const { return held_bits(); }

    // Actions, for the menu states.
    QAction* load_action() const { return load_; }
    QAction* pause_action() const { return pause_; }
    QAction* resume_action() const { return resume_; }
    QAction* reset_action() const { return reset_; }
    QMenu* recent_menu() const { return recent_menu_; }
    QAction* load_slot_action(int slot) const { return load_slots_[slot - 1]; }  // slot 1-10
    void update_menu_states();

    // Warning boxes and the file chooser go through here, so that tests can
    // collect and answer them instead.
    using WarningSink = void (*)(const QString& text);
    static void set_warning_sink(WarningSink sink);
    using FileChooser = QString (*)(const QString& folder);
    static void set_file_chooser(FileChooser chooser);

    // Says in the status bar (and the log) that no sound device opened.
    void set_sound_unavailable(const QString& reason);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build_menus();
    void load_settings();
    void save_settings();
    void apply_pause();
    // The picture the window took last, shown again (turned, in another layout).
    void show_held_picture();
    void frame_arrived();
    void poll_pads();
    void update_orientation();
    void update_buttons();
    void release_held_keys();  // console buttons, fast-forward and rewind
    uint32_t held_bits() const;
    void fit_window();
    void warn(const QString& text);
    void update_title();
    void add_recent(const QString& path);
    void rebuild_recent_menu();
    void update_speed();
    void update_state_menus();
    bool end_game();  // stops the run and writes the save; false when the save failed
    // The game's own settings, read from its file before it starts (what
    // went wrong with the file is said), or none while no game runs.
    void load_game_settings(const Machine& machine);
    void clear_game_settings();
    void load_cheats(Machine& machine);
    void set_cheat_list(const std::vector<host::CheatEntry>& list);
    bool read_game_memory(std::vector<uint8_t>& ram, std::vector<uint8_t>& save);
    bool save_game_settings();
    // Puts the settings in effect into the emulation and the keys.
    void apply_profile();
    void build_record_menu(QMenu* file);
    void update_record_menu();
    std::vector<std::pair<QAction*, QString>> record_actions_;  // each with its extension
    QString recording_extension_;
    QString patch_path_;  // the explicit patch of the running game, kept over Reset

    ScreenView* view_;
    DebugWindows* debug_ = nullptr;
    EmuThread emu_;
    QTimer pad_timer_;
    QTimer cursor_timer_;
    bool menu_by_mouse_ = false;  // the menu bar shown by a move to the top in full screen
    QLabel* sound_label_ = nullptr;
    QAction* load_ = nullptr;
    QAction* pause_ = nullptr;
    QAction* resume_ = nullptr;
    QAction* reset_ = nullptr;
    QAction* stop_ = nullptr;
    QAction* device_layout_ = nullptr;
    QAction* full_screen_ = nullptr;
    QAction* pause_inactive_ = nullptr;
    QAction* fast_toggle_ = nullptr;
    QMenu* recent_menu_ = nullptr;
    QMenu* save_menu_ = nullptr;
    QMenu* load_menu_ = nullptr;
    QAction* undo_load_ = nullptr;
    std::vector<QAction*> save_slots_;
    std::vector<QAction*> load_slots_;
    std::vector<uint8_t> undo_state_;
    std::vector<QAction*> scale_actions_;
    std::vector<QAction*> rotation_actions_;
    std::vector<QAction*> multiple_actions_;
    QString rom_path_;
    std::string save_path_;  // the running game's save file; empty when it has none
    QString warned_path_;  // the cartridge whose load warnings were shown
    QString last_folder_;
    QStringList recent_;
    KeyMaps key_maps_;
    Options options_;
    bool debug_monitor_ = false;
    QSet<int> held_keys_;
    uint32_t pad_buttons_ = 0;
    int scale_ = 3;
    Rotation rotation_ = Rotation::automatic;
    host::LcdSettings lcd_;
    int turbo_a_ = 0, turbo_b_ = 0, turbo_other_ = 0;  // presses a second, from the settings
    int audio_latency_ = 50;  // milliseconds of sound queued ahead of the device
    host::Renderer renderer_ = host::Renderer::automatic;  // how the picture is drawn (from the next start)
    host::GameSettings game_settings_;  // the running game's own settings
    GameProfile in_effect_;             // the game's settings over the global ones
    std::vector<host::CheatEntry> cheats_;  // the running game's cheat list
    CheatWindow* cheat_window_ = nullptr;
    struct LcdCheck {
        QAction* action;
        const host::OptionDef* option;
        std::string value;  // checked when the option has it
    };
    std::vector<LcdCheck> lcd_checks_;
    bool upright_ = false;
    bool pause_when_inactive_ = true;
    bool user_paused_ = false;
    bool inactive_paused_ = false;
    bool fast_hold_ = false;
    bool fast_toggle_on_ = false;
    int fast_multiple_ = 4;
    bool closing_ = false;
    bool closing_by_signal_ = false;
};

}  // namespace volarion::shell
