// Cartridges in archives made here with libarchive (zip, 7z, a gzip-ped
// image), and opening games: which entry, which patch, and what the save
// is named after.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/archive.h"
#include "host/game_file.h"
#include "host/patch.h"
#include "support/archive_writer.h"

namespace volarion::host {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using test::Entry;
using test::Kind;
using test::write_archive;

// Repeatable filler: the same size and seed give the same bytes, and another seed gives different
// ones at every position. With seed 1, byte 5 is 5 * 13 + 1 = 66.
Bytes bytes_of(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + seed);
    return b;
}

// The stream is a temporary that closes with the statement, so the file can be read back at once.
void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A file that cannot be opened gives an empty vector, not an error.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own directory, in which at() names the files.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's files.
        dir_ = (fs::temp_directory_path() /
                ("volarion_archive_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                   .string();
        // Process ids come round again, so remains of an earlier run are cleared first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // After a failure the files stay for inspection.
        if (!HasFailure()) fs::remove_all(dir_);
    }
    std::string at(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

TEST_F(ArchiveTest, ReadsTheCartridgeOrSaysWhyNot) {
    ASSERT_TRUE(archive_support());
    const Bytes game = bytes_of(70000, 1), other = bytes_of(3000, 2);
    write_archive(at("one.zip"), Kind::zip, {{"readme.txt", {'h', 'i'}}, {"dir/game.wsc", game}});
    write_archive(at("one.7z"), Kind::sevenzip, {{"game.ws", game}});
    // The inner name "data" is not what the reader reports: the case below expects game.wsc, the
    // archive's own name without .gz.
    write_archive(at("game.wsc.gz"), Kind::gzip, {{"data", game}});
    // Only b.wsc holds the bytes of game, so picking the wrong entry shows in the image
    // comparison.
    write_archive(at("two.zip"), Kind::zip, {{"a.ws", other}, {"b.wsc", game}});
    write_archive(at("none.zip"), Kind::zip, {{"readme.txt", {'h', 'i'}}});
    // One byte over the limit, the smallest size that must be refused.
    write_archive(at("big.zip"), Kind::zip, {{"big.ws", Bytes(kMaxCartridgeBytes + 1, 0)}});
    // A 7z file keeps its directory at the end, so half of one has lost the list of its entries.
    Bytes cut = read_file(at("one.7z"));
    cut.resize(cut.size() / 2);
    write_file(at("cut.7z"), cut);
    write_file(at("junk.zip"), bytes_of(500, 3));

    struct Case {
        const char* archive;
        // Empty asks the reader to choose, which works only when the archive holds a single
        // cartridge.
        const char* entry;
        const char* want_entry;  // null: refused
        // A part of the error text, looked for only in refused cases.
        const char* message;
    } cases[] = {
        {"one.zip", "", "dir/game.wsc", nullptr},
        {"one.7z", "", "game.ws", nullptr},
        {"game.wsc.gz", "", "game.wsc", nullptr},
        {"two.zip", "b.wsc", "b.wsc", nullptr},
        {"two.zip", "", nullptr, "holds 2 cartridges; name one: 'a.ws' 'b.wsc'"},
        {"two.zip", "c.ws", nullptr, "no cartridge named 'c.ws'; it holds: 'a.ws' 'b.wsc'"},
        {"none.zip", "", nullptr, "holds no cartridge"},
        {"big.zip", "", nullptr, "over the largest cartridge (16 MB)"},
        {"cut.7z", "", nullptr, "cut.7z: "},
        {"junk.zip", "", nullptr, "junk.zip: "},
        {"missing.zip", "", nullptr, "missing.zip: cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive + std::string(" ") + c.entry);
        Bytes image;
        std::string entry, error;
        const bool ok = read_cartridge(at(c.archive), c.entry, image, entry, error);
        if (c.want_entry) {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(entry, c.want_entry);
            // Every accepted case holds the same image, so one comparison serves them all.
            EXPECT_EQ(image, game);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }
}

// An IPS patch that writes value at offset.
Bytes ips_at(uint32_t offset, uint8_t value) {
    // After the PATCH mark come a three-byte offset and a two-byte length, high byte first, then
    // the data and the EOF mark. Offset 5 and value 0xEE give 00 00 05 00 01 EE. Only the low 24
    // bits of offset are kept.
    return {'P', 'A', 'T', 'C', 'H', uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset), 0, 1, value,
            'E', 'O', 'F'};
}

TEST_F(ArchiveTest, GamesAreNamedForTheirSavesAsTheirPatchesSay) {
    const Bytes game = bytes_of(70000, 1);
    Bytes patched = game;
    // The filler has 66 (0x42) here, so the patch really changes the image.
    patched[5] = 0xEE;
    write_file(at("bare.ws"), game);
    write_file(at("auto.wsc"), game);
    write_file(at("auto.ips"), ips_at(5, 0xEE));
    write_file(at("fr.ips"), ips_at(5, 0xEE));
    write_archive(at("pack.zip"), Kind::zip, {{"inner/zipped.wsc", game}});
    // Shares its stem with the entry inside pack.zip, not with the archive: an automatic patch
    // goes by the cartridge's name.
    write_file(at("zipped.ips"), ips_at(5, 0xEE));
    write_file(at("twice.ws"), game);
    write_file(at("twice.ips"), ips_at(5, 0xEE));
    // Just the opening mark of a UPS patch. The expected refusal is for having two candidates, not
    // for this one's content.
    write_file(at("twice.ups"), {'U', 'P', 'S', '1'});
    // Ends inside the first record's offset.
    write_file(at("wrong.ips"), {'P', 'A', 'T', 'C', 'H', 0, 0});

    struct Case {
        const char* path;
        // Empty means no patch is asked for, leaving open_game to look for one beside the
        // cartridge.
        const char* patch;
        bool bare;
        const char* name;
        // The file the save is named after. A patch asked for by name takes that place, so fr.ips
        // gets a save of its own; a patch found automatically leaves it with the cartridge.
        const char* save_beside;
        bool patched;
        const char* error;  // non-null: refused with this
    } cases[] = {
        {"bare.ws", "", true, "bare.ws", "bare.ws", false, nullptr},
        {"auto.wsc", "", false, "auto.wsc", "auto.wsc", true, nullptr},
        {"bare.ws", "fr.ips", false, "bare.ws", "fr.ips", true, nullptr},
        {"pack.zip", "", false, "zipped.wsc", "zipped.wsc", true, nullptr},
        {"pack.zip", "fr.ips", false, "zipped.wsc", "fr.ips", true, nullptr},
        {"twice.ws", "", false, "", "", false, "several patches carry the cartridge's name"},
        {"bare.ws", "wrong.ips", false, "", "", false, "wrong.ips: IPS patch is damaged"},
        {"bare.ws", "nothing.ips", false, "", "", false, "nothing.ips"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + std::string(" ") + c.patch);
        GameRequest request;
        request.path = at(c.path);
        if (*c.patch) request.patch = at(c.patch);
        Game g;
        std::string error;
        const bool ok = open_game(request, g, error);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            // The refusal must name both candidates, so the player can tell which files clash.
            if (std::string(c.path) == "twice.ws") {
                EXPECT_NE(error.find("twice.ips"), std::string::npos) << error;
                EXPECT_NE(error.find("twice.ups"), std::string::npos) << error;
            }
            // A refused game has no fields to compare.
            continue;
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(g.bare, c.bare);
        EXPECT_EQ(g.name, c.name);
        EXPECT_EQ(g.save_beside, at(c.save_beside));
        // For a bare game the image is left unchecked.
        if (!c.bare) {
            EXPECT_EQ(g.image, c.patched ? patched : game);
        }
        EXPECT_EQ(g.patch.empty(), !c.patched);
        // True only when a patch was applied without being asked for: auto.wsc with no patch
        // given, but not bare.ws with fr.ips.
        EXPECT_EQ(g.patch_automatic, c.patched && !*c.patch);
    }
    // Nothing beside was changed.
    EXPECT_EQ(read_file(at("auto.wsc")), game);
    EXPECT_EQ(read_file(at("bare.ws")), game);
}

}  // namespace
}  // namespace volarion::host
