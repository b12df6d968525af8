/*
 * Runs the application window around one emulator object, emu_, and one picture widget, view_.
 * Menu entries, keys, gamepads and dropped files end in a small set of methods: start_game loads a
 * cartridge and hands it to emu_, end_game stops it and reports how the save memory was written,
 * and apply_pause brings emulator, picture, title and menus in line after a change of pause.
 * Frames come back through a callback that is posted to the event loop, where frame_arrived
 * fetches and draws the picture. Global settings live in members such as lcd_ and key_maps_, while
 * in_effect_ holds the values used for the current game, so setters change one of the two sources
 * and then call apply_profile. Dialogs run event loops of their own, so code that follows one
 * often checks closing_ before it goes on.
 */
#include "shell/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QUrl>
#include <cstdio>

#include "host/archive.h"
#include "host/game_file.h"
#include "run/demo.h"
#include "shell/app_log.h"
#include "shell/debug_windows.h"
#include "shell/dialogs.h"
#include "shell/gamepad.h"
#include "shell/gl_view.h"
#include "shell/save_states.h"
#include "shell/screen_view.h"
#include "shell/title.h"
#include "host/shortcuts.h"
#include "volarion/files.h"

namespace volarion::shell {

namespace {

// Shared by the whole process, not kept per window. While a sink is set, warn hands it the text
// and opens no message box.
MainWindow::WarningSink warning_sink = nullptr;
// While set, load_rom and apply_patch call this with a start folder in place of the file dialog.
// An empty path from it counts as a cancel.
MainWindow::FileChooser file_chooser = nullptr;

// The menu entries are made from this list in order, and update_menu_states pairs entry i with
// element i. load_settings checks a stored multiple with a test of its own, so a new value here
// has to be added there as well.
constexpr int kFastMultiples[] = {2, 4, 8};
constexpr int kRecentFiles = 10;

// The cartridge's footer as hex, for the log.
QString footer_hex(const Machine& machine) {
    // Bound by reference so that an array keeps its type: a plain auto would turn it into a
    // pointer, and sizeof would then count the pointer. The bytes 0a and ff come out as "0a ff".
    const auto& footer = machine.cartridge().footer;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(footer), sizeof footer).toHex(' '));
}

// The keys of a command of the key table (host/shortcuts.h).
QList<QKeySequence> keys_of(const std::string& command) {
    // An unknown command gives an empty list, which leaves a menu action without a shortcut. The
    // names are read as portable text, so they do not depend on the language of the system.
    QList<QKeySequence> out;
    if (const host::Shortcut* s = host::find_shortcut(command))
        for (const std::string& k : s->keys)
            if (!k.empty()) out.push_back(QKeySequence::fromString(QString::fromStdString(k), QKeySequence::PortableText));
    return out;
}

// Whether a key pressed alone is one of a held command's keys.
bool is_key_of(int key, const std::string& command) {
    // Callers pass QKeyEvent::key(), which carries no modifiers. A table entry of Ctrl+P therefore
    // does not match here, while an entry of P matches whatever modifiers are down. Sequences of
    // several keys are passed over.
    for (const QKeySequence& k : keys_of(command))
        if (k.count() == 1 && k[0].toCombined() == key) return true;
    return false;
}

}  // namespace

void MainWindow::set_warning_sink(WarningSink sink) { warning_sink = sink; }
void MainWindow::set_file_chooser(FileChooser chooser) { file_chooser = chooser; }

// The order of the steps matters: load_settings fills in renderer_ for choose_renderer, and
// recent_ and the view's layout for build_menus. The callbacks are set after that, when the
// actions they may update exist.
MainWindow::MainWindow() : view_(new ScreenView(this)) {
    setWindowTitle("Volarion");
    setWindowIcon(app_icon());
    setCentralWidget(view_);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    view_->on_drop = [this](const QString& path) { start_game(path); };
    sound_label_ = new QLabel(this);
    statusBar()->addPermanentWidget(sound_label_);
    statusBar()->setSizeGripEnabled(false);
    key_maps_ = default_key_maps();
    load_settings();
    // The picture's path, once: OpenGL where the driver is a graphics card's.
    log_line(choose_renderer(*view_, renderer_));
    build_menus();
    // Posted rather than called, so frame_arrived runs from the window's event loop whichever
    // thread the callback comes on.
    emu_.set_frame_callback([this] { QMetaObject::invokeMethod(this, [this] { frame_arrived(); }, Qt::QueuedConnection); });
    // A periodic write of the save memory that fails is said in the status
    // bar (a box would take the focus and pause the game); the game goes on
    // and the write is tried again at the next change and at the stop.
    emu_.set_save_problem_callback([this](const WriteResult& r) {
        // The text is made before the call is posted: the queued lambda then owns a copy, while r
        // is a reference that need not outlive the callback. A write that went well can still
        // bring a note.
        const QString text = QString::fromStdString(r.ok ? r.note : r.error);
        QMetaObject::invokeMethod(this, [this, text] {
            log_line("save: " + text);
            statusBar()->showMessage(text, 8000);
        }, Qt::QueuedConnection);
    });
    // Gamepads are read sixty times a second; the picture is not tied to this.
    pad_timer_.setInterval(16);
    connect(&pad_timer_, &QTimer::timeout, this, [this] { poll_pads(); });
    pad_timer_.start();
    cursor_timer_.setSingleShot(true);
    cursor_timer_.setInterval(kCursorHideMs);
    // Single-shot: each mouse move in full screen starts the wait again in eventFilter, so the
    // cursor goes only after the mouse has rested for the whole interval.
    connect(&cursor_timer_, &QTimer::timeout, this, [this] {
        if (isFullScreen()) view_->setCursor(Qt::BlankCursor);
    });
    // Without tracking, Qt reports moves only while a mouse button is down, and a plain move would
    // bring back neither the cursor nor the menu bar in full screen.
    view_->setMouseTracking(true);
    view_->installEventFilter(this);
    // A menu closed with Esc leaves the menu bar holding the focus in its
    // keyboard mode, where the next Esc would only end that mode: the
    // window takes it instead (see eventFilter).
    menuBar()->installEventFilter(this);
    view_->set_preferred_scale(scale_);
    fit_window();
    // Where the window was and how big, as the last run left it.
    const QByteArray geometry = QSettings().value("view/geometry").toByteArray();
    // Comes after fit_window so that the stored size wins. On a first run nothing is stored and
    // the fitted size stays.
    if (!geometry.isEmpty()) restoreGeometry(geometry);
}

MainWindow::~MainWindow() {
    // A window destroyed without close_app still ends its game the usual way, so the result of the
    // save write is logged or said.
    if (emu_.running()) end_game();
    delete debug_;  // before emu_, which it holds the link of
}

