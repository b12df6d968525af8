/*
 * Fills the debugger's dock windows from snapshots of the machine and turns clicks, edits and keys
 * into commands on the link. A new copy raises one queued notice to the window thread, which
 * fetches the newest copy and hands it to every dock that isn't hidden. Panes steer what is copied
 * by changing one shared view and then calling view_changed. The effect of an edit comes back with
 * a later copy. Filling widgets fires the same signals as a user's edit, so the panes that can
 * write hold filling_ while they fill. The link is attached to the emulation thread only while
 * some dock isn't hidden.
 */
#include "shell/debug_windows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cstdio>

#include "host/debug_pictures.h"
#include "host/debug_symbols.h"
#include "host/shortcuts.h"
#include "shell/emu_thread.h"

namespace volarion::shell {

namespace {

// Copies while the game runs: about ten a second.
constexpr int kRefreshMs = 100;
// One screenful of the table, so a copy carries no bytes that have no cell.
constexpr int kMemoryBytes = MemoryPane::kRows * 16;

// The width is a minimum: hex(0x40, 4) gives "0040", but hex(0x12345, 4) still gives all five
// digits.
QString hex(uint32_t v, int digits) { return QString("%1").arg(v, digits, 16, QChar('0')).toUpper(); }

// The system's fixed-width font keeps bytes and addresses in columns.
QFont fixed_font() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

// The picture decoders get RAM and ports out of the same copy, so a picture never mixes two
// moments.
host::DisplayMemory display_of(const DebugSnapshot& s) {
    return host::DisplayMemory{s.model, s.ram, s.ports};
}

// pixels must hold at least w * h values, row after row without gaps. The copy goes line by line
// because Qt decides where each image row starts, and only scanLine knows that.
QImage image_of(const std::vector<uint32_t>& pixels, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) std::copy_n(&pixels[size_t(y) * w], w, reinterpret_cast<uint32_t*>(img.scanLine(y)));
    return img;
}

// The fast transformation repeats pixels instead of blending them, so at scale 2 each pixel
// becomes a sharp 2 by 2 block.
void show_scaled(QLabel* label, const QImage& image, int scale) {
    label->setPixmap(QPixmap::fromImage(image.scaled(image.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
}

// A new table item is editable by default, so the flags are replaced as a whole to make read-only
// the normal case. The item has no owner until a table takes it with setItem.
QTableWidgetItem* cell(const QString& text, bool editable = false) {
    auto* item = new QTableWidgetItem(text);
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable) f |= Qt::ItemIsEditable;
    item->setFlags(f);
    return item;
}

// Creates the cell on first use and afterwards touches only what differs, which spares repaints
// when most values stay the same. Each change made here fires cellChanged, so a pane that listens
// to that signal must have filling_ set before it calls this.
void set_text(QTableWidget* t, int row, int column, const QString& text, bool editable = false) {
    QTableWidgetItem* item = t->item(row, column);
    if (!item) {
        t->setItem(row, column, cell(text, editable));
        return;
    }
    if (item->text() != text) item->setText(text);
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable) f |= Qt::ItemIsEditable;
    if (item->flags() != f) item->setFlags(f);
}

// The registers in the order of the CPU window's table.
struct RegisterRow {
    const char* name;
    // A pointer to member, so that one table entry serves both to read the register for display
    // and to write it back after an edit.
    uint16_t Registers::*field;
};
// The index here is the table's row number: show_snapshot fills and register_edited writes by it,
// and the row headers are made from the same list.
constexpr RegisterRow kRegisterRows[] = {
    {"AX", &Registers::ax}, {"BX", &Registers::bx}, {"CX", &Registers::cx}, {"DX", &Registers::dx},
    {"SP", &Registers::sp}, {"BP", &Registers::bp}, {"SI", &Registers::si}, {"DI", &Registers::di},
    {"CS", &Registers::cs}, {"IP", &Registers::ip}, {"DS", &Registers::ds}, {"ES", &Registers::es},
    {"SS", &Registers::ss}, {"FLAGS", &Registers::flags},
};
// The flags the CPU window's boxes show, with their bits.
struct FlagBox {
    const char* name;
    uint16_t bit;
};
// flags_ is built by walking this list, so box i belongs to bit i of it. Flag bits without a box
// are left as they were when a box is toggled.
constexpr FlagBox kFlagBoxes[] = {{"O", 0x800}, {"D", 0x400}, {"I", 0x200}, {"T", 0x100}, {"S", 0x80},
                                  {"Z", 0x40},  {"A", 0x10},  {"P", 0x04},  {"C", 0x01}};

// The combo box stores the enum value with each name and the code reads that value back, so the
// order here decides only how the list looks.
const std::pair<debug::Space, const char*> kSpaces[] = {
    {debug::Space::cpu, "CPU view (through the banks)"},
    {debug::Space::internal_ram, "Internal RAM"},
    {debug::Space::rom, "Cartridge ROM"},
    {debug::Space::sram, "Cartridge SRAM"},
    {debug::Space::cartridge_eeprom, "Cartridge EEPROM"},
    {debug::Space::console_eeprom, "Console EEPROM"},
};

// The layout makes the new widget the parent of those passed in. The result itself has no parent
// until the caller puts it into a layout. The stretch at the end keeps the row packed to the left.
QWidget* row_of(std::initializer_list<QWidget*> widgets) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    for (QWidget* x : widgets) l->addWidget(x);
    l->addStretch(1);
    return w;
}

}  // namespace

// --- DebugPane -----------------------------------------------------------------------------

DebugPane::DebugPane(DebugWindows& windows) : windows_(windows) { setFocusPolicy(Qt::StrongFocus); }

