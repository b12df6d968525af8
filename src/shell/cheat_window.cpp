/*
 * Shows a game's cheat list and a memory search on two tabs, with one message line below both.
 * list_ and search_ hold the real state and the tables are filled from them, so a command changes
 * the state first, then refreshes the table, and reports list changes through on_list_changed. The
 * owner supplies that callback and read_memory, and calls show_game when a game starts or stops. A
 * search result becomes a cheat by the same add_cheat path as a typed code.
 */
#include "shell/cheat_window.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace volarion::shell {

namespace {

// Results shown at most: a list longer than this is narrowed first.
constexpr size_t kShownResults = 200;

// Pads with zeros to the given width, so 0x500 with 5 digits gives "00500", the address form that
// cheat codes use.
QString hex(uint32_t v, int digits) { return QString("%1").arg(v, digits, 16, QChar('0')).toUpper(); }

}  // namespace

CheatWindow::CheatWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Cheats");
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    layout->addWidget(pages_);

    // The list.
    auto* list_page = new QWidget(pages_);
    auto* list_layout = new QVBoxLayout(list_page);
    table_ = new QTableWidget(0, 3, list_page);
    table_->setHorizontalHeaderLabels({"On", "Name", "Code"});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    list_layout->addWidget(table_);
    auto* form = new QFormLayout;
    name_ = new QLineEdit(list_page);
    code_ = new QLineEdit(list_page);
    code_->setPlaceholderText("00500=77, or 4A123=00?C3 for a ROM byte; several joined by +");
    form->addRow("&Name:", name_);
    form->addRow("C&ode:", code_);
    list_layout->addLayout(form);
    auto* list_buttons = new QHBoxLayout;
    add_ = new QPushButton("&Add", list_page);
    remove_ = new QPushButton("&Remove", list_page);
    list_buttons->addWidget(add_);
    list_buttons->addWidget(remove_);
    list_buttons->addStretch();
    list_layout->addLayout(list_buttons);
    connect(add_, &QPushButton::clicked, this, [this] {
        if (add_cheat(name_->text(), code_->text())) {
            name_->clear();
            code_->clear();
        }
    });
    connect(remove_, &QPushButton::clicked, this, [this] { remove_cheat(table_->currentRow()); });
    // A name or code edited in its cell; a code that does not read is said
    // and the old one stays.
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // show_list raises showing_ while it fills the table, because setting cells emits this
        // signal too; without the check each refill would be written back and reported as an edit.
        if (showing_ || item->row() >= int(list_.size())) return;
        host::CheatEntry& e = list_[item->row()];
        if (item->column() == 0) {
            // The signal also comes for changes other than the tick, so an unchanged state is not
            // reported.
            if (e.enabled == (item->checkState() == Qt::Checked)) return;
            e.enabled = item->checkState() == Qt::Checked;
        } else if (item->column() == 1) {
            e.name = item->text().toStdString();
        } else if (item->column() == 2) {
            // The parsed cheats are thrown away: only whether the code reads matters here, since
            // an entry keeps its code as text.
            std::vector<Cheat> check;
            std::string error;
            if (!host::parse_cheats(item->text().toStdString(), check, error)) {
                say(item->text() + ": " + QString::fromStdString(error), true);
                // Shown again once this signal is over: the item is replaced.
                QMetaObject::invokeMethod(this, [this] { show_list(); }, Qt::QueuedConnection);
                return;
            }
            // The entry gets the tidied code at once, while the cell keeps what was typed until
            // the table is next filled.
            e.code = item->text().trimmed().toUpper().toStdString();
        } else {
            return;
        }
        changed();
    });
    pages_->addTab(list_page, "&List");

    // The search.
    auto* search_page = new QWidget(pages_);
    auto* search_layout = new QVBoxLayout(search_page);
    search_layout->addWidget(new QLabel("Start, change the value in the game, then keep the bytes that changed "
                                        "as it did; repeat until few are left.",
                                        search_page));
    auto* steps = new QHBoxLayout;
    start_ = new QPushButton("&Start", search_page);
    steps->addWidget(start_);
    connect(start_, &QPushButton::clicked, this, [this] { start_search(); });
    using Compare = host::CheatSearch::Compare;
    const std::pair<const char*, Compare> kSteps[] = {{"&Unchanged", Compare::same},
                                                      {"&Changed", Compare::changed},
                                                      {"&Greater", Compare::increased},
                                                      {"L&ess", Compare::decreased},
                                                      {"E&qual to:", Compare::equals}};
    for (const auto& [text, compare_of_step] : kSteps) {
        // A plain copy, since C++17 does not let a lambda capture a structured binding.
        const Compare compare = compare_of_step;
        auto* b = new QPushButton(text, search_page);
        steps->addWidget(b);
        narrow_buttons_.push_back(b);
        // The spin box is read at the click, so each step uses the value shown at that moment.
        connect(b, &QPushButton::clicked, this, [this, compare] { narrow(compare, uint8_t(value_->value())); });
    }
    value_ = new QSpinBox(search_page);
    value_->setRange(0, 255);
    // The box shows and reads hexadecimal: 119 appears as 0x77.
    value_->setDisplayIntegerBase(16);
    value_->setPrefix("0x");
    steps->addWidget(value_);
    steps->addStretch();
    search_layout->addLayout(steps);
    count_ = new QLabel(search_page);
    search_layout->addWidget(count_);
    results_ = new QTableWidget(0, 3, search_page);
    results_->setHorizontalHeaderLabels({"Address", "Before", "Now"});
    results_->horizontalHeader()->setStretchLastSection(true);
    results_->setSelectionBehavior(QAbstractItemView::SelectRows);
    results_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    results_->verticalHeader()->hide();
    search_layout->addWidget(results_);
    add_result_ = new QPushButton("Add as &cheat (holds the value it has now)", search_page);
    search_layout->addWidget(add_result_);
    connect(add_result_, &QPushButton::clicked, this, [this] { add_result(results_->currentRow()); });
    connect(results_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { add_result(row); });
    pages_->addTab(search_page, "&Search");

    message_ = new QLabel(this);
    message_->setWordWrap(true);
    layout->addWidget(message_);
    resize(520, 420);
    // This must come last: it writes to the message, both tables and the buttons, whose pointers
    // have no value until they are created above.
    show_game({}, false);
}

