/*
 * Decides from a name's last extension alone, in any case, whether it is an archive or a cartridge
 * image; the file itself is not opened.
 */
#include <algorithm>
#include <cctype>

#include "archive.h"

namespace volarion::host {

namespace {

std::string lower_extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "v1.zip/game" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    // Only the last extension counts, so "game.tar.gz" gives ".gz".
    std::string e = path.substr(dot);
    // std::tolower is undefined for negative values, hence the cast for bytes above 0x7F.
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

}  // namespace

bool is_archive_name(const std::string& path) {
    static constexpr const char* kExtensions[] = {".zip", ".7z",  ".gz",  ".tgz",  ".tar", ".bz2",
                                                  ".xz",  ".zst", ".lz4", ".lzma", ".rar", ".cab"};
    const std::string e = lower_extension(path);
    return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](const char* x) { return e == x; });
}

bool is_cartridge_name(const std::string& name) {
    const std::string e = lower_extension(name);
    return e == ".ws" || e == ".wsc" || e == ".pc2";
}

}  // namespace volarion::host