bool DebugPane::event(QEvent* event) {
    // The stepping keys are taken here before any shortcut of the main
    // window sees them (F5 and F10 load states there, F11 is full screen):
    // accepted as an override, the key comes as a key press instead.
    if (event->type() == QEvent::ShortcutOverride) {
        // Key and modifiers are joined into the single number key_command compares: Shift+F11
        // arrives as Qt::Key_F11 | Qt::ShiftModifier, and so differs from plain F11.
        auto* key = static_cast<QKeyEvent*>(event);
        if (!DebugWindows::key_command(key->key() | int(key->modifiers())).empty()) {
            event->accept();
            return true;
        }
    }
    // Keys that are no stepping command aren't claimed, so the main window's shortcuts can still
    // have them.
    return QWidget::event(event);
}

void DebugPane::keyPressEvent(QKeyEvent* event) {
    const std::string command = DebugWindows::key_command(event->key() | int(event->modifiers()));
    // A held key repeats its press. Only the first one counts, so holding F11 makes one step and
    // not a stream of them.
    if (!command.empty() && !event->isAutoRepeat()) windows_.run_key(command);
    // Keys pressed in a debugger window are not the game's buttons.
    event->accept();
}

// --- CPU -------------------------------------------------------------------------------------

CpuPane::CpuPane(DebugWindows& windows) : DebugPane(windows) {
    auto* layout = new QVBoxLayout(this);
    // Each button is connected with the pane as context, so the connection ends when the pane is
    // destroyed.
    auto button = [&](const QString& text, const std::function<void()>& f) {
        auto* b = new QPushButton(text);
        // Reached by Tab but not by a click, so clicking a button leaves the keyboard focus where
        // it was, for example on the selected code line.
        b->setFocusPolicy(Qt::TabFocus);
        connect(b, &QPushButton::clicked, this, f);
        return b;
    };
    layout->addWidget(row_of({button("Continue (F5)", [this] { windows_.continue_run(); }),
                              button("Break", [this] { windows_.break_now(); }),
                              button("Step (F11)", [this] { windows_.step(); }),
                              button("Step over (F10)", [this] { windows_.step_over(); }),
                              button("Step out (Shift+F11)", [this] { windows_.step_out(); }),
                              button("Run to cursor", [this] { run_to_cursor(); })}));
    address_ = new QLineEdit;
    address_->setPlaceholderText("F000:0040, F0040, rom:7:0040 or a symbol");
    connect(address_, &QLineEdit::returnPressed, this, [this] { go_to(address_->text()); });
    layout->addWidget(row_of({new QLabel("Go to"), address_, button("Follow CS:IP", [this] {
                                  // Undoes what go_to did: from the next copy on, the code view
                                  // moves with the CPU again.
                                  windows_.view().follow_ip = true;
                                  windows_.view_changed();
                              }),
                              button("Load symbols...", [this] {
                                  const QString path = QFileDialog::getOpenFileName(this, "Load symbols");
                                  QString error;
                                  // An empty path means the dialog was cancelled, and the state
                                  // line stays as it is.
                                  if (!path.isEmpty() && !load_symbols(path, error)) state_->setText(error);
                              })}));
    state_ = new QLabel("Running");
    layout->addWidget(state_);
    auto* body = new QHBoxLayout;
    code_ = new QTreeWidget;
    code_->setColumnCount(5);
    code_->setHeaderLabels({"", "Address", "Label", "Bytes", "Instruction"});
    code_->setRootIsDecorated(false);
    code_->setUniformRowHeights(true);
    code_->setFont(fixed_font());
    code_->setColumnWidth(0, 24);
    // The marker column answers a single click, the other columns a double click. The column tests
    // keep a double click on the marker from being answered by the second connection too, where
    // one toggle would undo another.
    connect(code_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0) line_clicked(item, column);
    });
    connect(code_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (column != 0) line_clicked(item, column);
    });
    body->addWidget(code_, 3);
    auto* side = new QVBoxLayout;
    registers_ = new QTableWidget(static_cast<int>(std::size(kRegisterRows)), 1);
    registers_->setHorizontalHeaderLabels({"Value"});
    QStringList names;
    for (const RegisterRow& r : kRegisterRows) names << r.name;
    registers_->setVerticalHeaderLabels(names);
    registers_->setFont(fixed_font());
    registers_->horizontalHeader()->setStretchLastSection(true);
    connect(registers_, &QTableWidget::cellChanged, this, [this](int row, int column) { register_edited(row, column); });
    side->addWidget(registers_);
    auto* flags = new QWidget;
    auto* fl = new QHBoxLayout(flags);
    fl->setContentsMargins(0, 0, 0, 0);
    for (const FlagBox& f : kFlagBoxes) {
        auto* box = new QCheckBox(f.name);
        // Row -1 stands for a change that isn't in the register table. register_edited then
        // rebuilds the flags from all the boxes, and it reads the halted box on each call that
        // sends.
        connect(box, &QCheckBox::toggled, this, [this] { register_edited(-1, 0); });
        flags_.push_back(box);
        fl->addWidget(box);
    }
    side->addWidget(flags);
    halted_ = new QCheckBox("Halted");
    connect(halted_, &QCheckBox::toggled, this, [this] { register_edited(-1, 0); });
    side->addWidget(halted_);
    body->addLayout(side, 1);
    layout->addLayout(body, 1);
}

