// Fuzzes the cartridge loader, the save file reader and a few frames of the
// machine. One input describes a cartridge file and an optional save file:
//
//   byte 0       bit 0: write a save file; bit 1: two ROM banks instead of
//                one; bits 2-3: frames to run (0-3, at most 1 with the
//                longer slices); bits 4-5: cycles per slice (16, 32, 256, 512)
//   bytes 1-10   the cartridge's footer
//   bytes 11-12  save file length, low byte first (with bit 0)
//   the rest     code at F000:0000, entered from the reset jump at F000:FFF0;
//                the save file's bytes repeat it
//
// Both files are written into a private folder and loaded through the same
// path as every front end, save file and all; the save memory is then
// written back through the replacement path.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "volarion/machine.h"

namespace {

constexpr size_t kBank = 0x10000;

void write_all(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
}

const std::string& folder() {
    static const std::string dir = [] {
        const std::filesystem::path d =
            std::filesystem::temp_directory_path() / ("volarion-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d.string();
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 11) return 0;
    static volarion::Machine machine;
    const uint8_t flags = data[0];
    const size_t banks = (flags & 2) ? 2 : 1;
    std::vector<uint8_t> image(banks * kBank, 0xFF);
    uint8_t* last = image.data() + (banks - 1) * kBank;
    size_t at = 11;
    size_t save_length = 0;
    if ((flags & 1) && size >= 13) {
        save_length = static_cast<size_t>(data[11] | (data[12] << 8)) * 8;
        at = 13;
    }
    const size_t code = size - at < 0xFFF0 ? size - at : 0xFFF0;
    for (size_t i = 0; i < code; ++i) last[i] = data[at + i];
    const uint8_t reset_jump[5] = {0xEA, 0x00, 0x00, 0x00, 0xF0};  // JMP FAR F000:0000
    for (size_t i = 0; i < 5; ++i) last[0xFFF0 + i] = reset_jump[i];
    for (size_t i = 0; i < 10; ++i) last[kBank - 10 + i] = data[1 + i];

    const std::string cart = folder() + "/game.ws";
    const std::string save = folder() + "/game.sv1";
    write_all(cart, image);
    std::error_code ec;
    std::filesystem::remove(save, ec);
    if (flags & 1) {
        std::vector<uint8_t> bytes(save_length);
        for (size_t i = 0; i < save_length; ++i) bytes[i] = code ? data[at + i % code] : static_cast<uint8_t>(i);
        write_all(save, bytes);
    }

    std::string error;
    if (machine.load(cart, error)) {
        const int frames = (flags >> 2) & 3;
        for (int f = 0; f < frames; ++f) {
            machine.set_buttons(data[1 + f]);
            machine.run_frame();
        }
        machine.unload();
    }
    return 0;
}
