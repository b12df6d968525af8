#include "shell/settings_file.h"

#include <sys/stat.h>

#include <QFile>

namespace volarion::shell {

bool settings_file_usable(const QString& path, QString& why) {
    // stat follows links: a link counts as what it leads to. Nothing there
    // (nor at a link's end) is fine: the first write makes the file.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode)) return true;
    why = path + (S_ISDIR(st.st_mode) ? ": is a folder" : ": is not a regular file");
    return false;
}

}  // namespace volarion::shell
