/*
 * Builds the app's modal-style dialogs: about, sound, video, console, owner and input. Each
 * constructor fills its widgets from the current values, and nothing is written back while the
 * user edits. The sound, video and console dialogs copy the widgets into the caller's Options in
 * accept(), so Cancel leaves those settings as they were. The owner dialog works on the console's
 * EEPROM file instead, reading it when shown and again before saving. The input dialog writes
 * nothing itself: its caller collects the result through maps(), while key buttons capture
 * keyboard presses and a timer polls the gamepads.
 */
#include "shell/dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QTabWidget>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "host/console_eeprom.h"
#include "shell/app_log.h"
#include "shell/gamepad.h"
#include "shell/title.h"

namespace volarion::shell {

namespace {

// Connects the box to the dialog's virtual accept() and reject(), so a dialog that overrides
// accept() has its own version run on OK. The dialog owns the box.
QDialogButtonBox* ok_cancel(QDialog* dialog) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Volarion");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(app_icon().pixmap(32, 32));
    top->addWidget(icon);
    top->addWidget(new QLabel(QString("Volarion Ver %1").arg(kVersion), this));
    top->addStretch();
    layout->addLayout(top);
    layout->addWidget(new QLabel("An emulator of the WonderSwan and WonderSwan Color.", this));
    auto* ok = new QPushButton("OK", this);
    // Closes with 1001, which differs from QDialog::Accepted (1) and Rejected (0), so a caller
    // that looks at the result must not test for Accepted.
    connect(ok, &QPushButton::clicked, this, [this] { done(1001); });
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}

SoundSetupDialog::SoundSetupDialog(QWidget* parent, Options& options, const QString& device_status)
    : QDialog(parent), options_(options) {
    setWindowTitle("Sound setup");
    auto* layout = new QVBoxLayout(this);
    if (!device_status.isEmpty()) layout->addWidget(new QLabel(device_status, this));
    sound_enable_ = new QCheckBox("Sound enable", this);
    pcm_ = new QCheckBox("PCM", this);
    noise_ = new QCheckBox("Noise", this);
    sound_enable_->setChecked(options.sound);
    pcm_->setChecked(options.pcm);
    noise_->setChecked(options.noise);
    layout->addWidget(sound_enable_);
    auto* kinds = new QHBoxLayout;
    kinds->addSpacing(16);
    kinds->addWidget(pcm_);
    kinds->addWidget(noise_);
    kinds->addStretch();
    layout->addLayout(kinds);
    // The option table reads and writes a whole host::Settings, so the machine options are wrapped
    // in a temporary one just to ask for each channel's state.
    host::Settings settings;
    settings.machine = options;
    auto* channels = new QHBoxLayout;
    channels->addSpacing(16);
    for (const char* name : {"channel_1", "channel_2", "channel_3", "channel_4", "hyper_voice"}) {
        const host::OptionDef* o = host::find_option(name);
        // A name the option table doesn't know gets no checkbox, and accept() then has nothing to
        // set for it.
        if (!o) continue;
        auto* box = new QCheckBox(o->label, this);
        box->setToolTip(o->description);
        box->setChecked(o->get(settings) == "on");
        channels->addWidget(box);
        // Each box is kept beside its option definition, so accept() can write it back without
        // repeating the list of names.
        channels_.emplace_back(o, box);
    }
    channels->addStretch();
    layout->addLayout(channels);

    auto* volume_row = new QHBoxLayout;
    volume_row->addWidget(new QLabel("Volume", this));
    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setRange(0, 6);
    volume_->setTickPosition(QSlider::TicksBelow);
    // The slider clamps to its range: a stored volume of 9 would show as 6, and OK would then save
    // 6.
    volume_->setValue(options.volume);
    volume_row->addWidget(volume_);
    layout->addLayout(volume_row);

    layout->addWidget(ok_cancel(this));
}

// Copies the widgets into the options. The channel boxes take a detour through a temporary
// Settings because their option definitions only work on that type.
void SoundSetupDialog::accept() {
    options_.volume = volume_->value();
    options_.sound = sound_enable_->isChecked();
    options_.pcm = pcm_->isChecked();
    options_.noise = noise_->isChecked();
    host::Settings settings;
    settings.machine = options_;
    for (const auto& [o, box] : channels_) o->set(settings, box->isChecked() ? "on" : "off");
    // Only the mutes come back from the temporary Settings; the other fields were assigned
    // directly above.
    options_.mutes = settings.machine.mutes;
    QDialog::accept();
}

// The chosen skip is held in frame_skip_ rather than read from the radio buttons. It starts as the
// current option, so a value without a button, such as 3, shows nothing selected and is saved
// unchanged unless the user clicks one.
VideoSetupDialog::VideoSetupDialog(QWidget* parent, Options& options, bool& debug_monitor)
    : QDialog(parent), options_(options), debug_monitor_flag_(debug_monitor), frame_skip_(options.frame_skip) {
    setWindowTitle("Video setup");
    auto* layout = new QVBoxLayout(this);
    struct Choice {
        const char* text;
        int skip;
    };
    static constexpr Choice kSkips[] = {
        {"No frame skip", 0}, {"1 frame skip", 1}, {"2 frames skip", 2}, {"4 frames skip", 4}, {"8 frames skip", 8}};
    auto* group = new QButtonGroup(this);
    for (const Choice& c : kSkips) {
        auto* radio = new QRadioButton(c.text, this);
        radio->setChecked(options.frame_skip == c.skip);
        group->addButton(radio);
        layout->addWidget(radio);
        const int skip = c.skip;
        // clicked comes from the user's action and not from setChecked(), so filling in the
        // buttons above doesn't touch frame_skip_.
        connect(radio, &QRadioButton::clicked, this, [this, skip] { frame_skip_ = skip; });
    }
    debug_monitor_ = new QCheckBox("Debug monitor (frame times in the device layout's corner)", this);
    debug_monitor_->setChecked(debug_monitor);
    layout->addWidget(debug_monitor_);
    layout->addWidget(ok_cancel(this));
}

void VideoSetupDialog::accept() {
    options_.frame_skip = frame_skip_;
    debug_monitor_flag_ = debug_monitor_->isChecked();
    QDialog::accept();
}

ConsoleDialog::ConsoleDialog(QWidget* parent, Options& options) : QDialog(parent), options_(options) {
    setWindowTitle("Console");
    auto* layout = new QVBoxLayout(this);
    model_ = new QComboBox(this);
    // Each row carries its enum value as item data. Selection and accept() go by that data, so
    // rows can be reordered without changing what is stored.
    model_->addItem("Automatic (as the cartridge asks)", int(ModelChoice::auto_));
    model_->addItem("WonderSwan", int(ModelChoice::mono));
    model_->addItem("WonderSwan Color", int(ModelChoice::color));
    model_->setCurrentIndex(model_->findData(int(options.model)));
    layout->addWidget(new QLabel("Console (from the next load or reset):", this));
    layout->addWidget(model_);
    headphones_ = new QCheckBox("Headphones plugged in", this);
    headphones_->setChecked(options.headphones);
    layout->addWidget(headphones_);
    layout->addWidget(ok_cancel(this));
}

void ConsoleDialog::accept() {
    options_.model = static_cast<ModelChoice>(model_->currentData().toInt());
    options_.headphones = headphones_->isChecked();
    QDialog::accept();
}

namespace {

// Returns the EEPROM contents for one model, 128 bytes for mono and 2048 otherwise, zeroed before
// the load. Also hands back the file's path, which accept() saves to, and the loader's message,
// which is empty when it has nothing to say.
std::vector<uint8_t> owner_file_bytes(const QString& folder, Model model, std::string& path, std::string& said) {
    std::vector<uint8_t> bytes(model == Model::mono ? 128 : 2048, 0);
    // Creates the folder, parents included, if it is absent; an existing one is fine.
    QDir().mkpath(folder);
    path = host::console_eeprom_file(folder.toStdString(), model);
    said = host::load_console_eeprom(path, bytes);
    return bytes;
}

}  // namespace

OwnerDialog::OwnerDialog(QWidget* parent, const QString& folder, Model model) : QDialog(parent), folder_(folder) {
    setWindowTitle("Owner");
    auto* form = new QFormLayout(this);
    model_ = new QComboBox(this);
    model_->addItem("WonderSwan", int(Model::mono));
    model_->addItem("WonderSwan Color", int(Model::color));
    model_->setCurrentIndex(model_->findData(int(model)));
    form->addRow("Console:", model_);
    name_ = new QLineEdit(this);
    name_->setMaxLength(int(host::kOwnerNameLength));
    // The console's own characters: capitals, digits and spaces.
    name_->setValidator(new QRegularExpressionValidator(QRegularExpression("[A-Za-z0-9 ]*"), name_));
    form->addRow("Name:", name_);
    auto* birthday = new QHBoxLayout;
    year_ = new QSpinBox(this);
    year_->setRange(0, 2099);
    // The special text replaces the lowest value, so a 0 in year, month or day reads as "-" and
    // stands for not set.
    year_->setSpecialValueText("-");
    month_ = new QSpinBox(this);
    month_->setRange(0, 12);
    month_->setSpecialValueText("-");
    day_ = new QSpinBox(this);
    day_->setRange(0, 31);
    day_->setSpecialValueText("-");
    birthday->addWidget(year_);
    birthday->addWidget(month_);
    birthday->addWidget(day_);
    form->addRow("Birthday (year, month, day):", birthday);
    sex_ = new QComboBox(this);
    // The index in this list is the stored value (0 not set, 1 male, 2 female), so the order must
    // stay. The blood types below work the same way, from 0 for not set to 4 for AB.
    for (const char* s : {"Not set", "Male", "Female"}) sex_->addItem(s);
    form->addRow("Sex:", sex_);
    blood_ = new QComboBox(this);
    for (const char* b : {"Not set", "A", "B", "O", "AB"}) blood_->addItem(b);
    form->addRow("Blood type:", blood_);
    form->addRow(new QLabel("Games read it from the next one loaded.", this));
    form->addRow(ok_cancel(this));
    // Connected after the initial selection, which therefore doesn't trigger a load; the explicit
    // call below does the first one.
    connect(model_, &QComboBox::currentIndexChanged, this, [this] { show_owner(); });
    show_owner();
}

// Fills the fields from the selected console's file. It runs again whenever the console is
// switched, replacing anything typed but not saved.
void OwnerDialog::show_owner() {
    std::string path, said;
    const auto bytes = owner_file_bytes(folder_, static_cast<Model>(model_->currentData().toInt()), path, said);
    if (!said.empty()) log_line(QString::fromStdString("console EEPROM: " + said));
    const host::Owner o = host::read_owner(bytes);
    name_->setText(QString::fromStdString(o.name));
    year_->setValue(o.birth_year);
    month_->setValue(o.birth_month);
    day_->setValue(o.birth_day);
    sex_->setCurrentIndex(o.sex);
    blood_->setCurrentIndex(o.blood_type);
}

void OwnerDialog::accept() {
    std::string path, said;
    // Starts from the file's present bytes rather than an empty buffer, so whatever write_owner()
    // doesn't touch is kept.
    auto bytes = owner_file_bytes(folder_, static_cast<Model>(model_->currentData().toInt()), path, said);
    host::Owner o;
    // The validator lets lower case through for easier typing; it becomes capitals here, so "Anna"
    // is saved as "ANNA".
    o.name = name_->text().toUpper().toStdString();
    o.birth_year = year_->value();
    o.birth_month = month_->value();
    o.birth_day = day_->value();
    o.sex = sex_->currentIndex();
    o.blood_type = blood_->currentIndex();
    host::write_owner(bytes, o);
    std::string error;
    if (!host::save_console_eeprom(path, bytes, error)) {
        QMessageBox::warning(this, "Owner", QString::fromStdString(error));
        // Returning before QDialog::accept() keeps the dialog open with its fields intact, so the
        // user can try again or cancel.
        return;
    }
    QDialog::accept();
}

KeyCaptureButton::KeyCaptureButton(QWidget* parent, int key) : QPushButton(parent), key_(key) {
    set_key(key);
    connect(this, &QPushButton::clicked, this, [this] {
        capturing_ = true;
        setText("Press a key...");
        setFocus();
    });
}

// Stores the key, ends any capture and restores the label. It doesn't call on_changed, so code
// that sets many keys must check for conflicts itself afterwards, as show_maps() does.
void KeyCaptureButton::set_key(int key) {
    key_ = key;
    capturing_ = false;
    setText(key_name(key));
}

void KeyCaptureButton::keyPressEvent(QKeyEvent* event) {
    // Outside a capture the button behaves normally, so Space still clicks it. During one the base
    // class never sees the key, which lets Space itself be bound.
    if (!capturing_) {
        QPushButton::keyPressEvent(event);
        return;
    }
    // Escape gives up; Delete or Backspace leaves the button unplayed by keys.
    if (event->key() == Qt::Key_Escape)
        set_key(key_);
    else if (event->key() == Qt::Key_Delete)
        set_key(0);
    else
        set_key(event->key() == Qt::Key_Enter ? int(Qt::Key_Return) : event->key());
    // Runs after each captured press, including Escape, where the key is unchanged and the
    // listener merely repeats its check.
    if (on_changed) on_changed();
}

void KeyCaptureButton::focusOutEvent(QFocusEvent* event) {
    // Losing the focus abandons the capture and keeps the old key; otherwise the button would go
    // on asking for a key it can't receive.
    if (capturing_) set_key(key_);
    QPushButton::focusOutEvent(event);
}

InputDialog::InputDialog(QWidget* parent, const KeyMaps& maps) : QDialog(parent) {
    setWindowTitle("Input");
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    // Index 0 holds the bindings for the console held level, 1 for upright; every [o][i] array in
    // this dialog follows that order.
    for (int o = 0; o < 2; ++o) {
        auto* page = new QWidget(tabs);
        auto* grid = new QGridLayout(page);
        grid->addWidget(new QLabel("<b>Button</b>", page), 0, 0);
        grid->addWidget(new QLabel("<b>Key</b>", page), 0, 1);
        grid->addWidget(new QLabel("<b>Gamepad</b>", page), 0, 2);
        for (int i = 0; i < kConsoleButtons; ++i) {
            grid->addWidget(new QLabel(host::console_buttons()[i].label, page), i + 1, 0);
            keys_[o][i] = new KeyCaptureButton(page, 0);
            keys_[o][i]->on_changed = [this] { check_conflicts(); };
            grid->addWidget(keys_[o][i], i + 1, 1);
            pads_[o][i] = new QComboBox(page);
            // The "no button" entry comes first, at index 0, so that the std::max(0,
            // findData(...)) lookups fall back to it when a value isn't in the list.
            pads_[o][i]->addItem(gamepad_button_name(kNoGamepadButton), kNoGamepadButton);
            for (int b = 0; b < kGamepadButtonCount; ++b) pads_[o][i]->addItem(gamepad_button_name(b), b);
            grid->addWidget(pads_[o][i], i + 1, 2);
            learn_[o][i] = new QPushButton("Learn", page);
            learn_[o][i]->setAutoDefault(false);
            grid->addWidget(learn_[o][i], i + 1, 3);
            QComboBox* box = pads_[o][i];
            QPushButton* learn = learn_[o][i];
            connect(learn, &QPushButton::clicked, this, [this, box, learn] {
                learning_ = box;
                learn->setText("Press...");
                // Buttons already down when learning starts are not taken.
                bool quit = false;
                // Remembers what is down at the click, so a button already held must be released
                // and pressed again before it counts.
                pads_held_ = poll_gamepads(quit);
            });
        }
        tabs->addTab(page, o == 0 ? "Held &level" : "Held &upright");
    }
    layout->addWidget(tabs);
    conflicts_ = new QLabel(this);
    conflicts_->setWordWrap(true);
    conflicts_->setStyleSheet("color: #c00000");
    conflicts_->hide();
    layout->addWidget(conflicts_);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults,
                                     this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(box->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this, [this] { restore_defaults(); });
    // Return must reach the key buttons, not close the dialog.
    for (QAbstractButton* b : box->buttons())
        if (auto* p = qobject_cast<QPushButton*>(b)) p->setAutoDefault(false);
    layout->addWidget(box);
    // Needs the key buttons, the gamepad boxes and the conflict label to exist, since it fills the
    // first two and ends by updating the label.
    show_maps(maps);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { poll_learning(); });
    // Polls every 20 ms for as long as the dialog exists; a tick costs almost nothing unless a
    // Learn button is waiting.
    timer->start(20);
}

