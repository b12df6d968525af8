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

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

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
        std::vector<std::string> args{test_rom("debug_target"), "--frames", "5", "--break"};
        args.insert(args.end(), where.begin(), where.end());
        const auto r = run_runner(args);
        ASSERT_EQ(r.exit_status, 0) << where[0] << ": " << r.output;
        EXPECT_EQ(r.dump.registers.at("cs"), 0xF000u);
        EXPECT_EQ(r.dump.registers.at("ip"), 0x0080u) << where[0];
        EXPECT_EQ(r.dump.ram_word(0x202), 0) << "the breakpoint stops before the instruction";
        EXPECT_NE(r.output.find("breakpoint 1 at F000:0080"), std::string::npos) << r.output;
    }
    // The stop's reason is in the dump.
    const std::string dump = dir + "/stop.json";
    const auto r = run_runner({test_rom("debug_target"), "--break", "F000:0084", "--dump", dump}, false);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const std::string json = read_text(dump);
    EXPECT_NE(json.find("\"stop\": {\"reason\": \"breakpoint\", \"id\": 1, \"at\": \"F000:0084\""), std::string::npos)
        << json.substr(0, 300);
}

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
    auto r = run_runner({test_rom("debug_target"), "--frames", "1", "--trace", trace, "--trace-count", "20"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    std::vector<std::string> lines = lines_of(read_text(trace));
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0].rfind("FFFF:0000  EA 00 00 00 F0", 0), 0u) << lines[0];  // the reset jump
    EXPECT_NE(lines[1].find("F000:0000  FA"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("cli"), std::string::npos);
    EXPECT_NE(lines[1].find("IP=0001"), std::string::npos);
    // Port writes get their own line.
    EXPECT_NE(read_text(trace).find("-- port 0xB0 <- 0x20 at F000:001A"), std::string::npos);
    EXPECT_EQ(r.dump.frames, 1u);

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

TEST(RunnerDebug, ProfileGivesCyclesPerSymbolOrPerBlock) {
    const std::string dir = temp_dir("rundebug");
    const std::string profile = dir + "/p.txt";
    auto r = run_runner({test_rom("debug_target"), "--frames", "5", "--profile", profile, "--symbols", symbol_file(dir)});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    std::vector<std::string> lines = lines_of(read_text(profile));
    ASSERT_GE(lines.size(), 6u);
    // The loop and its two subroutines take nearly all the time, the most first.
    EXPECT_NE(lines[1].find("sub_one"), std::string::npos) << read_text(profile);
    EXPECT_NE(lines.back().find("100.0%  total"), std::string::npos);
    const std::string text = read_text(profile);
    for (const char* name : {"loop_top", "sub_two", "vblank", "start"}) EXPECT_NE(text.find(name), std::string::npos) << name;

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
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("--trace-count needs --trace FILE"), std::string::npos) << r.output;
}

}  // namespace