// The search is replaced because its candidates belong to the previous game's memory. running_ is
// set before the two refreshes, which enable or disable the controls by it. on_list_changed is not
// called, as the list came from the owner.
void CheatWindow::show_game(const std::vector<host::CheatEntry>& list, bool running) {
    list_ = list;
    running_ = running;
    search_ = host::CheatSearch{};
    say(running ? QString() : "No game runs.", false);
    show_list();
    show_results();
}

void CheatWindow::say(const QString& text, bool error) {
    message_->setText(text);
    message_->setStyleSheet(error ? "color: #c00000" : "");
}

QString CheatWindow::message() const { return message_->text(); }

// Hands over the whole list, not the single change, and does nothing while the owner has set no
// callback.
void CheatWindow::changed() {
    if (on_list_changed) on_list_changed(list_);
}

// With no game running it returns false and leaves the message as it was. A code that parses is
// added switched on, shown in the table and then reported to the owner.
bool CheatWindow::add_cheat(const QString& name, const QString& code) {
    if (!running_) return false;
    std::vector<Cheat> check;
    std::string error;
    if (!host::parse_cheats(code.toStdString(), check, error)) {
        say((code.isEmpty() ? QString("The code") : code) + ": " + QString::fromStdString(error), true);
        return false;
    }
    // A blank name is replaced by the code itself: 00500=7f added without a name is listed as
    // "00500=7F".
    const QString shown = name.trimmed().isEmpty() ? code.trimmed().toUpper() : name.trimmed();
    list_.push_back(host::CheatEntry{shown.toStdString(), code.trimmed().toUpper().toStdString(), true});
    say(QString("Added %1.").arg(shown), false);
    show_list();
    changed();
    return true;
}

