// IPS, UPS and BPS patches on a small image: each format's commands, the
// CRC checks that refuse a patch made for another image, damaged patches,
// and the search for the patches beside a cartridge.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include "host/patch.h"

namespace volarion::host {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes image_of(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

void put_number(Bytes& out, uint64_t v) {
    for (;;) {
        const uint8_t x = v & 0x7F;
        v >>= 7;
        if (v == 0) {
            out.push_back(0x80 | x);
            return;
        }
        out.push_back(x);
        --v;
    }
}

void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void finish(Bytes& patch, const Bytes& source, const Bytes& target) {
    put32(patch, crc32(source));
    put32(patch, crc32(target));
    put32(patch, crc32(patch));
}

// A UPS patch from source to target: XOR runs where they differ.
Bytes make_ups(const Bytes& source, const Bytes& target) {
    Bytes p = {'U', 'P', 'S', '1'};
    put_number(p, source.size());
    put_number(p, target.size());
    auto at = [](const Bytes& b, size_t i) -> uint8_t { return i < b.size() ? b[i] : 0; };
    size_t last = 0;
    for (size_t i = 0; i < target.size();) {
        if (at(source, i) == target[i]) {
            ++i;
            continue;
        }
        put_number(p, i - last);
        for (; i < target.size() && at(source, i) != target[i]; ++i) p.push_back(at(source, i) ^ target[i]);
        p.push_back(0);
        last = ++i;
    }
    finish(p, source, target);
    return p;
}

// A BPS patch from explicit commands: {kind, length, operand} where the
// operand is the bytes of a target read or the signed step of a copy.
struct Command {
    int kind;
    uint64_t length;
    Bytes bytes;
    int64_t step;
};
Bytes make_bps(const Bytes& source, const Bytes& target, const std::vector<Command>& commands) {
    Bytes p = {'B', 'P', 'S', '1'};
    put_number(p, source.size());
    put_number(p, target.size());
    put_number(p, 3);
    p.insert(p.end(), {'m', 'e', 't'});
    for (const Command& c : commands) {
        put_number(p, (c.length - 1) << 2 | c.kind);
        if (c.kind == 1) p.insert(p.end(), c.bytes.begin(), c.bytes.end());
        if (c.kind >= 2) put_number(p, uint64_t(c.step < 0 ? -c.step : c.step) << 1 | (c.step < 0));
    }
    finish(p, source, target);
    return p;
}

Bytes ips(std::initializer_list<uint8_t> body) {
    Bytes p = {'P', 'A', 'T', 'C', 'H'};
    p.insert(p.end(), body);
    return p;
}

TEST(Patch, EachFormatMakesItsTarget) {
    const Bytes source = image_of(64);
    // IPS: two bytes at 2, a run of four 0xEE at 10, one byte past the end (grows).
    Bytes ips_target = source;
    ips_target[2] = 0xAA, ips_target[3] = 0xBB;
    std::fill_n(ips_target.begin() + 10, 4, 0xEE);
    ips_target.resize(67, 0);
    ips_target[66] = 0x55;
    // IPS with the truncate extension: a change, then cut to 40 bytes.
    Bytes cut_target(source.begin(), source.begin() + 40);
    cut_target[0] = 0x11;
    // UPS: changes inside, and a longer target.
    Bytes ups_target = source;
    ups_target[5] ^= 0xFF, ups_target[6] = 0, ups_target[40] = 1;
    ups_target.resize(70, 0x99);
    // BPS: every command kind, a target copy that overlaps what it writes.
    Bytes bps_target;
    bps_target.insert(bps_target.end(), source.begin(), source.begin() + 8);       // source read 8
    bps_target.insert(bps_target.end(), {1, 2, 3});                                 // target read 3
    bps_target.insert(bps_target.end(), source.begin() + 30, source.begin() + 40);  // source copy from 30
    for (int i = 0; i < 6; ++i) bps_target.push_back(bps_target[18 + i]);  // target copy from 18, overlapping
    bps_target.insert(bps_target.end(), source.begin() + 4, source.begin() + 6);    // source copy back to 4

    struct Case {
        const char* name;
        Bytes patch;
        Bytes target;
    } cases[] = {
        {"IPS", ips({0, 0, 2, 0, 2, 0xAA, 0xBB, 0, 0, 10, 0, 0, 0, 4, 0xEE, 0, 0, 66, 0, 1, 0x55, 'E', 'O', 'F'}),
         ips_target},
        {"IPS truncate", ips({0, 0, 0, 0, 1, 0x11, 'E', 'O', 'F', 0, 0, 40}), cut_target},
        {"UPS", make_ups(source, ups_target), ups_target},
        {"BPS", make_bps(source, bps_target,
                         {{0, 8, {}, 0}, {1, 3, {1, 2, 3}, 0}, {2, 10, {}, 30}, {3, 6, {}, 18}, {2, 2, {}, -36}}),
         bps_target},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = source;
        std::string error;
        ASSERT_TRUE(apply_patch(c.patch, image, error)) << error;
        EXPECT_EQ(image, c.target);
    }
}

TEST(Patch, RefusesPatchesForAnotherImageAndDamagedOnes) {
    const Bytes source = image_of(64);
    Bytes target = source;
    target[9] = 0xC4;
    Bytes other = source;
    other[0] ^= 1;
    const Bytes ups = make_ups(source, target);
    const Bytes bps = make_bps(source, target, {{0, 9, {}, 0}, {1, 1, {0xC4}, 0}, {2, 54, {}, 10}});
    Bytes ups_damaged = ups;
    ups_damaged[6] ^= 0x01;
    Bytes bps_bad_target = make_bps(source, source, {{0, 9, {}, 0}, {1, 1, {0xC4}, 0}, {2, 54, {}, 10}});

    struct Case {
        const char* name;
        Bytes patch;
        Bytes image;
        const char* reason;
    } cases[] = {
        {"UPS on another image", ups, other, "for another cartridge: made for an image with CRC-32"},
        {"BPS on another image", bps, other, "for another cartridge"},
        {"UPS twice", ups, target, "already patched"},
        {"UPS damaged", ups_damaged, source, "damaged: its CRC-32"},
        {"BPS making the wrong image", bps_bad_target, source, "made an image with CRC-32"},
        {"IPS without EOF", ips({0, 0, 1, 0, 1, 7}), source, "ends before its EOF mark"},
        {"IPS record cut short", ips({0, 0, 1, 0, 5, 7, 'E', 'O', 'F'}), source, "cut short"},
        {"not a patch", Bytes{'P', 'K', 3, 4, 0, 0}, source, "not an IPS, UPS or BPS patch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = c.image;
        std::string error;
        EXPECT_FALSE(apply_patch(c.patch, image, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(image, c.image);  // left as it was
    }
}

TEST(Patch, FindsThePatchesNamedAfterTheCartridge) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("volarion_patch_" + std::to_string(::getpid()));
    fs::create_directories(dir / "game.ups");  // a folder of that name is no patch
    for (const char* name : {"game.wsc", "game.ips", "game.BPS", "other.ips", "game.txt", "game.sv1"})
        std::ofstream(dir / name) << "x";
    EXPECT_EQ(patches_beside((dir / "game.wsc").string()),
              (std::vector<std::string>{(dir / "game.BPS").string(), (dir / "game.ips").string()}));
    EXPECT_TRUE(patches_beside((dir / "none.wsc").string()).empty());
    fs::remove_all(dir);
}

TEST(Patch, Crc32OfKnownText) {
    const std::string text = "123456789";
    EXPECT_EQ(crc32({reinterpret_cast<const uint8_t*>(text.data()), text.size()}), 0xCBF43926u);
}

}  // namespace
}  // namespace volarion::host
