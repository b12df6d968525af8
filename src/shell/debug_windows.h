// The Debug menu and its dockable windows: CPU (code around CS:IP with
// symbols, registers and flags, breakpoints, stepping), memory (a hex view
// of the CPU's address space and of each memory, with search and edit), I/O
// ports, tiles, palettes, the sprite table and the two screens' maps.
//
// The windows read only the copies the emulation thread makes (shell/
// debug_link.h): about ten a second while the game runs, and after every
// command while it stands at a stop. While every debugger window is closed
// the emulation thread has no link, and nothing of them costs any time.
//
// The stepping keys (F5, F10, F11, Shift+F11, from the key table in
// host/shortcuts.h) act while a debugger window has the focus; elsewhere the
// same keys keep the app's own meanings (state slots, full screen).
#pragma once

#include <QDockWidget>
#include <atomic>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/debug_link.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QScrollBar;
class QSpinBox;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace volarion::shell {

class EmuThread;
class DebugWindows;

// What every debugger window is: it shows a copy, and it takes the
// stepping keys while it (or a widget in it) has the focus.
class DebugPane : public QWidget {
public:
    explicit DebugPane(DebugWindows& windows);
    virtual void show_snapshot(const DebugSnapshot& s) = 0;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    DebugWindows& windows_;
};

class CpuPane : public DebugPane {
public:
    explicit CpuPane(DebugWindows& windows);
    void show_snapshot(const DebugSnapshot& s) override;
    // The code's lines as shown: "F000:0040", and whether a breakpoint marks it.
    QTreeWidget* code() const { return code_; }
    QTableWidget* registers() const { return registers_; }
    QLabel* state() const { return state_; }
    // Shows the code from an address (any form debug::parse_address takes, or a symbol).
    bool go_to(const QString& address);
    // The line of the code view at cs:ip, or null.
    QTreeWidgetItem* line_at(uint16_t cs, uint16_t ip) const;
    void run_to_cursor();
    bool load_symbols(const QString& path, QString& error);

private:
    void line_clicked(QTreeWidgetItem* item, int column);
    void register_edited(int row, int column);
    std::vector<CodeLine> lines_;
    QLabel* state_;
    QLineEdit* address_;
    QTreeWidget* code_;
    QTableWidget* registers_;
    std::vector<QCheckBox*> flags_;
    QCheckBox* halted_;
    Registers shown_{};
    bool filling_ = false;
    // The symbols last loaded, read-only, shared with the emulation thread.
    std::shared_ptr<const debug::Symbols> symbols_;
};

class MemoryPane : public DebugPane {
public:
    static constexpr int kRows = 16;
    explicit MemoryPane(DebugWindows& windows);
    void show_snapshot(const DebugSnapshot& s) override;
    void set_space(debug::Space space);
    void go_to(uint32_t address);
    // Searches for hex bytes ("12 AB 5") or, in quotes, text, from the
    // first byte shown on.
    bool search(const QString& what);
    QTableWidget* table() const { return table_; }
    uint32_t start() const { return start_; }
    QLabel* result() const { return result_; }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void request();
    void cell_edited(int row, int column);
    QComboBox* space_;
    QLineEdit* address_;
    QLineEdit* search_;
    QLabel* result_;
    QTableWidget* table_;
    QScrollBar* scroll_;
    uint32_t start_ = 0;
    uint64_t searches_seen_ = 0;
    bool filling_ = false;
};

class PortsPane : public DebugPane {
public:
    explicit PortsPane(DebugWindows& windows);
    void show_snapshot(const DebugSnapshot& s) override;
    QTableWidget* table() const { return table_; }

private:
    QTableWidget* table_;
};

class TilesPane : public DebugPane {
public:
    explicit TilesPane(DebugWindows& windows);
    void show_snapshot(const DebugSnapshot& s) override;
    // bank 0/1, format -1 for the display's or a host::TileFormat, palette 0-15.
    void choose(int bank, int format, int palette);
    const QImage& picture() const { return picture_; }

private:
    QComboBox* bank_;
    QComboBox* format_;
    QSpinBox* palette_;
    QLabel* label_;
    QLabel* info_;
    QImage picture_;
};

class PalettesPane : public DebugPane {
public:
    // Each colour a swatch of this many pixels, sixteen a row, a row a palette.
    static constexpr int kSwatch = 16;
    explicit PalettesPane(DebugWindows& windows);
    void show_snapshot(const DebugSnapshot& s) override;
    const QImage& picture() const { return picture_; }

private:
    QLabel* label_;
    QLabel* info_;
    QImage picture_;
};

class SpritesPane : public DebugPane {
public:
    explicit SpritesPane(DebugWindows& windows);
    void show_snapshot(const DebugSnapshot& s) override;
    QTableWidget* table() const { return table_; }

private:
    QLabel* info_;
    QTableWidget* table_;
};

class MapsPane : public DebugPane {
public:
    explicit MapsPane(DebugWindows& windows);
    void show_snapshot(const DebugSnapshot& s) override;
    void choose(int screen);
    const QImage& picture() const { return picture_; }

private:
    QComboBox* screen_;
    QCheckBox* outline_;
    QLabel* label_;
    QLabel* info_;
    QImage picture_;
};

class DebugWindows : public QObject {
public:
    DebugWindows(QMainWindow& window, EmuThread& emu, QMenu& menu);
    ~DebugWindows() override;

    enum class Kind { cpu, memory, ports, tiles, palettes, sprites, maps };
    // Opens (shows and raises) a window.
    void open(Kind kind);
    QDockWidget* dock(Kind kind) const;
    CpuPane* cpu() const { return cpu_; }
    MemoryPane* memory() const { return memory_; }
    PortsPane* ports() const { return ports_; }
    TilesPane* tiles() const { return tiles_; }
    PalettesPane* palettes() const { return palettes_; }
    SpritesPane* sprites() const { return sprites_; }
    MapsPane* maps() const { return maps_; }
    // Some debugger window is open: the emulation thread has the link.
    bool any_open() const { return attached_; }
    // The active window is a floating debugger window.
    bool has_active_window() const;
    DebugLink& link() { return link_; }
    // The newest copy the windows show.
    std::shared_ptr<const DebugSnapshot> snapshot() const { return shown_; }

    // The stepping commands (the keys, the CPU window's buttons).
    void continue_run();
    void break_now();
    void step();
    void step_over();
    void step_out();
    // The key's command ("debug_step"), or empty when it is none of the
    // debugger's keys.
    static std::string key_command(int key_with_modifiers);
    bool run_key(const std::string& command);

    DebugView& view() { return view_; }
    void view_changed();  // a window changed what it wants copied

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void add_dock(Kind kind, const QString& title, DebugPane* pane, QMenu& menu);
    void update_attachment();
    void snapshot_arrived();
    void refresh();

    QMainWindow& window_;
    EmuThread& emu_;
    DebugLink link_;
    DebugView view_;
    std::vector<std::pair<Kind, QDockWidget*>> docks_;
    CpuPane* cpu_ = nullptr;
    MemoryPane* memory_ = nullptr;
    PortsPane* ports_ = nullptr;
    TilesPane* tiles_ = nullptr;
    PalettesPane* palettes_ = nullptr;
    SpritesPane* sprites_ = nullptr;
    MapsPane* maps_ = nullptr;
    QTimer timer_;
    bool attached_ = false;
    std::atomic<bool> pending_{false};
    std::shared_ptr<const DebugSnapshot> shown_;
    std::string last_stop_message_;
};

}  // namespace volarion::shell
