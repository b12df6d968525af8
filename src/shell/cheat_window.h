// System > Cheats: the running game's cheat list (name, code, on/off; a
// change takes effect at once and is kept for that game) and the cheat
// search (the bytes of internal RAM and save RAM that changed as the game's
// value changed, narrowed step by step). A window of its own beside the
// game, which goes on running meanwhile.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "host/cheats.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

namespace volarion::shell {

class CheatWindow : public QDialog {
public:
    explicit CheatWindow(QWidget* parent);

    // The window's side of the game: the list changed (applied and kept by
    // the window's owner), and the memory now (false while no game runs).
    std::function<void(const std::vector<host::CheatEntry>&)> on_list_changed;
    std::function<bool(std::vector<uint8_t>& ram, std::vector<uint8_t>& save)> read_memory;

    // A game started (its list) or stopped (empty, running false): the
    // list is shown and the search starts over.
    void show_game(const std::vector<host::CheatEntry>& list, bool running);
    const std::vector<host::CheatEntry>& list() const { return list_; }

    // The list's commands, as the buttons do them; false with the reason
    // shown in the window when the code does not read.
    bool add_cheat(const QString& name, const QString& code);
    void set_enabled(int row, bool on);
    void remove_cheat(int row);

    // The search's commands: start, then narrow.
    void start_search();
    void narrow(host::CheatSearch::Compare compare, uint8_t value = 0);
    const host::CheatSearch& search() const { return search_; }
    // Adds the search result in row `row` as a cheat holding its value now.
    bool add_result(int row);

    QString message() const;
    QTableWidget* list_table() const { return table_; }
    QTableWidget* results_table() const { return results_; }
    QTabWidget* pages() const { return pages_; }

private:
    void show_list();
    void show_results();
    void changed();
    void say(const QString& text, bool error);

    std::vector<host::CheatEntry> list_;
    host::CheatSearch search_;
    bool running_ = false;
    bool showing_ = false;
    QTabWidget* pages_;
    QTableWidget* table_;
    QLineEdit* name_;
    QLineEdit* code_;
    QPushButton* add_;
    QPushButton* remove_;
    QTableWidget* results_;
    QLabel* count_;
    QSpinBox* value_;
    std::vector<QPushButton*> narrow_buttons_;
    QPushButton* start_;
    QPushButton* add_result_;
    QLabel* message_;
};

}  // namespace volarion::shell
