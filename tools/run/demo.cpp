/*
 * Rebuilds the full demo cartridge from its embedded tail by putting 0xFF padding in front, either
 * in memory or as a temporary file. The file is left for the caller to delete; on failure the path
 * is empty and error holds the reason.
 */
#include "demo.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace volarion::run {

std::vector<uint8_t> demo_image() {
    std::vector<uint8_t> image(demo_cartridge_file_size, 0xFF);
    std::memcpy(image.data() + (demo_cartridge_file_size - demo_cartridge_size), demo_cartridge, demo_cartridge_size);
    return image;
}

std::string write_demo_cartridge(std::string& error) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string path = (dir / "volarion-demo-XXXXXX.ws").string();
    // mkstemps replaces the X's inside path itself and creates the file; 3 is the length of ".ws",
    // which it keeps.
    const int fd = mkstemps(path.data(), 3);
    if (fd < 0) {
        error = "cannot create a temporary file for the demo cartridge: " + std::string(std::strerror(errno));
        return {};
    }
    // The image: 0xFF padding, then the embedded tail.
    static unsigned char padding[4096];
    std::memset(padding, 0xFF, sizeof padding);
    const size_t pad = demo_cartridge_file_size - demo_cartridge_size;
    size_t done = 0;
    while (done < demo_cartridge_file_size) {
        const unsigned char* from;
        size_t count;
        // Padding goes out in pieces of at most 4096 bytes: 10000 would take 4096, 4096 and 1808.
        // A short write just moves done less far.
        if (done < pad) {
            from = padding;
            count = std::min(sizeof padding, pad - done);
        } else {
            from = demo_cartridge + (done - pad);
            count = demo_cartridge_file_size - done;
        }
        const ssize_t n = write(fd, from, count);
        if (n <= 0) {
            // The reason is taken from errno before close and remove can change it.
            error = path + ": " + std::strerror(errno);
            close(fd);
            std::filesystem::remove(path, ec);
            return {};
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) {
        error = path + ": " + std::strerror(errno);
        std::filesystem::remove(path, ec);
        return {};
    }
    return path;
}

}  // namespace volarion::run