// Called once, from the constructor. Actions whose text, check mark or enabled state changes later
// are kept in members, and update_menu_states and update_state_menus set them. The action lists
// are read by position there, so entries must be added in the order of the values they stand for.
void MainWindow::build_menus() {
    QMenu* file = menuBar()->addMenu("&File");
    load_ = file->addAction("&Load ROM...", this, [this] { load_rom(); });
    load_->setShortcuts(keys_of("load_rom"));
    QAction* demo = file->addAction("Play the &demo", this, [this] { start_game(kDemoCartridge); });
    file->addAction("Apply &patch...", this, [this] { apply_patch(); });
    recent_menu_ = file->addMenu("Recent &files");
    rebuild_recent_menu();
    file->addSeparator();
    pause_ = file->addAction("&Pause", this, [this] { pause_game(); });
    resume_ = file->addAction("Res&ume", this, [this] { resume_game(); });
    reset_ = file->addAction("R&eset", this, [this] { reset_game(); });
    reset_->setShortcuts(keys_of("reset"));
    stop_ = file->addAction("S&top game", this, [this] { stop_game(); });
    stop_->setShortcuts(keys_of("stop"));
    file->addSeparator();
    save_menu_ = file->addMenu("&Save state");
    load_menu_ = file->addMenu("Loa&d state");
    for (int slot = 1; slot <= kStateSlots; ++slot) {
        // The text starts empty: update_state_menus fills in the slot's number, time and picture.
        QAction* save = save_menu_->addAction(QString(), this, [this, slot] { save_state(slot); });
        save->setShortcuts(keys_of("save_state_" + std::to_string(slot)));
        save_slots_.push_back(save);
        QAction* load = load_menu_->addAction(QString(), this, [this, slot] { load_state(slot); });
        load->setShortcuts(keys_of("load_state_" + std::to_string(slot)));
        load_slots_.push_back(load);
        addAction(save);
        addAction(load);
    }
    undo_load_ = file->addAction("U&ndo load state", this, [this] { undo_load_state(); });
    undo_load_->setShortcuts(keys_of("undo_load_state"));
    for (QMenu* m : {save_menu_, load_menu_}) {
        m->setToolTipsVisible(true);
        // The slots are read from disk again at each opening, so the times and pictures shown are
        // those of the files as they are now.
        connect(m, &QMenu::aboutToShow, this, [this] { update_state_menus(); });
    }
    update_state_menus();
    file->addSeparator();
    QAction* shot = file->addAction("Screens&hot", this, [this] { take_screenshot(); });
    shot->setShortcuts(keys_of("screenshot"));
    build_record_menu(file);
    file->addSeparator();
    QAction* close = file->addAction("&Quit", this, [this] { close_app(); });
    close->setShortcuts(keys_of("quit"));

    QMenu* view = menuBar()->addMenu("&View");
    auto* scales = new QActionGroup(this);
    for (int s = 1; s <= 6; ++s) {
        QAction* a = view->addAction(QString("&%1x").arg(s), this, [this, s] { set_scale(s); });
        a->setCheckable(true);
        a->setShortcuts(keys_of("scale_" + std::to_string(s)));
        scales->addAction(a);
        scale_actions_.push_back(a);
    }
    view->addSeparator();
    // The action passes its new check state through triggered, which a user's choice emits and
    // setChecked does not. So update_menu_states can refresh the marks without running these
    // handlers again.
    device_layout_ = view->addAction("&Device layout", this, [this](bool on) { set_device_layout(on); });
    device_layout_->setCheckable(true);
    device_layout_->setShortcuts(keys_of("device_layout"));
    device_layout_->setChecked(view_->layout() == ScreenView::Layout::device);
    QMenu* rotation = view->addMenu("&Rotation");
    auto* rotations = new QActionGroup(this);
    // Kept in the order of the Rotation values: update_menu_states compares an entry's position
    // with int(rotation_) to find the one to check.
    const std::pair<const char*, Rotation> kRotations[] = {
        {"&Automatic", Rotation::automatic}, {"&Level", Rotation::level}, {"&Upright", Rotation::upright}};
    for (const auto& [text, rotation_of_item] : kRotations) {
        // Captured by a named copy: clang before 16 cannot capture a structured binding.
        const Rotation r = rotation_of_item;
        QAction* a = rotation->addAction(text, this, [this, r] { set_rotation(r); });
        a->setCheckable(true);
        rotations->addAction(a);
        rotation_actions_.push_back(a);
    }
    rotation->addSeparator();
    QAction* turn_action = rotation->addAction("&Turn", this, [this] { turn(); });
    turn_action->setShortcuts(keys_of("turn"));
    QMenu* lcd = view->addMenu("L&CD");
    // Each entry sets one part of the look; its check mark follows the look.
    auto lcd_entry = [&](QMenu* menu, QActionGroup* group, const char* text, const host::OptionDef* def,
                         const char* value) {
        // The entry and lcd_checks_ both keep the pointers def and value, so what they point at
        // must last as long as the menu. text is read only during this call, which is why a
        // temporary string will do for it.
        QAction* a = menu->addAction(text, this, [this, def, value](bool checked) {
            // Starts from the look in effect, so the two parts this entry does not set stay as
            // they are. The other fields of s are not read afterwards.
            host::Settings s;
            s.lcd_blend = in_effect_.lcd.blend;
            s.lcd_correct = in_effect_.lcd.correct;
            s.mono_shades = in_effect_.lcd.shades;
            // Only a switch can be turned off by its own entry: unchecking colour correction sets
            // "off", checking it sets "on". An entry of a list sets its value in either case,
            // since its group keeps one entry checked.
            def->set(s, def->is_switch && !checked ? "off" : value);
            set_lcd({s.lcd_blend, s.lcd_correct, s.mono_shades});
        });
        a->setCheckable(true);
        if (group) group->addAction(a);
        lcd_checks_.push_back({a, def, value});
    };
    const host::OptionDef* blend = host::find_option("lcd_blend");
    const host::OptionDef* correct = host::find_option("lcd_correct");
    const host::OptionDef* shades = host::find_option("mono_shades");
    auto* blends = new QActionGroup(this);
    for (const host::OptionValue& v : blend->values)
        lcd_entry(lcd, blends, (std::string("Blending: ") + v.label).c_str(), blend, v.value);
    lcd->addSeparator();
    lcd_entry(lcd, nullptr, "Colour &correction", correct, "on");
    lcd->addSeparator();
    auto* tints = new QActionGroup(this);
    for (const host::OptionValue& v : shades->values)
        lcd_entry(lcd, tints, (std::string("Mono shades: ") + v.label).c_str(), shades, v.value);
    view->addSeparator();
    full_screen_ = view->addAction("&Full screen", this, [this](bool on) { set_full_screen(on); });
    full_screen_->setCheckable(true);
    full_screen_->setShortcuts(keys_of("full_screen"));
    QAction* menu_bar = view->addAction("Show &menu bar in full screen", this, [this] {
        if (isFullScreen()) menuBar()->setVisible(!menuBar()->isVisible());
    });
    menu_bar->setShortcuts(keys_of("menu_bar"));

    QMenu* system = menuBar()->addMenu("&System");
    system->addAction("&Video...", this, [this] {
        // The dialog edits copies, so a cancel leaves options_ and debug_monitor_ untouched.
        Options o = options_;
        bool monitor = debug_monitor_;
        VideoSetupDialog dialog(this, o, monitor);
        // exec runs an event loop in which close_app can be called, for example by a gamepad's
        // quit. The settings have then been saved and the window is going away, so the answer is
        // dropped.
        if (dialog.exec() != QDialog::Accepted || closing_) return;
        debug_monitor_ = monitor;
        emu_.set_debug_monitor(monitor);
        set_options(o);
    });
    system->addAction("&Console...", this, [this] {
        // Starts from machine_options() rather than options_, because a game can have a console
        // model of its own, and the model shown should be the one in use.
        Options o = machine_options();
        ConsoleDialog dialog(this, o);
        if (dialog.exec() != QDialog::Accepted || closing_) return;
        set_console_model(o.model);
    });
    system->addAction("&Owner...", this, [this] {
        const Model model = machine_options().model == ModelChoice::mono ? Model::mono : Model::color;
        OwnerDialog dialog(this, QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation), model);
        dialog.exec();
    });
    system->addAction("&Sound...", this, [this] {
        Options o = options_;
        SoundSetupDialog dialog(this, o, sound_label_->text());
        if (dialog.exec() != QDialog::Accepted || closing_) return;
        set_options(o);
    });
    system->addAction("&Input...", this, [this] {
        InputDialog dialog(this, in_effect_.maps);
        if (dialog.exec() == QDialog::Accepted) set_key_maps(dialog.maps());
    });
    system->addAction("Se&ttings (all games, this game)...", this, [this] { open_settings(); });
    system->addAction("C&heats...", this, [this] { open_cheats(); });
    system->addSeparator();
    QMenu* fast = system->addMenu("&Fast-forward");
    fast_toggle_ = fast->addAction("&Fast-forward", this, [this](bool on) { set_fast_forward_toggle(on); });
    fast_toggle_->setCheckable(true);
    fast_toggle_->setShortcuts(keys_of("fast_forward_toggle"));
    fast->addSeparator();
    auto* multiples = new QActionGroup(this);
    for (int m : kFastMultiples) {
        QAction* a = fast->addAction(QString("&%1x").arg(m), this, [this, m] { set_fast_forward_multiple(m); });
        a->setCheckable(true);
        multiples->addAction(a);
        multiple_actions_.push_back(a);
    }
    pause_inactive_ = system->addAction("Pause &when inactive", this, [this](bool on) { set_pause_when_inactive(on); });
    pause_inactive_->setCheckable(true);

    debug_ = new DebugWindows(*this, emu_, *menuBar()->addMenu("&Debug"));

    QAction* about = menuBar()->addAction("&About", this, [this] { AboutDialog(this).exec(); });
    about->setShortcuts(keys_of("about"));
    // Shortcuts keep working in full screen, where the menu bar is hidden.
    for (QAction* a : {about, close, load_, demo, reset_, stop_, undo_load_, shot, full_screen_, menu_bar, fast_toggle_,
                       turn_action, device_layout_})
        addAction(a);
    for (QAction* a : scale_actions_) addAction(a);

    // The window can be resized by hand or moved to another screen without any method here being
    // called, so the marks and the scales on offer are worked out again at each opening.
    for (QMenu* m : {file, view, system, fast}) connect(m, &QMenu::aboutToShow, this, [this] { update_menu_states(); });
    update_menu_states();
}