// Waits for a newly pressed gamepad button and selects it in the box whose Learn button was
// clicked last.
void InputDialog::poll_learning() {
    if (!learning_) return;
    bool quit = false;
    const uint32_t held = poll_gamepads(quit);
    // Keeps only the bits that went from up to down since the last poll: with 0101 held before and
    // 0110 now, the result is 0010, button 1. If several go down together, the lowest number wins.
    const uint32_t pressed = held & ~pads_held_;
    pads_held_ = held;
    // Must come before the bit search below, which would find no set bit in zero and run past the
    // end of the word.
    if (pressed == 0) return;
    int button = 0;
    while (!(pressed & (1u << button))) ++button;
    learning_->setCurrentIndex(std::max(0, learning_->findData(button)));
    learning_ = nullptr;
    // Resets all the labels, because clicking a second Learn button before any press leaves the
    // first one also showing "Press...".
    for (auto& row : learn_)
        for (QPushButton* b : row) b->setText("Learn");
}

void InputDialog::show_maps(const KeyMaps& maps) {
    for (int o = 0; o < 2; ++o) {
        const ButtonMap& m = maps.for_orientation(o == 1);
        for (int i = 0; i < kConsoleButtons; ++i) {
            keys_[o][i]->set_key(m.key[i]);
            pads_[o][i]->setCurrentIndex(std::max(0, pads_[o][i]->findData(m.gamepad[i])));
        }
    }
    // set_key() doesn't report changes, so the warnings are brought up to date once here, after
    // all the keys are in place.
    check_conflicts();
}

