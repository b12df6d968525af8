// volarion-run opening games: a patch given with --patch or found beside
// the cartridge, a cartridge out of a zip, and the save's name in each
// case. host_value copies its ROM byte at offset 0x200 of the last bank into
// RAM 0x0100, so the dump shows whether the patch took.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/patch.h"
#include "support/archive_writer.h"
#include "support/runner.h"

namespace volarion {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Bytes ips_at(size_t offset, uint8_t value) {
    return {'P', 'A', 'T', 'C', 'H', uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset), 0, 1, value,
            'E', 'O', 'F'};
}

// A UPS patch changing one byte, made for `source`.
Bytes ups_at(const Bytes& source, size_t offset, uint8_t value) {
    Bytes target = source;
    target[offset] = value;
    Bytes p = {'U', 'P', 'S', '1'};
    auto number = [&](uint64_t v) {
        for (;;) {
            const uint8_t x = v & 0x7F;
            v >>= 7;
            if (v == 0) {
                p.push_back(0x80 | x);
                return;
            }
            p.push_back(x);
            --v;
        }
    };
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    number(source.size());
    number(source.size());
    number(offset);
    p.push_back(source[offset] ^ value);
    p.push_back(0);
    put32(host::crc32(source));
    put32(host::crc32(target));
    put32(host::crc32(p));
    return p;
}

TEST(RunnerGames, PatchesAndArchivesNameTheSave) {
    const Bytes cart = read_file(test::test_rom("host_value"));
    ASSERT_GT(cart.size(), 0x10000u);
    const size_t value_at = cart.size() - 0x10000 + 0x200;
    ASSERT_EQ(cart[value_at], 0x11);
    Bytes other = cart;
    other[0] ^= 0xFF;

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Bytes>> files;  // made in the folder first
        std::vector<std::string> args;                     // @ is the folder
        int status;
        uint8_t value;     // RAM 0x0100 after the run
        const char* save;  // the save file written, in the folder
        const char* message;
    } cases[] = {
        {"bare", {{"game.ws", cart}}, {"@/game.ws"}, 0, 0x11, "game.sv1", ""},
        {"explicit IPS", {{"game.ws", cart}, {"fr.ips", ips_at(value_at, 0x99)}}, {"@/game.ws", "--patch", "@/fr.ips"},
         0, 0x99, "fr.sv1", "patched with"},
        {"automatic IPS", {{"game.ws", cart}, {"game.ips", ips_at(value_at, 0x98)}}, {"@/game.ws"}, 0, 0x98,
         "game.sv1", "patched automatically with"},
        {"explicit UPS", {{"game.ws", cart}, {"t.ups", ups_at(cart, value_at, 0x97)}},
         {"@/game.ws", "--patch", "@/t.ups"}, 0, 0x97, "t.sv1", "patched with"},
        {"UPS for another cartridge", {{"game.ws", cart}, {"t.ups", ups_at(other, value_at, 0x97)}},
         {"@/game.ws", "--patch", "@/t.ups"}, 1, 0, nullptr, "UPS patch is for another cartridge"},
        {"two patches beside", {{"game.ws", cart}, {"game.ips", ips_at(value_at, 1)}, {"game.bps", {'B'}}},
         {"@/game.ws"}, 1, 0, nullptr, "several patches"},
        {"zip", {{"set.zip", {}}}, {"@/set.zip"}, 0, 0x11, "inner.sv1", ""},
        {"zip, entry named", {{"set.zip", {}}}, {"@/set.zip", "--entry", "inner.ws"}, 0, 0x11, "inner.sv1", ""},
        {"zip, no such entry", {{"set.zip", {}}}, {"@/set.zip", "--entry", "x.ws"}, 1, 0, nullptr,
         "no cartridge named 'x.ws'; it holds: 'inner.ws'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = test::temp_dir("games");
        for (const auto& [name, bytes] : c.files) {
            if (name == "set.zip")
                test::write_archive(dir + "/" + name, test::Kind::zip, {{"inner.ws", cart}, {"notes.txt", {'x'}}});
            else
                write_file(dir + "/" + name, bytes);
        }
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a[0] == '@' ? dir + a.substr(1) : a);
        args.insert(args.end(), {"--frames", "2"});
        const test::RunResult r = test::run_runner(args, c.status == 0);
        EXPECT_EQ(r.exit_status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        if (c.status == 0) {
            EXPECT_EQ(r.dump.ram[0x100], c.value);
            const Bytes save = read_file(dir + "/" + c.save);
            ASSERT_EQ(save.size(), 8192u) << c.save;  // the cartridge's 8 KB of SRAM
            EXPECT_EQ(save[0], 0x5A);
        }
        // The cartridge and patches are as they were; no other save appeared.
        for (const auto& [name, bytes] : c.files) {
            if (name != "set.zip") {
                EXPECT_EQ(read_file(dir + "/" + name), bytes) << name;
            }
        }
        for (const auto& f : fs::directory_iterator(dir)) {
            if (f.path().extension() == ".sv1") {
                EXPECT_EQ(f.path().filename(), c.save ? c.save : "") << f.path();
            }
        }
    }
}

}  // namespace
}  // namespace volarion