// A symbol is tried before an address, so a symbol named "F0040" wins over the number. Text that
// is neither leaves the view alone, puts the parser's message into the state line and returns
// false. On success only the view changes; the code itself comes with the next copy.
bool CpuPane::go_to(const QString& text) {
    debug::Address a;
    std::string error;
    const std::string wanted = text.trimmed().toStdString();
    const debug::Symbol* symbol = symbols_ ? symbols_->find(wanted) : nullptr;
    if (symbol)
        a = symbol->address;
    else if (!debug::parse_address(wanted, a, error)) {
        state_->setText(QString::fromStdString(error));
        return false;
    }
    DebugView& v = windows_.view();
    v.follow_ip = false;
    // Cleared first, so that the image offset of an earlier jump doesn't stay in the view beside
    // the new address.
    v.code_rom = -1;
    if (a.kind == debug::Address::Kind::rom) {
        // Shown where the banks map it now (worked out with the copy).
        v.code_rom = a.rom_offset;
    } else if (a.kind == debug::Address::Kind::segmented) {
        v.code_cs = a.segment;
        v.code_ip = a.offset;
    } else {
        // A linear address is shown in the segment of its 64 KB.
        v.code_cs = static_cast<uint16_t>((a.linear >> 4) & 0xF000);
        // With linear 0xF0040 the segment is 0xF004 & 0xF000 = 0xF000 and the offset 0x0040.
        // Segment times 16 plus offset gives 0xF0040 again.
        v.code_ip = static_cast<uint16_t>(a.linear & 0xFFFF);
    }
    windows_.view_changed();
    return true;
}

// Reads the file into a fresh set and puts it to use only when that worked, so a failed load
// leaves the earlier symbols in place.
bool CpuPane::load_symbols(const QString& path, QString& error) {
    auto symbols = std::make_shared<debug::Symbols>();
    std::string why;
    const auto s = windows_.snapshot();
    // The size of the cartridge image comes from the newest copy, and is 0 when there is no copy
    // yet.
    if (!host::load_symbols(path.toStdString(), s ? s->rom_bytes : 0, *symbols, why)) {
        error = QString::fromStdString(why);
        return false;
    }
    // The pane, for its lookups by name, and the link share this one object. A later load builds a
    // new set rather than changing this one, so a reader on the other thread never sees it half
    // filled.
    symbols_ = symbols;
    windows_.link().set_symbols(std::move(symbols));
    windows_.view_changed();
    return true;
}

// Compares linear addresses, because several segment and offset pairs name the same byte:
// F000:0040 and F004:0000 are both 0xF0040. The mask wraps at 1 MB, so FFFF:0010 becomes 0.
// Returns null when the address isn't among the lines shown.
QTreeWidgetItem* CpuPane::line_at(uint16_t cs, uint16_t ip) const {
    const uint32_t linear = (cs * 16u + ip) & 0xFFFFF;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].linear == linear) return code_->topLevelItem(static_cast<int>(i));
    return nullptr;
}

void CpuPane::line_clicked(QTreeWidgetItem* item, int) {
    const int i = code_->indexOfTopLevelItem(item);
    // Item i shows lines_[i], so the index is all that is needed to find the address. An item the
    // tree doesn't hold gives -1.
    if (i < 0 || i >= static_cast<int>(lines_.size())) return;
    windows_.link().toggle_breakpoint(lines_[i].cs, lines_[i].ip);
}

void CpuPane::run_to_cursor() {
    // With no current line the index is -1 and nothing is run.
    const int i = code_->indexOfTopLevelItem(code_->currentItem());
    if (i < 0 || i >= static_cast<int>(lines_.size())) return;
    windows_.link().run_to(lines_[i].cs, lines_[i].ip);
}

// Sends the whole register set, not one register: it starts from the values last shown, puts the
// edit in and posts the result. Called for table cells with their row and for the check boxes with
// row -1.
void CpuPane::register_edited(int row, int column) {
    if (filling_ || column != 0) return;
    Registers r = shown_;
    if (row >= 0) {
        bool ok = false;
        const uint32_t v = registers_->item(row, 0)->text().trimmed().toUInt(&ok, 16);
        if (!ok || v > 0xFFFF) {
            // The old value goes back into the cell. Without the flag, that setText would fire
            // cellChanged and send the unchanged registers as if they had been edited.
            filling_ = true;
            registers_->item(row, 0)->setText(hex(shown_.*kRegisterRows[row].field, 4));
            filling_ = false;
            return;
        }
        r.*kRegisterRows[row].field = static_cast<uint16_t>(v);
    } else {
        for (size_t i = 0; i < flags_.size(); ++i)
            r.flags = flags_[i]->isChecked() ? (r.flags | kFlagBoxes[i].bit) : (r.flags & ~kFlagBoxes[i].bit);
    }
    // Kept at once and not only with the next copy, so that a second edit made before that copy
    // builds on the first instead of taking it back.
    shown_ = r;
    windows_.link().set_registers(r, halted_->isChecked());
}

// Brings the state line, the code, the registers and the flags to the moment of the copy, and
// remembers its lines and registers for later clicks and edits.
void CpuPane::show_snapshot(const DebugSnapshot& s) {
    // The setters below fire cellChanged and toggled. Without this flag each of them would reach
    // register_edited and send registers to the machine while the boxes are still half filled.
    filling_ = true;
    if (s.stopped)
        state_->setText("Stopped: " + QString::fromStdString(s.stop.message));
    else
        state_->setText(QString("Running, frame %1").arg(s.frames));
    // The code: a marker column, the address, its label, bytes and text.
    lines_ = s.code;
    // The current instruction is found by linear address, so its line is marked even if the line
    // was written with another segment.
    const uint32_t here = (s.registers.cs * 16u + s.registers.ip) & 0xFFFFF;
    while (code_->topLevelItemCount() > static_cast<int>(lines_.size())) delete code_->takeTopLevelItem(0);
    while (code_->topLevelItemCount() < static_cast<int>(lines_.size())) code_->addTopLevelItem(new QTreeWidgetItem);
    // The tree keeps its items between copies and only their contents are rewritten. From here on
    // there is exactly one item for each line, which line_at and the click handlers rely on.
    for (size_t i = 0; i < lines_.size(); ++i) {
        const CodeLine& l = lines_[i];
        QTreeWidgetItem* item = code_->topLevelItem(static_cast<int>(i));
        item->setText(0, l.breakpoint ? QString::fromUtf8("\u25CF") : QString());
        item->setForeground(0, QColor(200, 0, 0));
        item->setText(1, QString::fromStdString(debug::format_segmented(l.cs, l.ip)));
        item->setText(2, QString::fromStdString(l.label));
        item->setText(3, QString::fromStdString(l.bytes));
        item->setText(4, QString::fromStdString(l.text));
        const bool current = l.linear == here;
        // Starts at 1 to leave the marker column plain. The empty brush matters because items are
        // reused: it removes the highlight from the line that was current before.
        for (int c = 1; c < 5; ++c) item->setBackground(c, current ? QColor(255, 240, 150) : QBrush());
    }
    // The registers: editable at a stop; running, they change under the hand.
    shown_ = s.registers;
    for (size_t row = 0; row < std::size(kRegisterRows); ++row)
        set_text(registers_, static_cast<int>(row), 0, hex(s.registers.*kRegisterRows[row].field, 4), s.stopped);
    for (size_t i = 0; i < flags_.size(); ++i) {
        flags_[i]->setChecked((s.registers.flags & kFlagBoxes[i].bit) != 0);
        flags_[i]->setEnabled(s.stopped);
    }
    halted_->setChecked(s.halted);
    halted_->setEnabled(s.stopped);
    filling_ = false;
}

