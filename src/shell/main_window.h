// The top-level window: the device screen scaled up, the menu of the
// handheld app (File, System, About), the keys and the control of the
// emulation thread.
#pragma once

#include <QAction>
#include <QImage>
#include <QMainWindow>
#include <QString>
#include <QTimer>
#include <vector>

namespace volarion::shell {

class ScreenView;

class MainWindow : public QMainWindow {
public:
    MainWindow();
    ~MainWindow() override;

    // The commands of the menu, callable directly (tests, command line).
    bool start_game(const QString& path);  // load and run; false when it did not start
    void pause_game();                     // what a click on the screen does
    void resume_game();
    void reset_game();
    void close_app();

    bool game_exists() const { return game_exists_; }
    bool owns_display() const { return owns_display_; }
    // Actions by their menu text, for the menu states.
    QAction* load_action() const { return load_; }
    QAction* resume_action() const { return resume_; }
    QAction* reset_action() const { return reset_; }
    const std::vector<QAction*>& cpu_actions() const { return cpu_; }
    void update_menu_states();

    // The current picture of the device screen as the window shows it.
    QImage device_image() const;

    // Warning boxes go through here, so that tests can collect them instead.
    using WarningSink = void (*)(const QString& text);
    static void set_warning_sink(WarningSink sink);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build_menus();
    void load_rom();
    bool open_display_and_keys();
    bool run_current();
    void end_run(bool write_save);
    void update_keys();
    void warn(const QString& text);
    void update_title();

    ScreenView* view_;
    QAction* load_ = nullptr;
    QAction* resume_ = nullptr;
    QAction* reset_ = nullptr;
    std::vector<QAction*> cpu_;
    QTimer frame_timer_;
    QString rom_path_;
    QString warned_path_;  // the cartridge whose load warnings were shown
    bool game_exists_ = false;
    bool owns_display_ = false;
    bool closing_ = false;
    uint32_t keyboard_buttons_ = 0;
    uint32_t pad_buttons_ = 0;
};

}  // namespace volarion::shell