// Setting the state an entry already has does nothing, so the owner hears only of real changes.
void CheatWindow::set_enabled(int row, bool on) {
    if (row < 0 || row >= int(list_.size()) || list_[row].enabled == on) return;
    list_[row].enabled = on;
    show_list();
    changed();
}

void CheatWindow::remove_cheat(int row) {
    // The table's current row is -1 when none is selected, so Remove without a selection ends
    // here.
    if (row < 0 || row >= int(list_.size())) return;
    list_.erase(list_.begin() + row);
    show_list();
    changed();
}

// Fills the table again from list_, one row per entry in the same order; the edit handler and
// remove_cheat rely on a row number being an index into list_.
void CheatWindow::show_list() {
    showing_ = true;
    table_->setRowCount(int(list_.size()));
    for (int i = 0; i < int(list_.size()); ++i) {
        auto* on = new QTableWidgetItem;
        on->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        on->setCheckState(list_[i].enabled ? Qt::Checked : Qt::Unchecked);
        table_->setItem(i, 0, on);
        table_->setItem(i, 1, new QTableWidgetItem(QString::fromStdString(list_[i].name)));
        table_->setItem(i, 2, new QTableWidgetItem(QString::fromStdString(list_[i].code)));
    }
    table_->resizeColumnToContents(0);
    for (QWidget* w : std::initializer_list<QWidget*>{add_, remove_, name_, code_, table_}) w->setEnabled(running_);
    showing_ = false;
}

void CheatWindow::start_search() {
    std::vector<uint8_t> ram, save;
    // Without a callback, or when it reports no memory, the search and its results stay as they
    // were.
    if (!read_memory || !read_memory(ram, save)) return;
    search_.start(ram, save);
    show_results();
}

void CheatWindow::narrow(host::CheatSearch::Compare compare, uint8_t value) {
    std::vector<uint8_t> ram, save;
    // The cheap checks come first, so memory is fetched only when there is a started search to
    // narrow.
    if (!search_.started() || !read_memory || !read_memory(ram, save)) return;
    search_.narrow(compare, ram, save, value);
    show_results();
}

// Fills the result rows in candidate order, which add_result needs to find the candidate behind a
// row, and then sets the count text and the buttons to match the search. The count covers all
// remaining bytes, even when only the first 200 have rows.
void CheatWindow::show_results() {
    const auto shown = search_.candidates(kShownResults);
    results_->setRowCount(int(shown.size()));
    for (int i = 0; i < int(shown.size()); ++i) {
        results_->setItem(i, 0, new QTableWidgetItem(hex(shown[i].address, 5)));
        // Each value is shown in both bases, so 77 reads "4D (77)".
        results_->setItem(i, 1, new QTableWidgetItem(QString("%1 (%2)").arg(hex(shown[i].previous, 2)).arg(shown[i].previous)));
        results_->setItem(i, 2, new QTableWidgetItem(QString("%1 (%2)").arg(hex(shown[i].current, 2)).arg(shown[i].current)));
    }
    if (!search_.started())
        count_->setText(running_ ? "Not started." : QString());
    else if (search_.count() > shown.size())
        count_->setText(QString("%1 bytes left (the first %2 shown).").arg(search_.count()).arg(shown.size()));
    else
        count_->setText(QString("%1 bytes left.").arg(search_.count()));
    start_->setEnabled(running_);
    // Narrowing needs an earlier memory reading to compare with, so these buttons wait for Start.
    for (QPushButton* b : narrow_buttons_) b->setEnabled(running_ && search_.started());
    add_result_->setEnabled(running_ && search_.count() > 0);
}

// Asks for the candidates again with the same limit as show_results, so the row number matches.
// The value is the one from the last start or narrowing step, not a fresh read: address 0x500
// holding 0x4D then becomes "00500=4D".
bool CheatWindow::add_result(int row) {
    const auto shown = search_.candidates(kShownResults);
    if (row < 0 || row >= int(shown.size())) return false;
    const QString code = QString("%1=%2").arg(hex(shown[row].address, 5), hex(shown[row].current, 2));
    return add_cheat(QString("Found at %1").arg(hex(shown[row].address, 5)), code);
}

}  // namespace volarion::shell