// --- Memory ----------------------------------------------------------------------------------

MemoryPane::MemoryPane(DebugWindows& windows) : DebugPane(windows) {
    auto* layout = new QVBoxLayout(this);
    space_ = new QComboBox;
    for (const auto& [space, name] : kSpaces) space_->addItem(name, static_cast<int>(space));
    // Connected after the list is filled, since adding the first entry already changes the current
    // index and would send a request from a pane only half built.
    connect(space_, &QComboBox::currentIndexChanged, this, [this] {
        // An address in one space says nothing about another, so a new space is shown from its
        // beginning.
        start_ = 0;
        request();
    });
    address_ = new QLineEdit;
    address_->setPlaceholderText("hex address");
    connect(address_, &QLineEdit::returnPressed, this, [this] {
        bool ok = false;
        const uint32_t a = address_->text().trimmed().remove(':').toUInt(&ok, 16);
        if (ok) go_to(a);
    });
    search_ = new QLineEdit;
    search_->setPlaceholderText("find: 12 AB or \"text\"");
    connect(search_, &QLineEdit::returnPressed, this, [this] { search(search_->text()); });
    result_ = new QLabel;
    layout->addWidget(row_of({space_, new QLabel("Go to"), address_, search_, result_}));
    auto* body = new QHBoxLayout;
    // Sixteen byte columns and one for the text. A cell's offset is therefore row * 16 + column.
    table_ = new QTableWidget(kRows, 17);
    QStringList columns;
    for (int c = 0; c < 16; ++c) columns << hex(c, 1);
    columns << "Text";
    table_->setHorizontalHeaderLabels(columns);
    table_->setFont(fixed_font());
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setStretchLastSection(true);
    connect(table_, &QTableWidget::cellChanged, this, [this](int row, int column) { cell_edited(row, column); });
    body->addWidget(table_, 1);
    scroll_ = new QScrollBar(Qt::Vertical);
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int row) {
        // show_snapshot moves the bar too. Only a move by the user may change the start and ask
        // for a new copy.
        if (filling_) return;
        // The bar counts rows of 16 bytes: value 0x10 stands for address 0x100.
        start_ = static_cast<uint32_t>(row) * 16;
        request();
    });
    body->addWidget(scroll_);
    layout->addLayout(body, 1);
}

void MemoryPane::wheelEvent(QWheelEvent* event) {
    // The table holds the rows shown and no more: the wheel moves the
    // window over the space, three rows a notch.
    const int notches = event->angleDelta().y() / 120;
    // Qt counts 120 for one notch and gives a positive number for a turn away from the user, so
    // that turn moves three rows towards the start. The bar's range stops the move at both ends,
    // and its valueChanged makes the request.
    if (notches) scroll_->setValue(scroll_->value() - 3 * notches);
    event->accept();
}

// A change of space goes through the combo box's signal, which sets the start to 0 and makes a
// request. To open a space at an address, call this first and go_to after it.
void MemoryPane::set_space(debug::Space space) {
    for (int i = 0; i < space_->count(); ++i)
        if (space_->itemData(i).toInt() == static_cast<int>(space)) space_->setCurrentIndex(i);
}

void MemoryPane::go_to(uint32_t address) {
    // Rows begin at multiples of 16: address 0x1234 is shown in the row that starts at 0x1230.
    start_ = address & ~15u;
    request();
}

// Sets only the memory fields of the shared view, so the place the CPU window shows isn't
// disturbed. The table keeps its old contents until a copy for this space and start arrives.
void MemoryPane::request() {
    DebugView& v = windows_.view();
    v.space = static_cast<debug::Space>(space_->currentData().toInt());
    v.memory_start = start_;
    v.memory_length = kMemoryBytes;
    windows_.view_changed();
}

// Text in quotes is searched as its Latin-1 bytes, anything else as hex bytes with spaces between
// them: 12 AB looks for 0x12 followed by 0xAB. One bad part rejects the whole input. The answer
// comes with a later copy, where show_snapshot picks it up.
bool MemoryPane::search(const QString& what) {
    std::vector<uint8_t> bytes;
    const QString t = what.trimmed();
    if (t.size() >= 2 && t.startsWith('"') && t.endsWith('"')) {
        for (char c : t.mid(1, t.size() - 2).toLatin1()) bytes.push_back(static_cast<uint8_t>(c));
    } else {
        for (const QString& part : t.split(' ', Qt::SkipEmptyParts)) {
            bool ok = false;
            const uint32_t v = part.toUInt(&ok, 16);
            if (!ok || v > 0xFF) {
                result_->setText("not a byte: " + part);
                return false;
            }
            bytes.push_back(static_cast<uint8_t>(v));
        }
    }
    // Reached with blank input or with a pair of quotes that has nothing between them.
    if (bytes.empty()) return false;
    result_->setText("searching");
    // From the byte after the first shown, so that a second search finds the next.
    windows_.link().search(static_cast<debug::Space>(space_->currentData().toInt()), start_ + 1, std::move(bytes));
    windows_.link().request_snapshot();
    return true;
}

