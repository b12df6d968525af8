/*
 * Keeps one log path in a file-level variable and appends to the file there, opening it for each
 * line and closing it again when the call ends. log_line also creates the folder and trims the
 * file after writing.
 */
#include "shell/app_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace volarion::shell {

namespace {

QString path_;

void trim(QFile& file) {
    if (file.size() <= kLogLimit) return;
    // Of 262,145 bytes the last 131,072 are kept; the cut may fall inside a line.
    file.seek(file.size() - kLogLimit / 2);
    QByteArray tail = file.readAll();
    const int newline = tail.indexOf('\n');
    if (newline >= 0) tail.remove(0, newline + 1);  // start at a whole line
    file.resize(0);
    file.seek(0);
    file.write("Volarion log file (older lines dropped)\n");
    file.write(tail);
}

}  // namespace

void set_log_path(const QString& path) { path_ = path; }

QString default_log_path() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/ws.log";
}

QString log_path() { return path_; }

void log_line(const QString& text) {
    if (path_.isEmpty()) return;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QFile file(path_);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) return;
    // Opening creates a missing file with size 0, so it gets the heading first.
    if (file.size() == 0) file.write("Volarion log file\n");
    file.write(QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + ' ' + text.toUtf8() + '\n');
    trim(file);
}

}  // namespace volarion::shell