// Sets every mark and enabled state from the current members, so it can be called at any time and
// as often as needed. Methods that change one of these values call it last, once the new value is
// in place.
void MainWindow::update_menu_states() {
    const bool running = emu_.running();
    pause_->setEnabled(running && !game_paused());
    resume_->setEnabled(running && game_paused());
    reset_->setEnabled(running);
    stop_->setEnabled(running);
    load_->setEnabled(true);
    save_menu_->setEnabled(running);
    load_menu_->setEnabled(running);
    undo_load_->setEnabled(running && !undo_state_.empty());
    // Only scales whose window fits the screen are offered; the one checked
    // is the scale the picture is drawn at now.
    const QScreen* on = screen();
    const QSize room = on ? on->availableGeometry().size() : QSize();
    const QSize frame = isVisible() ? size() - view_->size() : QSize();
    // A window resized by hand may draw at a scale other than the chosen one, and then the scale
    // drawn is marked. Hidden or in full screen, the chosen scale_ is marked instead.
    const int in_use = isVisible() && !isFullScreen() ? view_->current_scale() : scale_;
    for (size_t i = 0; i < scale_actions_.size(); ++i) {
        // The window's size at scale i + 1: with a base of 200 by 100 and 50 rows of bars around
        // the view, entry 2 is 3x and needs 600 by 350.
        const QSize want = view_->base_size() * (int(i) + 1) + frame;
        // With no screen known, room is empty and every scale is offered.
        scale_actions_[i]->setEnabled(room.isEmpty() || (want.width() <= room.width() && want.height() <= room.height()));
        scale_actions_[i]->setChecked(int(i) + 1 == in_use);
    }
    for (size_t i = 0; i < rotation_actions_.size(); ++i) rotation_actions_[i]->setChecked(int(i) == int(rotation_));
    {
        host::Settings s;
        s.lcd_blend = in_effect_.lcd.blend;
        s.lcd_correct = in_effect_.lcd.correct;
        s.mono_shades = in_effect_.lcd.shades;
        // An entry is checked when its option, read back as text from the look in effect, equals
        // the entry's own value.
        for (const LcdCheck& c : lcd_checks_) c.action->setChecked(c.option->get(s) == c.value);
    }
    for (size_t i = 0; i < multiple_actions_.size(); ++i) multiple_actions_[i]->setChecked(kFastMultiples[i] == fast_multiple_);
    device_layout_->setChecked(view_->layout() == ScreenView::Layout::device);
    full_screen_->setChecked(isFullScreen());
    pause_inactive_->setChecked(pause_when_inactive_);
    fast_toggle_->setChecked(fast_toggle_on_);
}

void MainWindow::load_settings() {
    QSettings s;
    // The stored value can be anything, so it is forced into range: 9 becomes 6, and text that is
    // no number reads as 0 and becomes 1.
    scale_ = std::clamp(s.value("view/scale", 3).toInt(), 1, 6);
    view_->set_layout(s.value("view/device_layout", false).toBool() ? ScreenView::Layout::device
                                                                    : ScreenView::Layout::console);
    emu_.set_device_layout(view_->layout() == ScreenView::Layout::device);
    pause_when_inactive_ = s.value("app/pause_when_inactive", true).toBool();
    fast_multiple_ = s.value("app/fast_forward_multiple", 4).toInt();
    // A multiple with no menu entry would leave none of them checked, so any other number falls
    // back to 4.
    if (fast_multiple_ != 2 && fast_multiple_ != 4 && fast_multiple_ != 8) fast_multiple_ = 4;
    recent_ = s.value("app/recent_files").toStringList();
    while (recent_.size() > kRecentFiles) recent_.removeLast();
    last_folder_ = s.value("app/last_folder").toString();
    key_maps_ = load_key_maps(s);

    // The console settings, from the shared option table: a value not in
    // an option's list keeps the app's default.
    host::Settings settings = host::default_settings(host::FrontEnd::app);
    for (const host::OptionDef& o : host::option_table()) {
        // An option without an app_key is not stored by the app. One that has a key but was never
        // written keeps the default set above.
        if (!o.app_key || !s.contains(o.app_key)) continue;
        std::string ignored;
        // A switch is stored as a bool by save_settings, so its text here is "true" or "false",
        // not the "on" and "off" of the option table.
        host::set_option(settings, o, s.value(o.app_key).toString().toStdString(), ignored);
    }
    options_ = settings.machine;
    rotation_ = settings.rotation;
    debug_monitor_ = settings.debug_monitor;
    lcd_ = {settings.lcd_blend, settings.lcd_correct, settings.mono_shades};
    turbo_a_ = settings.turbo_a;
    turbo_b_ = settings.turbo_b;
    turbo_other_ = settings.turbo_other;
    audio_latency_ = settings.audio_latency_ms;
    renderer_ = settings.renderer;
    // Has to follow the assignments above, as it follows each change in the setters, and has to
    // come before machine_options() is asked for below.
    apply_profile();
    emu_.set_options(machine_options());
    emu_.set_debug_monitor(debug_monitor_);
}