void MemoryPane::cell_edited(int row, int column) {
    // Column 16 is the text column, which is derived from the bytes and takes no edits.
    if (filling_ || column >= 16) return;
    QTableWidgetItem* item = table_->item(row, column);
    bool ok = false;
    const uint32_t v = item->text().trimmed().toUInt(&ok, 16);
    if (!ok || v > 0xFF) return;  // the next copy puts the byte back
    // The address is worked out from the cell: with the start at 0x100, row 2 and column 3 write
    // to 0x100 + 0x23 = 0x123. The space is the one chosen in the list.
    windows_.link().write_memory(static_cast<debug::Space>(space_->currentData().toInt()),
                                 start_ + static_cast<uint32_t>(row * 16 + column), static_cast<uint8_t>(v));
    windows_.link().request_snapshot();
}

void MemoryPane::show_snapshot(const DebugSnapshot& s) {
    // The counter, not the address, tells a new result from an old one, since two searches can end
    // at the same place and many copies carry the same result.
    if (s.searches != searches_seen_) {
        searches_seen_ = s.searches;
        if (s.found < 0)
            result_->setText("not found");
        else {
            result_->setText("found at " + hex(static_cast<uint32_t>(s.found), 5));
            // This may move the start and always asks for another copy. When the start has moved,
            // the check below drops the present copy, which was made for the old place.
            go_to(static_cast<uint32_t>(s.found));
        }
    }
    // A copy may have been made before the last change of space or start. Its bytes would stand
    // beside the wrong addresses, so the table waits for one that matches.
    if (s.view.space != static_cast<debug::Space>(space_->currentData().toInt()) || s.view.memory_start != start_) return;
    filling_ = true;
    // Rounded up so that a last, partly filled row counts: 20 bytes need two rows.
    const int rows_in_space = static_cast<int>((s.space_size + 15) / 16);
    // The highest value puts the last row of the space at the bottom of the table. A space smaller
    // than the table gives 0, and the bar can't move.
    scroll_->setRange(0, std::max(0, rows_in_space - kRows));
    scroll_->setPageStep(kRows);
    // The bar limits the value to its range. As filling_ is set, such a limited value doesn't flow
    // back into start_.
    scroll_->setValue(static_cast<int>(start_ / 16));
    QStringList labels;
    const int digits = s.space_size > 0x10000 ? 5 : 4;
    for (int row = 0; row < kRows; ++row) {
        labels << hex(start_ + row * 16u, digits);
        QString text;
        for (int c = 0; c < 16; ++c) {
            const size_t i = size_t(row) * 16 + c;
            // Near the end of a space the copy can be shorter than the table. Cells without a byte
            // stay blank and can't be edited.
            const bool have = i < s.memory.size();
            const uint8_t v = have ? s.memory[i] : 0;
            set_text(table_, row, c, have ? hex(v, 2) : QString(), have);
            // Printable ASCII appears as itself, other bytes as a dot and missing ones as a space:
            // 41 42 00 reads "AB.".
            text += have ? (v >= 0x20 && v < 0x7F ? QChar(v) : QChar('.')) : QChar(' ');
        }
        set_text(table_, row, 16, text);
    }
    table_->setVerticalHeaderLabels(labels);
    filling_ = false;
}

// --- Ports -----------------------------------------------------------------------------------

PortsPane::PortsPane(DebugWindows& windows) : DebugPane(windows) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("The ports as the CPU would read them, peeked: no read side effects"));
    table_ = new QTableWidget(256, 4);
    table_->setHorizontalHeaderLabels({"Name", "Value", "Bits", "Meaning"});
    QStringList labels;
    for (int p = 0; p < 256; ++p) {
        labels << hex(p, 2);
        // Null for a port without a name, which leaves its name and meaning blank. Both columns
        // are written only here, because they don't depend on the machine's state.
        const debug::PortName* n = debug::port_name(static_cast<uint16_t>(p));
        QString name = n ? QString::fromLatin1(n->name) : QString();
        // A name can cover several ports in a row. Each shows its distance from the first, so the
        // third port of a group ends in "+2".
        if (n && n->count > 1) name += QString("+%1").arg(p - n->first);
        table_->setItem(p, 0, cell(name));
        table_->setItem(p, 3, cell(n ? QString::fromLatin1(n->meaning) : QString()));
    }
    table_->setVerticalHeaderLabels(labels);
    table_->setFont(fixed_font());
    table_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table_);
}

void PortsPane::show_snapshot(const DebugSnapshot& s) {
    for (int p = 0; p < 256; ++p) {
        set_text(table_, p, 1, hex(s.ports[p], 2));
        // Eight binary digits with the highest bit first: 0x05 shows as 00000101.
        set_text(table_, p, 2, QString("%1").arg(s.ports[p], 8, 2, QChar('0')));
    }
}

// --- Tiles -----------------------------------------------------------------------------------

TilesPane::TilesPane(DebugWindows& windows) : DebugPane(windows) {
    auto* layout = new QVBoxLayout(this);
    bank_ = new QComboBox;
    bank_->addItems({"Bank 0", "Bank 1"});
    format_ = new QComboBox;
    // The value -1 means that each copy's own display setting decides. The fixed formats follow at
    // list index f + 1, an offset choose relies on.
    format_->addItem("As the display is set", -1);
    for (int f = 0; f < 4; ++f) format_->addItem(host::to_string(static_cast<host::TileFormat>(f)), f);
    palette_ = new QSpinBox;
    palette_->setRange(0, 15);
    palette_->setPrefix("Palette ");
    for (QObject* o : {static_cast<QObject*>(bank_), static_cast<QObject*>(format_)})
        connect(static_cast<QComboBox*>(o), &QComboBox::currentIndexChanged, this, [this] {
            // The choice changes only how the bytes are decoded, so the copy at hand is drawn
            // again and no new one is requested. Before the first copy there is nothing to draw.
            if (const auto s = windows_.snapshot()) show_snapshot(*s);
        });
    connect(palette_, &QSpinBox::valueChanged, this, [this] {
        if (const auto s = windows_.snapshot()) show_snapshot(*s);
    });
    info_ = new QLabel;
    layout->addWidget(row_of({bank_, format_, palette_, info_}));
    label_ = new QLabel;
    auto* scroll = new QScrollArea;
    scroll->setWidget(label_);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll, 1);
}

