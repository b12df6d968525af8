#include "shell/save_states.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace volarion::shell {

SaveStates::SaveStates(const QString& root, uint32_t rom_crc32)
    : folder_(QString("%1/states/%2").arg(root, QString("%1").arg(rom_crc32, 8, 16, QChar('0')).toUpper())) {}

QString SaveStates::default_root() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QString SaveStates::state_path(int slot) const { return QString("%1/slot-%2.state").arg(folder_).arg(slot); }
QString SaveStates::picture_path(int slot) const { return QString("%1/slot-%2.png").arg(folder_).arg(slot); }

SlotInfo SaveStates::info(int slot) const {
    SlotInfo i;
    const QFileInfo f(state_path(slot));
    if (!f.isFile()) return i;
    i.used = true;
    i.written = f.lastModified();
    i.picture.load(picture_path(slot), "PNG");
    return i;
}

bool SaveStates::write(int slot, const std::vector<uint8_t>& state, const QImage& picture, QString& error) const {
    if (state.empty()) {
        error = "this machine gives no save state";
        return false;
    }
    if (!QDir().mkpath(folder_)) {
        error = folder_ + ": the folder cannot be created";
        return false;
    }
    QSaveFile file(state_path(slot));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(state.data()), qint64(state.size())) != qint64(state.size()) ||
        !file.commit()) {
        error = file.fileName() + ": " + file.errorString();
        return false;
    }
    // The picture is a help for choosing, not part of the state: a failure
    // to write it loses nothing.
    QSaveFile shot(picture_path(slot));
    if (!picture.isNull() && shot.open(QIODevice::WriteOnly) && picture.save(&shot, "PNG")) shot.commit();
    return true;
}

bool SaveStates::read(int slot, std::vector<uint8_t>& state, QString& error) const {
    QFile file(state_path(slot));
    if (!file.exists()) {
        error = QString("slot %1 is empty").arg(slot);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.fileName() + ": " + file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    state.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace volarion::shell