void MainWindow::set_lcd(const host::LcdSettings& lcd) {
    // A game with a look of its own has it changed; the others the global one.
    if (game_settings_.overrides(*host::find_game_setting_group("lcd"))) {
        GameProfile p = in_effect_;
        p.lcd = lcd;
        // The game's settings are kept as text by key. The changed copy of the profile is turned
        // into such texts, and only the keys of this group are taken, so that the other values in
        // effect do not become the game's own.
        for (const std::string& key : host::keys_of_group(*host::find_game_setting_group("lcd"))) {
            std::string ignored;
            game_settings_.set(key, profile_values(p)[key], ignored);
        }
        save_game_settings();
    } else {
        lcd_ = lcd;
        save_settings();
    }
    // Goes before the menu update, which reads the look from in_effect_.
    apply_profile();
    update_menu_states();
}

void MainWindow::set_options(const Options& options) {
    options_ = options;
    // The emulator is given machine_options(), not the argument itself, because the running game
    // may have a console model of its own.
    emu_.set_options(machine_options());
    save_settings();
    update_menu_states();
}

void MainWindow::save_settings() {
    QSettings s;
    s.setValue("view/scale", scale_);
    // In full screen or while hidden the stored geometry is left alone, so quitting from full
    // screen keeps the last windowed size and place for the next start.
    if (isVisible() && !isFullScreen()) s.setValue("view/geometry", saveGeometry());
    s.setValue("view/device_layout", view_->layout() == ScreenView::Layout::device);
    s.setValue("app/pause_when_inactive", pause_when_inactive_);
    s.setValue("app/fast_forward_multiple", fast_multiple_);
    s.setValue("app/recent_files", recent_);
    s.setValue("app/last_folder", last_folder_);
    save_key_maps(s, key_maps_);
    host::Settings settings;
    settings.machine = options_;
    settings.rotation = rotation_;
    settings.debug_monitor = debug_monitor_;
    // Taken from the global look and not from in_effect_, where a game's own look would become the
    // default for every other game.
    settings.lcd_blend = lcd_.blend;
    settings.lcd_correct = lcd_.correct;
    settings.mono_shades = lcd_.shades;
    settings.turbo_a = turbo_a_;
    settings.turbo_b = turbo_b_;
    settings.turbo_other = turbo_other_;
    settings.audio_latency_ms = audio_latency_;
    settings.renderer = renderer_;
    for (const host::OptionDef& o : host::option_table()) {
        if (!o.app_key) continue;
        const std::string v = o.get(settings);
        if (o.is_switch)
            s.setValue(o.app_key, v == "on");
        else
            s.setValue(o.app_key, QString::fromStdString(v));
    }
}

// Logs the text, then uses one outlet: the error stream while closing on a signal, when a box
// would wait for an answer; else the sink, if one is set; else a modal box, which returns once the
// user has answered.
void MainWindow::warn(const QString& text) {
    log_line("error: " + text);
    if (closing_by_signal_) {
        std::fprintf(stderr, "volarion: %s\n", text.toLocal8Bit().constData());
        return;
    }
    if (warning_sink) {
        warning_sink(text);
        return;
    }
    QMessageBox::warning(this, "Error", text);
}

// The label is also the only place the reason is kept: status_text and the sound dialog read it
// back from there.
void MainWindow::set_sound_unavailable(const QString& reason) {
    sound_label_->setText("No sound device: " + reason);
    log_line("sound: no device opened: " + reason);
}

// Joins the passing message and the lasting sound note: "Rewind" with "No sound device: busy"
// gives "Rewind | No sound device: busy". An empty part adds no separator.
QString MainWindow::status_text() const {
    QString text = statusBar()->currentMessage();
    if (!sound_label_->text().isEmpty()) text += (text.isEmpty() ? "" : " | ") + sound_label_->text();
    return text;
}

void MainWindow::update_title() {
    if (!emu_.running())
        setWindowTitle("Volarion");
    else
        setWindowTitle(QString("Volarion - %1%2").arg(QFileInfo(rom_path_).fileName(), game_paused() ? " (paused)" : ""));
}

void MainWindow::load_rom() {
    // The game waits while the file is chosen; a cancel lets it go on.
    const bool was_paused = user_paused_;
    if (emu_.running()) {
        user_paused_ = true;
        apply_pause();
    }
    const QString folder = last_folder_.isEmpty() ? QDir::homePath() : last_folder_;
    const QString path = file_chooser ? file_chooser(folder)
                                      : QFileDialog::getOpenFileName(this, "Load ROM", folder,
                                                                     "WS,WSC files (*.ws *.wsc);;All files (*)");
    if (closing_) return;
    if (path.isEmpty()) {
        user_paused_ = was_paused;
        apply_pause();
        return;
    }
    last_folder_ = QFileInfo(path).absolutePath();
    // Done before the game is tried, so the folder is remembered even when the file does not load.
    save_settings();
    // A start that works clears user_paused_ itself. After one that fails the earlier game may
    // still be running, and only then is there a pause state to put back.
    if (!start_game(path) && emu_.running()) {
        user_paused_ = was_paused;
        apply_pause();
    }
}

// Stops the game and says what became of its save. The result is false only when the write failed,
// and the game has been stopped then too. Title, picture and menus are left to the caller, because
// start_game goes straight on to the next game.
bool MainWindow::end_game() {
    if (!emu_.running()) return true;
    stop_recording();
    const uint64_t frames = emu_.frames_completed();
    const WriteResult saved = emu_.stop();
    update_state_menus();
    log_line(QString("stopped %1 after %2 frames").arg(rom_path_).arg(frames));
    if (!saved.note.empty()) warn(QString::fromStdString(saved.note));
    if (!saved.ok) {
        warn(QString::fromStdString(saved.error));
        return false;
    }
    return true;
}