void InputDialog::restore_defaults() { show_maps(default_key_maps()); }

QString InputDialog::conflict_text() const { return conflicts_->text(); }

void InputDialog::check_conflicts() {
    // One key held plays every button bound to it: allowed, but said, with
    // the buttons named, for each orientation.
    QStringList lines;
    // Compares each pair once within an orientation, as j starts after i; three buttons on one key
    // give three lines. Key 0 means unbound and never conflicts, and the same key may serve both
    // orientations without a warning.
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < kConsoleButtons; ++i)
            for (int j = i + 1; j < kConsoleButtons; ++j)
                if (keys_[o][i]->key() != 0 && keys_[o][i]->key() == keys_[o][j]->key())
                    lines << QString("Warning: %1 is bound to both %2 and %3 (held %4)")
                                 .arg(key_name(keys_[o][i]->key()), host::console_buttons()[i].label,
                                      host::console_buttons()[j].label, o == 0 ? "level" : "upright");
    conflicts_->setText(lines.join('\n'));
    conflicts_->setVisible(!lines.isEmpty());
}

// Builds the maps from what the widgets show now, conflicting keys included, since those are only
// warned about.
KeyMaps InputDialog::maps() const {
    KeyMaps maps;
    for (int o = 0; o < 2; ++o) {
        ButtonMap& m = maps.for_orientation(o == 1);
        for (int i = 0; i < kConsoleButtons; ++i) {
            m.key[i] = keys_[o][i]->key();
            m.gamepad[i] = pads_[o][i]->currentData().toInt();
        }
    }
    return maps;
}

KeyCaptureButton* InputDialog::key_button(bool upright, int button) const { return keys_[upright ? 1 : 0][button]; }
QComboBox* InputDialog::gamepad_box(bool upright, int button) const { return pads_[upright ? 1 : 0][button]; }

}  // namespace volarion::shell
