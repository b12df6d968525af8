// The app's log file, ws.log in the per-user data folder: what a user needs
// to report a problem (version, cartridge name and footer, sound device,
// errors). Each start appends to it; when it grows past kLogLimit bytes the
// older half is dropped.
#pragma once

#include "volarion/version.h"

#include <QString>
#include <cstdint>

namespace volarion::shell {

inline constexpr int64_t kLogLimit = 256 * 1024;
using volarion::kVersion;  // volarion/version.h

// The log's path; an empty path (or an unwritable one) makes log_line a no-op.
void set_log_path(const QString& path);
QString default_log_path();
QString log_path();
// Appends one time-stamped line.
void log_line(const QString& text);

}  // namespace volarion::shell