// Returns true once the new game runs. A refusal before end_game leaves the running game as it
// was. After that point the one way to fail is the second load of a game that shares its save
// file, and then the window goes back to the title picture.
bool MainWindow::start_game(const QString& path, const QString& patch) {
    if (closing_) return false;
    // The new cartridge is loaded beside the running game first: one that
    // does not load is said and the running game goes on as it was, its
    // save file not written.
    // When both use one save file (the same cartridge again, as at Reset,
    // or the .ws and .wsc of one game) the new one must read it only once
    // the running game has written it: its image alone is tried first, and
    // it is loaded for real after the stop.
    // The built-in demo is loaded from memory and has no save file.
    const bool demo = path == kDemoCartridge;
    // Compared now because rom_path_ is overwritten further down. A stop does not clear rom_path_,
    // so opening the file that was last played also counts as the same game.
    const bool same_game = path == rom_path_;
    const std::string file = QFile::encodeName(path).toStdString();
    std::string error;
    // Says why, and resets the window to the title only if no game runs. Otherwise the picture and
    // title of the running game stay.
    auto refuse = [&](const std::string& why) {
        warn(QString("%1: %2").arg(path, QString::fromStdString(why)));
        if (!emu_.running()) {
            view_->show_title();
            view_->set_paused(false);
            update_orientation();
            update_title();
            update_menu_states();
        }
        return false;
    };
    // An archive's cartridge, a patch: resolved before anything is stopped.
    host::Game game;
    if (!demo) {
        host::GameRequest request{file, std::string(), QFile::encodeName(patch).toStdString(), true};
        if (host::is_archive_name(file)) {
            std::vector<std::string> entries;
            // A single cartridge needs no question. A listing that fails is not refused here: the
            // request goes on to open_game, whose result decides.
            if (host::list_cartridges(file, entries, error) && entries.size() > 1) {
                QStringList names;
                for (const std::string& e : entries) names << QString::fromStdString(e);
                bool chosen = false;
                const QString pick = QInputDialog::getItem(this, "Open archive", "The archive holds several "
                                                           "cartridges. Play:", names, 0, false, &chosen);
                // Cancelling is the user's choice and no error, so nothing is said. The false
                // result lets load_rom put the pause state back.
                if (!chosen) return false;
                request.entry = pick.toStdString();
            }
        }
        if (!host::open_game(request, game, error)) return refuse(error);
    }
    // save_path_ was taken from the running machine at its start. If it is empty, that game has no
    // file a new one could read too early.
    const bool shares_save = !demo && emu_.running() && !save_path_.empty() &&
                             same_file(save_file_for(game.save_beside), save_path_);
    std::unique_ptr<Machine> next;
    // A bare game is read from its own path. Any other is built from the image open_game left in
    // memory, with the file its save goes beside given separately.
    auto load = [&] {
        return game.bare ? emu_.load(file, error) : emu_.load_game(game.image, game.name, game.save_beside, error);
    };
    // Three cases. With a shared save the image is only tried and the result thrown away, so next
    // stays empty until the load after end_game. The demo and any other game are kept in next at
    // once.
    const bool ok = shares_save ? (game.bare ? emu_.loads(file, error) : bool(emu_.load_image(game.image, game.name, error)))
                    : demo      ? bool(next = emu_.load_image(run::demo_image(), file, error))
                                : bool(next = load());
    if (!ok) return refuse(error);
    end_game();
    if (shares_save && !(next = load())) {
        // Changed on the disk meanwhile: nothing runs now.
        rom_path_ = path;
        save_path_.clear();
        clear_game_settings();
        view_->show_title();
        view_->set_paused(false);
        update_orientation();
        update_title();
        update_menu_states();
        warn(QString("%1: %2").arg(path, QString::fromStdString(error)));
        return false;
    }
    // reset_game passes this path on again. A patch found automatically is not recorded, as nobody
    // chose it by path.
    patch_path_ = game.patch_automatic ? QString() : patch;
    if (!game.message.empty()) {
        // The status line says a patch is in play (the automatic one too).
        log_line(QString("%1: %2").arg(path, QString::fromStdString(game.message)));
    }
    rom_path_ = path;
    save_path_ = next->save_path();
    user_paused_ = false;
    // Nothing held carries over into the new game, and undo_state_ is a snapshot of the machine
    // that has just gone. The fast-forward toggle is left on: update_speed below applies it to the
    // new game.
    held_keys_.clear();
    undo_state_.clear();
    emu_.set_rewinding(false);
    fast_hold_ = false;
    // A rotation chosen by hand holds for the game it was chosen for (and
    // its resets), not for the next one.
    // The load took the console model of the settings then in effect; a
    // game with a model of its own starts on it.
    const ModelChoice loaded_with = emu_.latest_options().model;
    load_game_settings(*next);
    // Must happen before start. The reset makes the machine begin on the new model instead of
    // going on from what was set up for the other one.
    if (in_effect_.model != loaded_with) {
        next->set_options(machine_options());
        next->reset();
    }
    load_cheats(*next);
    if (!same_game) rotation_ = in_effect_.rotation;
    emu_.set_rotation(rotation_);
    // What the load noticed is said once per cartridge, not again at each Reset.
    const std::vector<std::string> notes = next->load_warnings();
    const QString footer = footer_hex(*next);
    // Gives the machine away, so whatever is needed from next, such as its notes and footer, has
    // been read above.
    emu_.start(std::move(next));
    log_line(QString("started %1, footer %2, %3").arg(path, footer, emu_.upright() ? "upright" : "level"));
    if (path != warned_path_) {
        warned_path_ = path;
        for (const std::string& note : notes) warn(QString("%1: %2").arg(path, QString::fromStdString(note)));
    }
    // The demo's path is a fixed name and not a file, so it is stored as it stands. Other paths
    // are made absolute, so that the entry still works when the app is started from another
    // folder.
    add_recent(demo ? path : QFileInfo(path).absoluteFilePath());
    update_speed();
    update_state_menus();
    update_orientation();
    apply_pause();
    update_title();
    update_menu_states();
    // Shown near the end because update_speed above replaces the message in the status bar.
    if (!game.message.empty()) statusBar()->showMessage(QString::fromStdString(game.message), 8000);
    return true;
}

// Newest first and without duplicates: a path already in the list moves to the front. With a full
// list a new path pushes out the oldest.
void MainWindow::add_recent(const QString& path) {
    recent_.removeAll(path);
    recent_.prepend(path);
    while (recent_.size() > kRecentFiles) recent_.removeLast();
    rebuild_recent_menu();
    save_settings();
}

void MainWindow::rebuild_recent_menu() {
    recent_menu_->clear();
    for (int i = 0; i < recent_.size(); ++i) {
        const QString path = recent_[i];
        // The first nine entries get the digits 1 to 9 as their access keys, and the tenth gets 0,
        // since (9 + 1) % 10 is 0.
        const QString text = QString("&%1 %2").arg((i + 1) % 10).arg(QFileInfo(path).fileName());
        QAction* a = recent_menu_->addAction(text, this, [this, path] { start_game(path); });
        a->setToolTip(path);
    }
    recent_menu_->setEnabled(!recent_.isEmpty());
}

