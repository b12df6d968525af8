#include "shell/dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "core/scheduler.h"
#include "shell/title.h"
#include "sound/sound.h"
#include "video/display.h"

namespace volarion::shell {

namespace {

QDialogButtonBox* ok_only(QDialog* dialog) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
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
    top->addWidget(new QLabel("Volarion Ver 0.0031a", this));
    top->addStretch();
    layout->addLayout(top);
    layout->addWidget(new QLabel("An emulator of the WonderSwan and WonderSwan Color.", this));
    auto* ok = new QPushButton("OK", this);
    connect(ok, &QPushButton::clicked, this, [this] { done(1001); });
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}

SoundSetupDialog::SoundSetupDialog(QWidget* parent, bool game_loaded) : QDialog(parent), game_loaded_(game_loaded) {
    setWindowTitle("Sound setup");
    auto* layout = new QVBoxLayout(this);
    sound_enable_ = new QCheckBox("Sound enable", this);
    pcm_ = new QCheckBox("PCM", this);
    noise_ = new QCheckBox("Noise", this);
    sound_enable_->setChecked(core::sound_enabled.load() != 0);
    pcm_->setChecked(sound::pcm_enabled.load() != 0);
    noise_->setChecked(sound::noise_enabled.load() != 0);
    layout->addWidget(sound_enable_);
    auto* kinds = new QHBoxLayout;
    kinds->addSpacing(16);
    kinds->addWidget(pcm_);
    kinds->addWidget(noise_);
    kinds->addStretch();
    layout->addLayout(kinds);

    layout->addWidget(new QLabel("Mixer (before emul running or RESET)", this));
    struct Choice {
        const char* text;
        int mode;
    };
    static constexpr Choice kMixers[] = {
        {"Mono, Non-interpolating", 8}, {"Mono, Interpolating", 9}, {"Stereo, Interpolating", 10}};
    auto* mixers = new QButtonGroup(this);
    for (const Choice& c : kMixers) {
        auto* radio = new QRadioButton(c.text, this);
        radio->setChecked(sound::mixer_mode.load() == c.mode);
        mixers->addButton(radio);
        layout->addWidget(radio);
        const int mode = c.mode;
        connect(radio, &QRadioButton::clicked, this, [mode] { sound::mixer_mode.store(mode); });
    }

    auto* volume_row = new QHBoxLayout;
    volume_row->addWidget(new QLabel("Volume", this));
    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setRange(0, 6);
    volume_->setTickPosition(QSlider::TicksBelow);
    volume_->setValue(sound::sound_volume.load());
    volume_row->addWidget(volume_);
    layout->addLayout(volume_row);

    debug_monitor_ = new QCheckBox("Debug Monitor", this);
    debug_monitor_->setChecked(video::debug_monitor.load() != 0);
    layout->addWidget(debug_monitor_);
    layout->addWidget(ok_only(this));
}

void SoundSetupDialog::accept() {
    sound::sound_volume.store(volume_->value());
    core::sound_enabled.store(sound_enable_->isChecked() ? 1 : 0);
    sound::pcm_enabled.store(pcm_->isChecked() ? 1 : 0);
    sound::noise_enabled.store(noise_->isChecked() ? 1 : 0);
    video::debug_monitor.store(debug_monitor_->isChecked() ? 1 : 0);
    QDialog::accept();
    if (!game_loaded_) sound::apply_master_volume();
}

VideoSetupDialog::VideoSetupDialog(QWidget* parent) : QDialog(parent) {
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
        radio->setChecked(core::frame_skip.load() == c.skip);
        group->addButton(radio);
        layout->addWidget(radio);
        const int skip = c.skip;
        connect(radio, &QRadioButton::clicked, this, [skip] { core::frame_skip.store(skip); });
    }
    layout->addWidget(ok_only(this));
}

}  // namespace volarion::shell
