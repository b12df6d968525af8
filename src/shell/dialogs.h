// The settings dialogs: About, Sound setup and Video setup. Like the
// handheld's full-screen dialogs they have an OK button and no Cancel.
#pragma once

#include <QDialog>

class QCheckBox;
class QRadioButton;
class QSlider;

namespace volarion::shell {

class AboutDialog : public QDialog {
public:
    explicit AboutDialog(QWidget* parent);
};

// Radio buttons take effect when clicked; check boxes and the volume on OK.
class SoundSetupDialog : public QDialog {
public:
    SoundSetupDialog(QWidget* parent, bool game_loaded);
    void accept() override;

private:
    bool game_loaded_;
    QCheckBox* sound_enable_;
    QCheckBox* pcm_;
    QCheckBox* noise_;
    QCheckBox* debug_monitor_;
    QSlider* volume_;
};

// A frame-skip choice takes effect when clicked.
class VideoSetupDialog : public QDialog {
public:
    explicit VideoSetupDialog(QWidget* parent);
};

}  // namespace volarion::shell