// To be called after user_paused_ or inactive_paused_ changes. It also ends the short emu_.pause()
// that the state methods use: the game goes on if it was running and stays paused if it was
// paused, so they need not remember which.
void MainWindow::apply_pause() {
    // A paused game neither fast-forwards nor rewinds.
    if (game_paused()) {
        if (fast_hold_) set_fast_forward_hold(false);
        if (emu_.rewinding()) set_rewind_hold(false);
    }
    if (emu_.running()) {
        if (game_paused())
            emu_.pause();
        else
            emu_.resume();
    }
    view_->set_paused(emu_.running() && game_paused());
    update_title();
    update_menu_states();
}

void MainWindow::pause_game() {
    // With no game, or one already paused by the user, there is nothing to change. A pause due to
    // inactivity does not count here, so the user's pause can be added to it.
    if (!emu_.running() || user_paused_) return;
    user_paused_ = true;
    apply_pause();
}

void MainWindow::resume_game() {
    if (!emu_.running() || !user_paused_) return;
    user_paused_ = false;
    apply_pause();
}

void MainWindow::toggle_pause() {
    if (user_paused_)
        resume_game();
    else
        pause_game();
}

void MainWindow::stop_game() {
    if (!emu_.running()) return;
    end_game();
    clear_game_settings();
    view_->show_title();
    view_->set_paused(false);
    user_paused_ = false;
    // Lets go of turbo as well, which start_game does not reset, so it cannot stay on for the next
    // game.
    release_held_keys();
    update_orientation();
    update_title();
    update_menu_states();
}

// A reset is a complete new start from the file with the same patch. For a game with a save file
// it takes the shared-save path of start_game: the save memory is written at the stop and read
// again by the new machine.
void MainWindow::reset_game() {
    if (!emu_.running()) return;
    start_game(rom_path_, patch_path_);
}

void MainWindow::apply_patch() {
    if (!emu_.running() || rom_path_ == kDemoCartridge) {
        warn("Apply patch: load a cartridge first (the demo takes no patch)");
        return;
    }
    const QString folder = QFileInfo(rom_path_).absolutePath();
    const QString patch = file_chooser ? file_chooser(folder)
                                       : QFileDialog::getOpenFileName(this, "Apply patch", folder,
                                                                      "Patches (*.ips *.ups *.bps);;All files (*)");
    if (patch.isEmpty() || closing_) return;
    // The cartridge is opened again from its own file, so the new patch replaces an earlier one
    // instead of being added to it. As the path is the same, a rotation chosen by hand stays.
    start_game(rom_path_, patch);
}

void MainWindow::set_sound_off_for_run() {
    options_.sound = false;
    emu_.set_options(machine_options());
    update_menu_states();
}

void MainWindow::close_app(bool by_signal) {
    if (closing_) {
        // A signal while a box of the closing waits for an answer (the
        // save could not be written): the box is closed, the close goes on
        // and what else goes wrong is written to the error stream.
        if (by_signal && !closing_by_signal_) {
            closing_by_signal_ = true;
            while (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
                // A dialog may refuse to close. Hiding it takes it out of activeModalWidget, so
                // the loop goes on to the next one and comes to an end.
                if (QApplication::activeModalWidget() == modal) modal->hide();
            }
        }
        return;
    }
    // Set before any step that can open a box, because code run from that box's event loop must
    // see that the window is going: start_game refuses, dialog handlers drop their answers, and
    // closeEvent, reached through close() below, does not end the game a second time.
    closing_ = true;
    closing_by_signal_ = by_signal;
    // Every way out writes the save memory first. Dialogs still open are
    // closed: exit() below ends their event loops as well as the main one.
    end_game();
    save_settings();
    log_line("closed");
    while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        if (QApplication::activeModalWidget() == modal) modal->hide();
    }
    close();
    QCoreApplication::exit(0);
}

void MainWindow::set_scale(int scale) {
    scale_ = std::clamp(scale, 1, 6);
    view_->set_preferred_scale(scale_);
    fit_window();
    save_settings();
    update_menu_states();
}

void MainWindow::fit_window() {
    // The system decides the size of such a window. The chosen scale is kept in scale_ and used by
    // a later call.
    if (isFullScreen() || isMaximized()) return;
    view_->set_preferred_scale(scale_);
    // The window around a view of exactly the picture at the chosen scale.
    const QSize extra = size() - view_->size();
    // Example: a window of 700 by 520 around a view of 672 by 432 has 28 by 88 extra, so a picture
    // of 448 by 288 needs a window of 476 by 376. Before the window is shown these sizes mean
    // nothing yet, and the layout's own hint is used below.
    const QSize want = view_->sizeHint() + (view_->size().isEmpty() || !isVisible() ? QSize() : extra);
    if (isVisible())
        resize(want);
    else
        resize(sizeHint());
}

void MainWindow::set_device_layout(bool on) {
    view_->set_layout(on ? ScreenView::Layout::device : ScreenView::Layout::console);
    emu_.set_device_layout(on);
    // A paused game sends no new frame, so the last picture is drawn again in the new layout at
    // once.
    if (emu_.running()) show_held_picture();
    fit_window();
    save_settings();
    update_menu_states();
}

void MainWindow::set_rotation(Rotation rotation) {
    rotation_ = rotation;
    emu_.set_rotation(rotation_);
    update_orientation();
    save_settings();
    update_menu_states();
}

// Starts from the orientation now shown, because under automatic rotation rotation_ alone does not
// tell which one that is.
void MainWindow::turn() { set_rotation(host::turned(upright_ ? Orientation::upright : Orientation::level)); }

void MainWindow::update_orientation() {
    // With no game running the title picture counts as level.
    const bool game_upright = emu_.running() && emu_.upright();
    const bool want = host::shown_orientation(rotation_, game_upright ? Orientation::upright : Orientation::level) ==
                      Orientation::upright;
    // This runs for every frame that arrives, and nearly always nothing has changed.
    if (want == upright_) return;
    upright_ = want;
    if (emu_.running()) show_held_picture();
    // The button map depends on the orientation, so keys that are down now may mean other buttons
    // after the turn.
    update_buttons();
    // The window keeps its size: the turned picture is fitted inside at
    // the largest whole scale (ScreenView::current_scale).
}