void TilesPane::choose(int bank, int format, int palette) {
    bank_->setCurrentIndex(bank);
    // Format -1 lands on entry 0, the display's own setting, and formats 0 to 3 on entries 1 to 4.
    // Each of these setters redraws through its signal if it changes anything.
    format_->setCurrentIndex(format + 1);
    palette_->setValue(palette);
}

void TilesPane::show_snapshot(const DebugSnapshot& s) {
    const host::DisplayMemory m = display_of(s);
    const int chosen = format_->currentData().toInt();
    // With the display's own setting chosen, the format is worked out anew for each copy, so the
    // sheet follows a game that switches modes.
    const host::TileFormat f = chosen < 0 ? host::display_format(m) : static_cast<host::TileFormat>(chosen);
    const int bank = bank_->currentIndex();
    std::vector<uint32_t> pixels(size_t(host::kTileSheetWidth) * host::kTileSheetHeight);
    host::draw_tile_sheet(m, f, bank, palette_->value(), pixels);
    // Kept at its original size; only the label gets the doubled picture.
    picture_ = image_of(pixels, host::kTileSheetWidth, host::kTileSheetHeight);
    show_scaled(label_, picture_, 2);
    info_->setText(QString("%1, tiles at %2").arg(host::to_string(f), hex(host::tile_address(f, bank, 0), 4)));
}

// --- Palettes --------------------------------------------------------------------------------

PalettesPane::PalettesPane(DebugWindows& windows) : DebugPane(windows) {
    auto* layout = new QVBoxLayout(this);
    info_ = new QLabel;
    layout->addWidget(info_);
    label_ = new QLabel;
    layout->addWidget(label_, 1);
}

void PalettesPane::show_snapshot(const DebugSnapshot& s) {
    const host::DisplayMemory m = display_of(s);
    const bool colour = host::colour_mode(m);
    // The picture is as wide as the mode has colours, so its size changes when a game switches
    // between colour and mono.
    const int colours = colour ? 16 : 4;
    picture_ = QImage(colours * kSwatch, 16 * kSwatch, QImage::Format_RGB32);
    for (int p = 0; p < 16; ++p) {
        // Palette p fills the band of kSwatch lines that begins at p * kSwatch, and colour i the
        // square that begins at i * kSwatch within it.
        const auto c = host::palette_colours(m, p);
        for (int i = 0; i < colours; ++i)
            for (int y = 0; y < kSwatch; ++y)
                for (int x = 0; x < kSwatch; ++x) picture_.setPixel(i * kSwatch + x, p * kSwatch + y, c[i]);
    }
    label_->setPixmap(QPixmap::fromImage(picture_));
    info_->setText(colour ? "Palettes 0-15 (a row each), colours 0-15 from 0xFE00; 8-15 are the sprites'"
                          : "Palettes 0-15 (a row each), four shades each from ports 0x20-0x3F and the shade pool "
                            "0x1C-0x1F; 8-15 are the sprites'");
}

// --- Sprites ---------------------------------------------------------------------------------

SpritesPane::SpritesPane(DebugWindows& windows) : DebugPane(windows) {
    auto* layout = new QVBoxLayout(this);
    info_ = new QLabel;
    layout->addWidget(info_);
    table_ = new QTableWidget(host::kSpriteTableEntries, 7);
    table_->setHorizontalHeaderLabels({"X", "Y", "Tile", "Palette", "Flags", "Drawn", "Why not"});
    table_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table_, 1);
}

void SpritesPane::show_snapshot(const DebugSnapshot& s) {
    const host::DisplayMemory m = display_of(s);
    const auto sprites = host::sprite_table(m);
    // The low five bits of port 0x04 count steps of 512 bytes, so 0x07 puts the table at 0x0E00.
    // Port 0x05 is the first entry and 0x06 the number of them: 10 and 4 give entries 10 to 13.
    info_->setText(QString("Table at %1, entries %2 to %3 shown (ports 0x04-0x06); the display copies them once a frame")
                       .arg(hex((s.ports[0x04] & 0x1F) * 512u, 4))
                       .arg(s.ports[0x05])
                       .arg(int(s.ports[0x05]) + s.ports[0x06] - 1));
    for (const host::SpriteEntry& e : sprites) {
        // The row comes from the entry's own index, so the order in which the entries arrive
        // doesn't matter.
        const int r = e.index;
        set_text(table_, r, 0, QString::number(e.x));
        set_text(table_, r, 1, QString::number(e.y));
        set_text(table_, r, 2, QString::number(e.tile));
        set_text(table_, r, 3, QString::number(e.palette));
        QString flags;
        if (e.mirror_x) flags += "H ";
        if (e.mirror_y) flags += "V ";
        if (e.over_screen2) flags += "over screen 2 ";
        if (e.outside_window) flags += "outside window";
        // The parts carry their own trailing spaces, and the last one is trimmed away here.
        set_text(table_, r, 4, flags.trimmed());
        set_text(table_, r, 5, e.drawn ? "yes" : "no");
        set_text(table_, r, 6, QString::fromStdString(e.why));
    }
}

// --- Maps ------------------------------------------------------------------------------------

