// The ten save-state slots of each game, kept in the per-user data folder
// under the cartridge's CRC-32 (states/XXXXXXXX/slot-N.state with the
// console picture slot-N.png, at its own size, beside it). Files are written to a temporary file and
// renamed over the old one, so a failed write leaves the old slot whole.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

namespace volarion::shell {

inline constexpr int kStateSlots = 10;

struct SlotInfo {
    bool used = false;
    QDateTime written;
    QImage picture;  // empty when none was kept
};

class SaveStates {
public:
    // The folder of the game with this CRC-32 under root (the app's data folder).
    SaveStates(const QString& root, uint32_t rom_crc32);
    const QString& folder() const { return folder_; }
    QString state_path(int slot) const;  // slot 1-10
    QString picture_path(int slot) const;

    SlotInfo info(int slot) const;
    // Writes the slot; false with the reason (naming the file) in error.
    bool write(int slot, const std::vector<uint8_t>& state, const QImage& picture, QString& error) const;
    // Reads the slot; false with the reason in error.
    bool read(int slot, std::vector<uint8_t>& state, QString& error) const;

    static QString default_root();

private:
    QString folder_;
};

}  // namespace volarion::shell
