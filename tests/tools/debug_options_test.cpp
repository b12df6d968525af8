// The runner's debugging options on tests/roms/debug_target.asm: --break
// and --watch with their exit statuses and the stop in the dump, --trace
// with --trace-count and --trace-from, --symbols, --profile, and the errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/runner.h"

namespace {

using volarion::test::run_runner;
using volarion::test::temp_dir;
using volarion::test::test_rom;

// Gives an empty string for a file that cannot be opened, so an output the runner never wrote
// shows up as a failed search in the test and not as an exception.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A newline at the end of the text adds no empty last entry, so size() is the number of lines
// written and back() is the last real one.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The unnamed ofstream is destroyed at the end of its statement, which flushes and closes the file
// before the path reaches the runner. The entries are deliberately usable as they stand by the
// break, trace and profile tests: start comes after higher addresses, and counter lies in RAM, not
// in the ROM.
std::string symbol_file(const std::string& dir) {
    const std::string path = dir + "/target.sym";
    std::ofstream(path) << "F000:0040 loop_top\nF000:0080 sub_one\nF000:00A0 sub_two\nF000:00C0 vblank\n"
                           "F000:0000 start\n0:0200 counter\n";
    return path;
}

TEST(RunnerDebug, BreakStopsTheRunAndTheDumpHasTheStop) {
    const std::string dir = temp_dir("rundebug");
    // Each address form, and a symbol's name.
    for (const std::vector<std::string>& where :
         {std::vector<std::string>{"F000:0080"}, {"F0080"}, {"rom:7:0080"}, {"sub_one", "--symbols", symbol_file(dir)}}) {
        // The list in where begins with the value of --break, so --break has to come last here;
        // the symbol case can then bring its own --symbols option along. The five frames bound a
        // run whose breakpoint is missed, and that run would exit with 3, not 0.
        std::vector<std::string> args{test_rom("debug_target"), "--frames", "5", "--break"};
        args.insert(args.end(), where.begin(), where.end());
        const auto r = run_runner(args);
        ASSERT_EQ(r.exit_status, 0) << where[0] << ": " << r.output;
        EXPECT_EQ(r.dump.registers.at("cs"), 0xF000u);
        EXPECT_EQ(r.dump.registers.at("ip"), 0x0080u) << where[0];
        // Word 0x202 is CALLS, the counter that the watch test below sees go from 0 to 1. A 0 here
        // means that sub_one has been entered but has not counted yet.
        EXPECT_EQ(r.dump.ram_word(0x202), 0) << "the breakpoint stops before the instruction";
        EXPECT_NE(r.output.find("breakpoint 1 at F000:0080"), std::string::npos) << r.output;
    }
    // The stop's reason is in the dump.
    const std::string dump = dir + "/stop.json";
    // This address is four bytes into sub_one, so the stop must be found inside a routine as well
    // as at its entry. The test names its own dump file because it checks the raw JSON text.
    const auto r = run_runner({test_rom("debug_target"), "--break", "F000:0084", "--dump", dump}, false);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const std::string json = read_text(dump);
    EXPECT_NE(json.find("\"stop\": {\"reason\": \"breakpoint\", \"id\": 1, \"at\": \"F000:0084\""), std::string::npos)
        << json.substr(0, 300);
}

// A missed stop is no reason to drop the results: status 3 tells it apart from a hit (0), while
// the dump and the saved state must still be there. Both a breakpoint and a watchpoint are set,
// and neither may be hit.
TEST(RunnerDebug, AStopNeverHitRunsTheFramesWritesTheOutputsAndExitsThree) {
    const std::string dir = temp_dir("rundebug");
    const std::string dump = dir + "/d.json", shot = dir + "/s.state";
    const auto r = run_runner({test_rom("debug_target"), "--frames", "4", "--break", "F000:0099", "--watch",
                               "0:0300", "--dump", dump, "--save-state", shot},
                              false);
    EXPECT_EQ(r.exit_status, 3) << r.output;
    EXPECT_NE(r.output.find("no --break or --watch stop was hit in 4 frames"), std::string::npos) << r.output;
    volarion::test::Dump d;
    ASSERT_TRUE(volarion::test::parse_dump(read_text(dump), d));
    EXPECT_EQ(d.frames, 4u);
    EXPECT_TRUE(std::filesystem::exists(shot));
}

TEST(RunnerDebug, WatchStopsAtTheAccessWithItsValues) {
    const std::string dir = temp_dir("rundebug");
    const std::string dump = dir + "/w.json";
    // A write (the default) to VBLANKS, a range, and a read of CALLS.
    struct {
        // Addresses are given in hexadecimal, but the dump prints them in decimal: 0x204 is 516,
        // 0x203 is 515 and 0x202 is 514. The range from 0x203 starts at the high byte of CALLS;
        // going from 0 to 1 changes only the low byte at 0x202, so the hit reports 0 to 0 and
        // shows that a write of an unchanged value counts.
        const char* watch;
        const char* at;
        const char* values;
    } cases[] = {
        {"0:0204", "F000:00C5", "\"old\": 0, \"new\": 1"},
        {"00204-00207", "F000:00C5", "\"address\": 516, \"old\": 0, \"new\": 1"},
        // The increment of CALLS writes its high byte with the value it held.
        {"00203-00205", "F000:0084", "\"address\": 515, \"old\": 0, \"new\": 0"},
        {"0:0202:r", "F000:0084", "\"address\": 514, \"old\": 0, \"new\": 1"},
    };
    for (const auto& c : cases) {
        const auto r = run_runner({test_rom("debug_target"), "--watch", c.watch, "--dump", dump}, false);
        ASSERT_EQ(r.exit_status, 0) << c.watch << ": " << r.output;
        const std::string json = read_text(dump);
        EXPECT_NE(json.find(std::string("\"at\": \"") + c.at), std::string::npos) << c.watch << ": " << json.substr(0, 300);
        EXPECT_NE(json.find(c.values), std::string::npos) << c.watch << ": " << json.substr(0, 300);
    }
}

TEST(RunnerDebug, TraceWritesOneLinePerInstructionFromWhereAsked) {
    const std::string dir = temp_dir("rundebug");
    const std::string trace = dir + "/t.txt";
    // The port line checked below is among these 20 lines, so lines starting with "--" use up the
    // count just as instructions do.
    auto r = run_runner({test_rom("debug_target"), "--frames", "1", "--trace", trace, "--trace-count", "20"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    std::vector<std::string> lines = lines_of(read_text(trace));
    ASSERT_EQ(lines.size(), 20u);
    // rfind with position 0 can match only at the start, which makes it a prefix test. The bytes
    // after EA are the offset 0000 and the segment F000, low byte first, so the next line must be
    // at F000:0000.
    EXPECT_EQ(lines[0].rfind("FFFF:0000  EA 00 00 00 F0", 0), 0u) << lines[0];  // the reset jump
    EXPECT_NE(lines[1].find("F000:0000  FA"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("cli"), std::string::npos);
    // cli is one byte long at offset 0, so IP=0001 shows that the registers are those after the
    // instruction.
    EXPECT_NE(lines[1].find("IP=0001"), std::string::npos);
    // Port writes get their own line.
    EXPECT_NE(read_text(trace).find("-- port 0xB0 <- 0x20 at F000:001A"), std::string::npos);
    // The trace ends after 20 lines but the run does not: the frame is still completed.
    EXPECT_EQ(r.dump.frames, 1u);

    // The trace stays silent until sub_two is reached. Its three lines follow the undefined
    // opcode, the ret after it and the return into sub_one at 0087, so the undefined opcode must
    // not divert the program.
    r = run_runner({test_rom("debug_target"), "--trace", trace, "--trace-from", "sub_two", "--trace-count", "3",
                    "--symbols", symbol_file(dir)});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    lines = lines_of(read_text(trace));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("F000:00A0  63", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("undefined"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("ret"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("F000:0087", 0), 0u) << lines[2];
}

// The cycle count a trace line ends with.
uint64_t cycle_of(const std::string& line) {
    const size_t at = line.rfind("cycle=");
    // A line without the field gives the largest 64-bit value, which no real count reaches. stoull
    // stops at the first character that is not a digit.
    return at == std::string::npos ? ~0ull : std::stoull(line.substr(at + 6));
}

TEST(RunnerDebug, TraceHasALineForEachDmaTransfer) {
    const std::string dir = temp_dir("rundebug");
    const std::string trace = dir + "/t.txt";
    // cpu_hog_dma starts a 32 KB copy from the ROM at F0000 to internal RAM
    // 0x8000 with OUT 0x48 at F000:002C: the line follows the OUT's, and the
    // CPU's wait it names is in the OUT's cycles (the OUT ends the wait plus
    // its own few cycles after the transfer starts).
    auto r = run_runner({test_rom("cpu_hog_dma"), "--frames", "1", "--trace", trace, "--trace-count", "40"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    std::vector<std::string> lines = lines_of(read_text(trace));
    size_t k = 0;
    while (k < lines.size() && lines[k].rfind("-- DMA", 0) != 0) ++k;
    ASSERT_LT(k, lines.size()) << "no DMA line";
    const std::string& dma = lines[k];
    EXPECT_EQ(dma.rfind("-- DMA F0000 -> RAM 8000, 0x8000 bytes, CPU waits ", 0), 0u) << dma;
    EXPECT_NE(dma.find(", at F000:002C cycle="), std::string::npos) << dma;
    // The 10 is the length of "CPU waits "; stoi then reads up to the comma.
    const int wait = std::stoi(dma.substr(dma.find("CPU waits ") + 10));
    EXPECT_GE(wait, 0x8000 / 2) << "the copy moves 16-bit words: at least a cycle each";
    // The checks below look back as far as k - 3, and k is unsigned, so a smaller k would wrap
    // round to a huge index.
    ASSERT_GE(k, 3u);
    EXPECT_EQ(lines[k - 1].rfind("-- port 0x48 <- 0x80 at F000:002C", 0), 0u) << lines[k - 1];
    EXPECT_EQ(lines[k - 2].rfind("F000:002C  E6 48", 0), 0u) << lines[k - 2];
    // An instruction's line carries the cycle at which it ended, so the OUT, though printed before
    // the DMA line, has the later count. With a wait of 16384 and a start at cycle S, it must end
    // between S + 16385 and S + 16400.
    const uint64_t before = cycle_of(lines[k - 3]), start = cycle_of(dma), out_end = cycle_of(lines[k - 2]);
    EXPECT_LE(before, start);
    EXPECT_GT(out_end, start + wait);
    EXPECT_LE(out_end, start + wait + 16) << dma << "\n" << lines[k - 2];
    EXPECT_NE(lines[k + 1].find("lea bx, [bx+0x1]"), std::string::npos) << "the trace goes on after the transfer";

    // sound_dma feeds channel 2's voice from a ramp at 0x2000 (0, 4, 8, ...)
    // at 24 kHz: one byte every output sample, 128 cycles apart, the length
    // counting down from 64.
    r = run_runner({test_rom("sound_dma"), "--frames", "1", "--trace", trace});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    lines = lines_of(read_text(trace));
    std::vector<size_t> sound;
    for (size_t i = 0; i < lines.size() && sound.size() < 3; ++i)
        if (lines[i].rfind("-- sound DMA", 0) == 0) sound.push_back(i);
    ASSERT_EQ(sound.size(), 3u);
    // The bytes left are counted after the transfer: the first of 64 leaves 63, or 0x3F. The
    // source address rises by 1 and the value by 4 each time.
    const char* expected[] = {"-- sound DMA 02000 -> port 0x89 <- 0x00, 0x0003F bytes left, CPU waits 7, before F000:",
                              "-- sound DMA 02001 -> port 0x89 <- 0x04, 0x0003E bytes left, CPU waits 7, before F000:",
                              "-- sound DMA 02002 -> port 0x89 <- 0x08, 0x0003D bytes left, CPU waits 7, before F000:"};
    for (int i = 0; i < 3; ++i) {
        const std::string& line = lines[sound[i]];
        EXPECT_EQ(line.rfind(expected[i], 0), 0u) << line;
        if (i) {
            // 128 cycles at 24,000 bytes a second make 3,072,000 cycles a second.
            EXPECT_EQ(cycle_of(line) - cycle_of(lines[sound[i - 1]]), 128u) << line;
        }
        // The transfer's cycle lies within the instruction before it; the
        // instruction after it ends past the CPU's wait.
        EXPECT_LE(cycle_of(line), cycle_of(lines[sound[i] - 1])) << line;
        // The 7 is the wait named in the expected lines.
        EXPECT_GE(cycle_of(lines[sound[i] + 1]), cycle_of(line) + 7) << line;
        // The CS:IP named is the next instruction's.
        EXPECT_EQ(lines[sound[i] + 1].rfind(line.substr(line.find("before ") + 7, 9), 0), 0u) << line;
    }
}

TEST(RunnerDebug, ProfileGivesCyclesPerSymbolOrPerBlock) {
    const std::string dir = temp_dir("rundebug");
    const std::string profile = dir + "/p.txt";
    auto r = run_runner({test_rom("debug_target"), "--frames", "5", "--profile", profile, "--symbols", symbol_file(dir)});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    std::vector<std::string> lines = lines_of(read_text(profile));
    ASSERT_GE(lines.size(), 6u);
    // The loop and its two subroutines take nearly all the time, the most first.
    EXPECT_NE(lines[1].find("sub_one"), std::string::npos) << read_text(profile);
    // The total closes the list, after the entries sorted by their share.
    EXPECT_NE(lines.back().find("100.0%  total"), std::string::npos);
    const std::string text = read_text(profile);
    for (const char* name : {"loop_top", "sub_two", "vblank", "start"}) EXPECT_NE(text.find(name), std::string::npos) << name;

    // Without symbols the cycles are grouped by 256-byte blocks of the ROM. The code labels in
    // symbol_file, from 0000 to 00C0, all fall into the one block checked here. The run writes
    // over the profile of the first.
    r = run_runner({test_rom("debug_target"), "--frames", "2", "--profile", profile});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(read_text(profile).find("rom:7:0000-00FF"), std::string::npos) << read_text(profile);
}

TEST(RunnerDebug, BadAddressesAndFilesExitTwoWithTheReason) {
    const std::string dir = temp_dir("rundebug");
    const std::string bad_sym = dir + "/bad.sym";
    std::ofstream(bad_sym) << "F000:0040 ok\nnot-an-address name\n";
    struct {
        std::vector<std::string> args;
        // A part of the message that identifies the reason. The value 100000 is hexadecimal, one
        // more than FFFFF, the highest 20-bit address.
        const char* says;
    } cases[] = {
        {{"--break", "F000:zz"}, "--break bad address 'F000:zz'"},
        {{"--break", "100000"}, "--break bad address '100000'"},
        {{"--watch", "0:0300-0:0200"}, "its end lies before its start"},
        {{"--watch", "rom:1:0"}, "a watchpoint takes a linear or SEG:OFF address"},
        {{"--trace-from", "nowhere", "--trace", dir + "/t.txt"}, "--trace-from bad address 'nowhere'"},
        {{"--symbols", dir + "/missing.sym"}, "missing.sym: no such file"},
        {{"--symbols", bad_sym}, "bad.sym: line 2"},
        {{"--trace", dir + "/no/such/folder/t.txt"}, "--trace"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{test_rom("debug_target"), "--frames", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run_runner(args, false);
        EXPECT_EQ(r.exit_status, 2) << c.args[0] << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    // --trace-count without --trace is a wrong command line.
    const auto r = run_runner({test_rom("debug_target"), "--trace-count", "5"}, false);
    // Status 1 is for options that do not fit together; the bad addresses and files above give 2.
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("--trace-count needs --trace FILE"), std::string::npos) << r.output;
}

}  // namespace
