// Cartridge images built in memory and written to a private temporary
// folder, so a test controls every footer byte and the exact file length.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "support/test_core.h"
#include "core/cartridge.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "io/banks.h"
#include "io/display_timing.h"
#include "io/keypad.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace volarion::testing {

inline constexpr size_t kBlock = 0x10000;

// Blocks a ROM size code declares; 8 for codes the loader rejects, so the
// image still has a plausible length.
inline size_t blocks_for_code(uint8_t code) {
    switch (code) {
        case 0x00: return 2;
        case 0x01: return 4;
        case 0x03: return 16;
        case 0x04: return 32;
        case 0x05: return 48;
        case 0x06: return 64;
        case 0x07: return 96;
        case 0x08: return 128;
        case 0x09: return 256;
        default: return 8;
    }
}

// ROM byte at offset `offset` of ROM block `block` (block 0 = first 64 KB of
// the ROM): differs between neighbouring blocks and offsets.
inline uint8_t rom_pattern(size_t block, size_t offset) {
    return static_cast<uint8_t>(block * 0x3B + (offset >> 8) * 7 + offset + 1);
}

struct CartLayout {
    uint8_t rom_code = 0x02;
    uint8_t save_code = 0x00;
    uint8_t byte6 = 0x00;  // bit 0: held upright
    uint8_t byte0 = 0x00;
    uint8_t byte2 = 0x00;
    size_t leading = 0;   // bytes before the ROM, which the loader must skip
    size_t rom_blocks = 0;  // 0: as many as the code declares
};

// The ROM part of the image (without leading bytes), footer included.
inline std::vector<uint8_t> make_rom(const CartLayout& layout) {
    const size_t blocks = layout.rom_blocks ? layout.rom_blocks : blocks_for_code(layout.rom_code);
    std::vector<uint8_t> rom(blocks * kBlock);
    for (size_t b = 0; b < blocks; ++b)
        for (size_t o = 0; o < kBlock; ++o) rom[b * kBlock + o] = rom_pattern(b, o);
    uint8_t* footer = rom.data() + rom.size() - 10;
    footer[0] = layout.byte0;
    footer[2] = layout.byte2;
    footer[4] = layout.rom_code;
    footer[5] = layout.save_code;
    footer[6] = layout.byte6;
    return rom;
}

inline void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of its own under the system's temporary folder, removed with
// everything in it when the test ends.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        long pid = 0;
#if defined(__unix__) || defined(__APPLE__)
        pid = static_cast<long>(getpid());
#endif
        path_ = std::filesystem::temp_directory_path() /
                ("volarion-core-" + std::to_string(pid) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes cartridge images into a temporary folder and loads them; frees the
// ROM and save blocks when the test ends and puts the settings that tests
// change back to their defaults.
class CartTest : public ::testing::Test {
protected:
    void SetUp() override {
        hw.display.frame_skip = 1;
        hw.keypad.key_state = 0;
    }
    void TearDown() override {
        core::save_cartridge_memory(hw);
        hw.display.frame_skip = 1;
        hw.keypad.key_state = 0;
    }

    // Writes the image (leading bytes of 0xA5, then the ROM) as `name`.
    std::string write_cart(const CartLayout& layout, const std::string& name = "game.wsc") {
        std::vector<uint8_t> image(layout.leading, 0xA5);
        const std::vector<uint8_t> rom = make_rom(layout);
        image.insert(image.end(), rom.begin(), rom.end());
        const std::filesystem::path path = dir_.path() / name;
        write_file(path, image);
        return path.string();
    }

    // Writes and loads the cartridge; the test fails if the load does.
    std::string load(const CartLayout& layout, const std::string& name = "game.wsc") {
        const std::string path = write_cart(layout, name);
        EXPECT_EQ(core::load_cartridge(hw, path.c_str()), 0) << hw.cart.load_error;
        return path;
    }

    std::filesystem::path file(const std::string& name) const { return dir_.path() / name; }

    TempDir dir_;
};

}  // namespace volarion::testing
