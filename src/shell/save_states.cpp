#include "shell/save_states.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QBuffer>
#include <QStandardPaths>

#include <cstdio>

#include "volarion/files.h"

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
    // Only a regular file: a FIFO in its place would block the load.
    if (QFileInfo(picture_path(slot)).isFile()) i.picture.load(picture_path(slot), "PNG");
    return i;
}

namespace {

// Through the core's file writer: a unique temporary beside the file,
// renamed over it; only a regular file is written (a slot that is a FIFO,
// a device or a folder is refused, never opened).
bool write_whole(const QString& path, const char* data, size_t size, QString& error) {
    FileReplacement out;
    std::string why;
    if (out.open(path.toStdString(), why, true) && out.write(data, size, why) && out.commit(why)) return true;
    error = QString::fromStdString(why);
    return false;
}

}  // namespace

bool SaveStates::write(int slot, const std::vector<uint8_t>& state, const QImage& picture, QString& error) const {
    if (state.empty()) {
        error = "this machine gives no save state";
        return false;
    }
    if (!QDir().mkpath(folder_)) {
        error = folder_ + ": the folder cannot be created";
        return false;
    }
    if (!write_whole(state_path(slot), reinterpret_cast<const char*>(state.data()), state.size(), error)) return false;
    // The picture is a help for choosing, not part of the state: a failure
    // to write it loses nothing.
    QByteArray png;
    QBuffer buffer(&png);
    QString ignored;
    if (!picture.isNull() && buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"))
        write_whole(picture_path(slot), png.constData(), static_cast<size_t>(png.size()), ignored);
    return true;
}

bool SaveStates::read(int slot, std::vector<uint8_t>& state, QString& error) const {
    // A FIFO is opened without waiting for a writer and refused, as is a
    // device or a folder.
    std::string why;
    bool missing = false;
    std::FILE* f = open_regular_file(state_path(slot).toStdString(), why, missing);
    if (!f) {
        error = missing ? QString("slot %1 is empty").arg(slot) : state_path(slot) + ": " + QString::fromStdString(why);
        return false;
    }
    std::fclose(f);
    if (!read_regular_file(state_path(slot).toStdString(), state, why)) {
        error = state_path(slot) + ": " + QString::fromStdString(why);
        return false;
    }
    return true;
}

}  // namespace volarion::shell