bool MainWindow::cursor_hidden() const { return view_->cursor().shape() == Qt::BlankCursor; }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // While a menu is open the key is left to it, so that it closes the menu as usual.
    if (watched == menuBar() && event->type() == QEvent::KeyPress && !QApplication::activePopupWidget()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier && is_key_of(key->key(), "leave_full_screen")) {
            menuBar()->setActiveAction(nullptr);
            setFocus(Qt::OtherFocusReason);
            // Passed on so that a single press does both: it frees the menu bar and then leaves
            // full screen or toggles the pause.
            keyPressEvent(key);
            return true;
        }
    }
    if (watched == view_ && event->type() == QEvent::MouseMove) {
        view_->unsetCursor();
        if (isFullScreen()) {
            cursor_timer_.start();
            // A move to the top edge shows the menu bar; moving away again
            // hides what the move showed.
            const int y = static_cast<QMouseEvent*>(event)->position().toPoint().y();
            // Between the two limits nothing changes, which keeps the bar from flickering: it
            // appears at y = 2, stays at 48 and goes at 49. A bar shown by its menu command leaves
            // menu_by_mouse_ false, so mouse moves do not hide it.
            if (y <= 2 && !menuBar()->isVisible()) {
                menuBar()->setVisible(true);
                menu_by_mouse_ = true;
            } else if (menu_by_mouse_ && y > 48) {
                menuBar()->setVisible(false);
                menu_by_mouse_ = false;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::set_full_screen(bool on) {
    if (on == isFullScreen()) return;
    menuBar()->setVisible(!on);
    statusBar()->setVisible(!on);
    menu_by_mouse_ = false;
    if (on)
        cursor_timer_.start();
    else {
        cursor_timer_.stop();
        view_->unsetCursor();
    }
    if (on)
        showFullScreen();
    else {
        showNormal();
        // Has to follow showNormal, because fit_window does nothing in full screen. A scale chosen
        // in full screen takes effect on the window here.
        fit_window();
    }
    update_menu_states();
}

void MainWindow::set_pause_when_inactive(bool on) {
    pause_when_inactive_ = on;
    // Without this a game paused for inactivity would stay paused until the window's activation
    // next changed.
    if (!on && inactive_paused_) {
        inactive_paused_ = false;
        apply_pause();
    }
    save_settings();
    update_menu_states();
}

void MainWindow::activation_changed(bool active) {
    if (!active) {
        // Keys released while another window had the focus never arrive:
        // every held key is let go, fast-forward and rewind included.
        release_held_keys();
    }
    const bool want = pause_when_inactive_ && !active;
    if (want == inactive_paused_) return;
    // Kept apart from user_paused_, which is not touched here: coming back to the window ends only
    // the pause that leaving it began.
    inactive_paused_ = want;
    apply_pause();
}

void MainWindow::set_fast_forward_hold(bool held) {
    fast_hold_ = held;
    update_speed();
}

void MainWindow::set_fast_forward_toggle(bool on) {
    fast_toggle_on_ = on;
    update_speed();
    update_menu_states();
}

void MainWindow::set_fast_forward_multiple(int multiple) {
    fast_multiple_ = multiple;
    update_speed();
    save_settings();
    update_menu_states();
}

// The held key wins over the toggle: with the toggle at 4x, holding gives speed 0, and letting go
// returns to 4. At normal speed the message is empty, which clears the status bar.
void MainWindow::update_speed() {
    // Holding Tab runs unpaced; the toggle runs at its chosen multiple.
    emu_.set_speed(fast_hold_ ? 0 : fast_toggle_on_ ? fast_multiple_ : 1);
    statusBar()->showMessage(fast_hold_ ? "Fast-forward" : fast_toggle_on_ ? QString("Fast-forward %1x").arg(fast_multiple_) : QString());
}

// Returns the path of the file written, or an empty string when no game runs or the write fails.
QString MainWindow::take_screenshot() {
    if (!emu_.running()) return {};
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    QDir().mkpath(folder);
    const QString base = QFileInfo(rom_path_).completeBaseName();
    // Milliseconds keep two shots within one second apart. The three texts are filled in by one
    // arg call, so a "%1" inside a game's name is not taken for a place to fill.
    const QString path = QString("%1/%2-%3.png").arg(folder, base, QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss-zzz"));
    if (!view_->picture().save(path, "PNG")) {
        warn(QString("%1: the screenshot could not be written").arg(path));
        return {};
    }
    statusBar()->showMessage("Screenshot written to " + path, 5000);
    log_line("screenshot " + path);
    return path;
}

void MainWindow::update_state_menus() {
    const bool running = emu_.running();
    // States are found by the checksum of the ROM and not by its file name, so a renamed cartridge
    // keeps its slots. The 0 used without a game is never looked up, because info is asked for
    // only while one runs.
    const SaveStates states(SaveStates::default_root(), running ? emu_.machine().cartridge().rom_crc32 : 0);
    for (int slot = 1; slot <= kStateSlots; ++slot) {
        const SlotInfo info = running ? states.info(slot) : SlotInfo{};
        const QString when = info.used ? QLocale().toString(info.written, QLocale::ShortFormat) : QString("empty");
        const QString text = QString("&%1  %2").arg(slot % 10).arg(when);
        const QIcon icon = info.picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(info.picture));
        // Hovering a slot shows its picture at the console's size.
        const QString tip = info.picture.isNull()
                                ? QString()
                                : QString("<img src=\"%1\">")
                                      .arg(QUrl::fromLocalFile(states.picture_path(slot)).toString().toHtmlEscaped());
        for (QAction* a : {save_slots_[slot - 1], load_slots_[slot - 1]}) {
            a->setText(text);
            a->setIcon(icon);
            a->setToolTip(tip);
        }
        // Any slot can be saved to, but only a used one can be loaded. A disabled action ignores
        // its shortcut too, so the keys follow the same rule as the menu.
        save_slots_[slot - 1]->setEnabled(running);
        load_slots_[slot - 1]->setEnabled(running && info.used);
    }
}

bool MainWindow::save_state(int slot) {
    if (!emu_.running() || slot < 1 || slot > kStateSlots) return false;
    // The machine must stand still while it is read, so that the state is of one moment.
    // apply_pause then lets it go on, unless it was paused before.
    emu_.pause();
    const std::vector<uint8_t> state = emu_.machine().save_state();
    const uint32_t crc = emu_.machine().cartridge().rom_crc32;
    apply_pause();
    // The slot's picture: the console's picture at its own size, in the
    // device layout as well.
    const QImage picture = view_->console_picture();
    QString error;
    if (!SaveStates(SaveStates::default_root(), crc).write(slot, state, picture, error)) {
        warn(QString("Save state %1: %2").arg(slot).arg(error));
        return false;
    }
    statusBar()->showMessage(QString("State saved in slot %1").arg(slot), 3000);
    log_line(QString("state saved in slot %1").arg(slot));
    update_state_menus();
    return true;
}

bool MainWindow::load_state(int slot) {
    if (!emu_.running() || slot < 1 || slot > kStateSlots) return false;
    std::vector<uint8_t> state;
    QString error;
    const SaveStates states(SaveStates::default_root(), emu_.machine().cartridge().rom_crc32);
    // The file is read before the game is paused, so a slot that cannot be read does not disturb
    // it.
    bool ok = states.read(slot, state, error);
    if (ok) {
        emu_.pause();
        // Taken before the load changes the machine, but stored as the undo state only if the load
        // works. A failed load keeps the earlier undo state.
        std::vector<uint8_t> before = emu_.machine().save_state();
        std::string why;
        ok = emu_.machine().load_state(state, why);
        if (ok)
            undo_state_ = std::move(before);
        else
            error = QString::fromStdString(why);
        apply_pause();
    }
    if (!ok) {
        // Said in the status bar, not in a box: a box would take the focus
        // and so pause the game, which is meant to go on.
        const QString text = QString("Load state %1: %2").arg(slot).arg(error);
        log_line("error: " + text);
        statusBar()->showMessage(text, 8000);
        return false;
    }
    statusBar()->showMessage(QString("State loaded from slot %1").arg(slot), 3000);
    log_line(QString("state loaded from slot %1").arg(slot));
    update_menu_states();
    return true;
}

bool MainWindow::undo_load_state() {
    if (!emu_.running() || undo_state_.empty()) return false;
    emu_.pause();
    std::string why;
    const bool ok = emu_.machine().load_state(undo_state_, why);
    apply_pause();
    // There is one step of undo and no redo: the state is dropped after use, whether it could be
    // loaded or not.
    undo_state_.clear();
    if (!ok) {
        warn("Undo load state: " + QString::fromStdString(why));
        return false;
    }
    statusBar()->showMessage("Back to before the state was loaded", 3000);
    update_menu_states();
    return true;
}

void MainWindow::set_rewind_hold(bool held) {
    emu_.set_rewinding(held);
    statusBar()->showMessage(held ? "Rewind" : QString());
}

void MainWindow::set_key_maps(const KeyMaps& maps) {
    // A game with keys of its own has them changed; the others the global ones.
    const host::GameSettingGroup* map = host::find_game_setting_group("button_map");
    if (game_settings_.overrides(*map)) {
        GameProfile p = in_effect_;
        // Works as in set_lcd: the changed copy of the profile is turned into text by key, and
        // only this group's keys are stored for the game.
        p.maps = maps;
        const host::SettingValues values = profile_values(p);
        std::string ignored;
        for (const std::string& key : host::keys_of_group(*map)) game_settings_.set(key, values.at(key), ignored);
        save_game_settings();
    } else {
        key_maps_ = maps;
        save_settings();
    }
    apply_profile();
}

// Draws the last picture again without waiting for a frame, for changes of layout or orientation
// that must show while the game is paused.
void MainWindow::show_held_picture() {
    // Before the game's first frame, a black one.
    static const Picture black{};
    const Picture* picture = emu_.held_picture();
    view_->show_picture(picture ? *picture : black, upright_);
}

void MainWindow::frame_arrived() {
    const Picture* picture = emu_.take_picture();
    // A posted call may find no picture to take. There is nothing to draw then, and the gamepads
    // are left to the timer.
    if (!picture) return;
    // Goes first, because the picture is drawn in the orientation this sets.
    update_orientation();
    view_->show_picture(*picture, upright_);
    // While frames come the pads are read with each one (one wake-up a
    // frame rather than two); the timer, started again, reads them when
    // frames stop.
    pad_timer_.start();
    poll_pads();
}

void MainWindow::poll_pads() {
    bool quit = false;
    const uint32_t pads = poll_gamepads(quit);
    if (quit) {
        close_app();
        return;
    }
    // Buttons are sent on only when they change, so polling an idle pad costs the emulator
    // nothing.
    if (pads != pad_buttons_) {
        pad_buttons_ = pads;
        update_buttons();
    }
}

// Keys and pad buttons are stored unmapped and translated only here, so after a turn the ones
// still held take their new meaning. The sources are joined with OR: a button held on both
// keyboard and pad stays down until both let go.
uint32_t MainWindow::held_bits() const {
    const ButtonMap& map = in_effect_.maps.for_orientation(upright_);
    uint32_t bits = gamepad_bits(map, pad_buttons_);
    for (int key : held_keys_) bits |= key_bits(map, key);
    return bits;
}

void MainWindow::update_buttons() { emu_.set_buttons(held_bits()); }

bool MainWindow::event(QEvent* event) {
    // Tab is a game key here, not a move between widgets.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt's own handling would use these keys to move the focus, and the key handlers would not
        // see them. Shift with Tab arrives as Key_Backtab, so both are caught.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            if (event->type() == QEvent::KeyPress)
                keyPressEvent(key);
            else
                keyReleaseEvent(key);
            return true;
        }
    }
    return QMainWindow::event(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Repeats of a held key must not act again, or holding the pause key would switch the pause on
    // and off. Only those that are not game keys go on to the base class.
    if (event->isAutoRepeat()) {
        if (key_bits(in_effect_.maps.for_orientation(upright_), key) == 0) QMainWindow::keyPressEvent(event);
        return;
    }
    // Game buttons are tested first, so a key mapped to a button does not also work as one of the
    // commands below.
    if (key_bits(in_effect_.maps.for_orientation(upright_), key) != 0) {
        held_keys_.insert(key);
        update_buttons();
        return;
    }
    // Fast-forward and rewind act on a running game only: held while
    // paused they do nothing and say nothing.
    const bool playing = emu_.running() && !game_paused();
    if (is_key_of(key, "fast_forward_hold")) {
        if (playing) set_fast_forward_hold(true);
        return;
    }
    if (is_key_of(key, "rewind_hold")) {
        if (playing) set_rewind_hold(true);
        return;
    }
    if (is_key_of(key, "turbo_hold")) {
        emu_.set_turbo_engaged(true);
        return;
    }
    // This key has two meanings: in full screen it leaves full screen, and in a window it falls
    // through to the pause test below.
    if (is_key_of(key, "leave_full_screen") && isFullScreen()) {
        set_full_screen(false);
        return;
    }
    if (is_key_of(key, "pause") || is_key_of(key, "leave_full_screen")) {
        toggle_pause();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    const int key = event->key();
    // Repeating can send releases while the key is still down, and these must not let go of the
    // button.
    if (event->isAutoRepeat()) return;
    // Looked up among the held keys and not in the map: a key pressed before a turn or a change of
    // map is let go even if it means nothing now.
    if (held_keys_.remove(key)) {
        update_buttons();
        return;
    }
    if (is_key_of(key, "fast_forward_hold")) {
        // A press while paused began nothing, so its release does nothing either. Acting on it
        // would also wipe the message in the status bar.
        if (fast_hold_) set_fast_forward_hold(false);
        return;
    }
    if (is_key_of(key, "rewind_hold")) {
        if (emu_.rewinding()) set_rewind_hold(false);
        return;
    }
    if (is_key_of(key, "turbo_hold")) {
        emu_.set_turbo_engaged(false);
        return;
    }
    QMainWindow::keyReleaseEvent(event);
}

// For moments when key releases may not arrive, such as a loss of focus. pad_buttons_ is kept,
// because poll_pads reads the pads afresh and will notice a release itself.
void MainWindow::release_held_keys() {
    held_keys_.clear();
    emu_.set_turbo_engaged(false);
    update_buttons();
    if (fast_hold_) set_fast_forward_hold(false);
    if (emu_.rewinding()) set_rewind_hold(false);
}

// The test of debug_ covers activation changes that come before build_menus has made it.
void MainWindow::changeEvent(QEvent* event) {
    // A floating debugger window of this one being active counts as this one.
    if (event->type() == QEvent::ActivationChange)
        activation_changed(isActiveWindow() || (debug_ && debug_->has_active_window()));
    QMainWindow::changeEvent(event);
}

// Reached from the window's close button and from close() in close_app. The latter has already set
// closing_ and done this work, so the game is ended and the settings saved once on either way. The
// close goes ahead even when the save failed, which end_game has reported by then.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        closing_ = true;
        end_game();
        save_settings();
        log_line("closed");
    }
    event->accept();
}

}  // namespace volarion::shell
