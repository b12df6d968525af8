// Archive reading in a build without libarchive: every archive is refused
// with a message that says why.
#include "archive.h"

namespace volarion::host {

namespace {
const char* kNotBuilt = "archives cannot be opened: this build has no libarchive (install libarchive-dev and rebuild)";
}

bool archive_support() { return false; }

bool list_cartridges(const std::string&, std::vector<std::string>&, std::string& error) {
    error = kNotBuilt;
    return false;
}

bool read_cartridge(const std::string&, const std::string&, std::vector<uint8_t>&, std::string&,
                    std::string& error) {
    error = kNotBuilt;
    return false;
}

}  // namespace volarion::host