MapsPane::MapsPane(DebugWindows& windows) : DebugPane(windows) {
    auto* layout = new QVBoxLayout(this);
    screen_ = new QComboBox;
    screen_->addItems({"Screen 1", "Screen 2"});
    outline_ = new QCheckBox("Frame what the scroll shows");
    // Ticked before the signal is connected, so this doesn't ask for a redraw while the label that
    // takes the picture doesn't exist yet.
    outline_->setChecked(true);
    connect(screen_, &QComboBox::currentIndexChanged, this, [this] {
        if (const auto s = windows_.snapshot()) show_snapshot(*s);
    });
    connect(outline_, &QCheckBox::toggled, this, [this] {
        if (const auto s = windows_.snapshot()) show_snapshot(*s);
    });
    info_ = new QLabel;
    layout->addWidget(row_of({screen_, outline_, info_}));
    label_ = new QLabel;
    auto* scroll = new QScrollArea;
    scroll->setWidget(label_);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll, 1);
}

// If this changes the screen, the combo box's signal redraws the map from the copy at hand.
void MapsPane::choose(int screen) { screen_->setCurrentIndex(screen); }

void MapsPane::show_snapshot(const DebugSnapshot& s) {
    const host::DisplayMemory m = display_of(s);
    const int screen = screen_->currentIndex();
    std::vector<uint32_t> pixels(size_t(host::kMapSize) * host::kMapSize);
    host::draw_map(m, screen, outline_->isChecked(), pixels);
    picture_ = image_of(pixels, host::kMapSize, host::kMapSize);
    show_scaled(label_, picture_, 2);
    // Bit 0 of port 0x00 stands for screen 1 and bit 1 for screen 2. A screen that is off still
    // has its map drawn, and only the text says so.
    const bool on = (s.ports[0x00] & (screen ? 2 : 1)) != 0;
    // Each screen has its own pair of scroll ports: 0x10 and 0x11 for the first, 0x12 and 0x13 for
    // the second.
    info_->setText(QString("map at %1, scroll %2, %3, %4")
                       .arg(hex(host::map_address(m, screen), 4))
                       .arg(s.ports[0x10 + 2 * screen])
                       .arg(s.ports[0x11 + 2 * screen])
                       .arg(on ? "on" : "off (port 0x00)"));
}

// --- The windows -----------------------------------------------------------------------------

DebugWindows::DebugWindows(QMainWindow& window, EmuThread& emu, QMenu& menu)
    : QObject(&window), window_(window), emu_(emu) {
    // Each pane belongs to its dock once add_dock has put it there. The members kept here are
    // plain pointers for reaching it.
    add_dock(Kind::cpu, "CPU", cpu_ = new CpuPane(*this), menu);
    add_dock(Kind::memory, "Memory", memory_ = new MemoryPane(*this), menu);
    add_dock(Kind::ports, "I/O ports", ports_ = new PortsPane(*this), menu);
    add_dock(Kind::tiles, "Tiles", tiles_ = new TilesPane(*this), menu);
    add_dock(Kind::palettes, "Palettes", palettes_ = new PalettesPane(*this), menu);
    add_dock(Kind::sprites, "Sprites", sprites_ = new SpritesPane(*this), menu);
    add_dock(Kind::maps, "Screen maps", maps_ = new MapsPane(*this), menu);
    menu.addSeparator();
    // The stepping commands, their keys shown; the keys themselves are
    // taken by the debugger windows (DebugPane), not by these entries.
    const std::pair<const char*, std::string> kCommands[] = {{"&Continue", "debug_continue"},
                                                            {"&Step", "debug_step"},
                                                            {"Step &over", "debug_step_over"},
                                                            {"Step o&ut", "debug_step_out"}};
    for (const auto& [text, command] : kCommands) {
        const host::Shortcut* s = host::find_shortcut(command);
        // Qt shows what follows a tab as the entry's shortcut without registering it, so the main
        // window's own use of the same key isn't disturbed.
        const QString label = QString(text) + (s ? "\t" + QString::fromStdString(s->keys[0]) : QString());
        // The action outlives this constructor and its local list, so the lambda needs a string of
        // its own.
        const std::string c = command;
        menu.addAction(label, this, [this, c] { run_key(c); });
    }
    menu.addAction("&Break", this, [this] { break_now(); });
    // Runs on the emulation thread and therefore touches no widget: it sets an atomic flag and
    // queues a call, and snapshot_arrived does the rest on the window thread.
    link_.set_on_snapshot([this] {
        // One notice at a time: a window thread that falls behind takes
        // only the newest copy.
        if (!pending_.exchange(true)) QMetaObject::invokeMethod(this, [this] { snapshot_arrived(); }, Qt::QueuedConnection);
    });
    timer_.setInterval(kRefreshMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // At a stop the machine changes only by commands, and each of those brings its own copy,
        // so the timer has nothing to ask for.
        if (!link_.stopped()) link_.request_snapshot();
    });
    link_.set_view(view_);
}

DebugWindows::~DebugWindows() {
    // The emulation thread works with a pointer to link_, and the link's callback holds this
    // object. Both ties are cut before the members go away.
    emu_.set_debug_link(nullptr);
    link_.set_on_snapshot(nullptr);
}

void DebugWindows::add_dock(Kind kind, const QString& title, DebugPane* pane, QMenu& menu) {
    auto* dock = new QDockWidget(title, &window_);
    // QMainWindow recognises a dock in a saved layout by its object name, so changing a title also
    // makes its saved place unknown.
    dock->setObjectName("debug_" + title);
    dock->setWidget(pane);
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    window_.addDockWidget(kind == Kind::cpu || kind == Kind::memory ? Qt::BottomDockWidgetArea : Qt::RightDockWidgetArea,
                          dock);
    // Hidden before visibilityChanged is connected, so building the docks doesn't attach the link.
    dock->hide();
    QAction* toggle = dock->toggleViewAction();
    menu.addAction(toggle);
    connect(dock, &QDockWidget::visibilityChanged, this, [this] { update_attachment(); });
    // A floating window's activation goes to the main window, which counts
    // its debugger windows as itself (the game is not paused for them).
    dock->installEventFilter(this);
    docks_.push_back({kind, dock});
}

