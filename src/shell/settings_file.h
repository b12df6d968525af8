// The app's settings file (QSettings keeps it): what may stand under its name.
#pragma once

#include <QString>

namespace volarion::shell {

// Whether the settings may be read from and written to path: when nothing
// is there yet, or it is a regular file, also through a symbolic link (the
// settings are then written in place of the link's target, the link kept).
// A FIFO would block the first read, and a device, a folder or a link to
// one of them would be replaced by a regular file at the next write: such a
// name is refused, with the reason in why ("PATH: is a folder" or "PATH: is
// not a regular file").
bool settings_file_usable(const QString& path, QString& why);

}  // namespace volarion::shell
