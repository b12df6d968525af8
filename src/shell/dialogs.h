// The settings dialogs: About, Sound setup, Video setup and Input. The first
// three have an OK button and no Cancel; Input has both.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

class QLabel;

#include "host/options.h"
#include "shell/key_map.h"
#include "volarion/machine.h"

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSlider;

namespace volarion::shell {

using volarion::Options;

class AboutDialog : public QDialog {
public:
    explicit AboutDialog(QWidget* parent);
};

// Edits the sound settings, taken on OK; Cancel leaves them.
class SoundSetupDialog : public QDialog {
public:
    // device_status says what became of the sound device ("" when it opened).
    SoundSetupDialog(QWidget* parent, Options& options, const QString& device_status = QString());
    void accept() override;

private:
    Options& options_;
    QCheckBox* sound_enable_;
    QCheckBox* pcm_;
    QCheckBox* noise_;
    // The channel mutes of the shared option table, one box each.
    std::vector<std::pair<const host::OptionDef*, QCheckBox*>> channels_;
    QSlider* volume_;
};

// Edits the frame skip and the device screen's debug monitor, taken on OK;
// Cancel leaves them.
class VideoSetupDialog : public QDialog {
public:
    VideoSetupDialog(QWidget* parent, Options& options, bool& debug_monitor);
    void accept() override;

private:
    Options& options_;
    bool& debug_monitor_flag_;
    int frame_skip_;
    QCheckBox* debug_monitor_;
};

// The console the games run on (Automatic, WonderSwan, WonderSwan Color)
// and whether headphones are plugged in; taken on OK, in effect from the
// next load or reset.
class ConsoleDialog : public QDialog {
public:
    ConsoleDialog(QWidget* parent, Options& options);
    void accept() override;
    QComboBox* model_box() const { return model_; }

private:
    Options& options_;
    QComboBox* model_;
    QCheckBox* headphones_;
};

// The owner the console's own EEPROM holds (name, birthday, sex, blood
// type), edited in the file of one model's console EEPROM in `folder`;
// written on OK, and read by games from the next one loaded.
class OwnerDialog : public QDialog {
public:
    OwnerDialog(QWidget* parent, const QString& folder, Model model);
    void accept() override;

private:
    void show_owner();
    QString folder_;
    QComboBox* model_;
    QLineEdit* name_;
    QSpinBox* year_;
    QSpinBox* month_;
    QSpinBox* day_;
    QComboBox* sex_;
    QComboBox* blood_;
};

// A button showing a key; clicked, it takes the next key pressed.
class KeyCaptureButton : public QPushButton {
public:
    KeyCaptureButton(QWidget* parent, int key);
    int key() const { return key_; }
    void set_key(int key);
    bool capturing() const { return capturing_; }
    std::function<void()> on_changed;  // after a key is taken or cleared

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int key_;
    bool capturing_ = false;
};

// The key and gamepad button of each console button, for games held level
// and for games held upright.
class InputDialog : public QDialog {
public:
    InputDialog(QWidget* parent, const KeyMaps& maps);
    KeyMaps maps() const;
    // The controls of one console button (index in host::console_buttons()).
    KeyCaptureButton* key_button(bool upright, int button) const;
    QComboBox* gamepad_box(bool upright, int button) const;
    QPushButton* learn_button(bool upright, int button) const { return learn_[upright ? 1 : 0][button]; }
    void restore_defaults();
    // Says which keys play two buttons at once (empty when none do).
    QString conflict_text() const;

private:
    void show_maps(const KeyMaps& maps);
    void check_conflicts();
    QLabel* conflicts_ = nullptr;
    void poll_learning();
    KeyCaptureButton* keys_[2][kConsoleButtons] = {};
    QComboBox* pads_[2][kConsoleButtons] = {};
    // "Learn": the next gamepad button pressed goes into that row's box.
    QPushButton* learn_[2][kConsoleButtons] = {};
    QComboBox* learning_ = nullptr;
    uint32_t pads_held_ = 0;
};

}  // namespace volarion::shell