// Null only for a kind that was never added.
QDockWidget* DebugWindows::dock(Kind kind) const {
    for (const auto& [k, d] : docks_)
        if (k == kind) return d;
    return nullptr;
}

void DebugWindows::open(Kind kind) {
    QDockWidget* d = dock(kind);
    // Showing the dock can already attach the link through its visibility signal. The call below
    // then finds nothing changed and returns at once.
    d->show();
    d->raise();
    update_attachment();
}

bool DebugWindows::eventFilter(QObject* watched, QEvent* event) {
    // The test on the window keeps the event sent below from setting off another one, should this
    // filter ever watch the main window too.
    if (event->type() == QEvent::ActivationChange && watched != &window_) {
        // The main window gets an event of its own, handled before sendEvent returns, which is why
        // it can live on the stack. The original still goes on to the dock.
        QEvent change(QEvent::ActivationChange);
        QCoreApplication::sendEvent(&window_, &change);
    }
    return QObject::eventFilter(watched, event);
}

// Only a floating dock is a window of its own and can match here. A docked one is part of the main
// window, which is then the active window itself.
bool DebugWindows::has_active_window() const {
    const QWidget* active = QApplication::activeWindow();
    for (const auto& [k, d] : docks_)
        if (d == active) return true;
    return false;
}

void DebugWindows::update_attachment() {
    bool open = false;
    // isHidden and not isVisible: a dock behind another tab, or in a minimised main window, still
    // counts as open.
    for (const auto& [k, d] : docks_) open = open || !d->isHidden();
    // Visibility signals come far more often than the answer changes. Only the first dock opened
    // and the last one closed get past this line.
    if (open == attached_) return;
    attached_ = open;
    if (open) {
        // The view goes in before the link is attached, so the first copy is already made for what
        // the panes want.
        link_.set_view(view_);
        emu_.set_debug_link(&link_);
        link_.request_snapshot();
        timer_.start();
    } else {
        timer_.stop();
        emu_.set_debug_link(nullptr);
        window_.statusBar()->clearMessage();
        // Forgotten so that the message appears again if the windows are reopened while the game
        // stands at the same stop.
        last_stop_message_.clear();
    }
}

// Panes change the view in place through view(), and nothing outside this thread sees that until
// it is handed over here. The view is set before the request so that the copy is made for it.
void DebugWindows::view_changed() {
    link_.set_view(view_);
    link_.request_snapshot();
}

void DebugWindows::snapshot_arrived() {
    // Cleared before the copy is fetched. A copy made from now on queues a notice of its own;
    // clearing the flag afterwards could swallow that notice and leave an old copy on show.
    pending_.store(false);
    // A notice queued before the last window closed can still arrive afterwards.
    if (!attached_) return;
    shown_ = link_.snapshot();
    refresh();
}

void DebugWindows::refresh() {
    // Without a loaded game the panes keep what they last showed.
    if (!shown_ || !shown_->loaded) return;
    const DebugSnapshot& s = *shown_;
    // Every open window shows the same copy: the same moment.
    for (const auto& [k, d] : docks_) {
        if (d->isHidden()) continue;
        // The cast holds because add_dock puts nothing but a DebugPane into a dock.
        static_cast<DebugPane*>(d->widget())->show_snapshot(s);
    }
    const std::string message = s.stopped ? s.stop.message : std::string();
    // Acts only when the message changes. Otherwise each copy made during a stop would switch
    // following back on and undo a go_to the user had just made.
    if (message != last_stop_message_) {
        last_stop_message_ = message;
        // A new stop shows the code where the CPU stands.
        if (!message.empty() && !view_.follow_ip) {
            view_.follow_ip = true;
            // The copy in hand was made for the old place, so another one is requested that starts
            // at the CPU.
            view_changed();
        }
        if (message.empty())
            window_.statusBar()->clearMessage();
        else
            window_.statusBar()->showMessage("Debugger: " + QString::fromStdString(message));
    }
}

// These return without a result. The emulation thread carries the command out, and the windows
// change when its copy arrives.
void DebugWindows::continue_run() { link_.continue_run(); }
void DebugWindows::break_now() { link_.break_now(); }
void DebugWindows::step() { link_.step(); }
void DebugWindows::step_over() { link_.step_over(); }
void DebugWindows::step_out() { link_.step_out(); }

// Turns a key with its modifiers into the name of a stepping command, or an empty string if it is
// none. The keys come from the shortcut table, so this and the menu's labels agree. If two
// commands share a key, the earlier one in this list wins.
std::string DebugWindows::key_command(int key) {
    for (const char* command : {"debug_continue", "debug_step", "debug_step_over", "debug_step_out"}) {
        const host::Shortcut* s = host::find_shortcut(command);
        if (!s) continue;
        for (const std::string& k : s->keys) {
            if (k.empty()) continue;
            const QKeySequence seq = QKeySequence::fromString(QString::fromStdString(k), QKeySequence::PortableText);
            // Keypad and other state bits are not part of the key.
            if (seq.count() == 1 && seq[0].toCombined() == (key & ~int(Qt::KeypadModifier))) return command;
        }
    }
    return {};
}

// Takes the names key_command returns, and the menu entries use the same ones. A command added
// there needs a branch here as well; a name without one does nothing and gives false.
bool DebugWindows::run_key(const std::string& command) {
    if (command == "debug_continue")
        continue_run();
    else if (command == "debug_step")
        step();
    else if (command == "debug_step_over")
        step_over();
    else if (command == "debug_step_out")
        step_out();
    else
        return false;
    return true;
}

}  // namespace volarion::shell
