// Runs volarion-run as a child process and reads back its JSON dump.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace volarion::test {

struct Dump {
    std::map<std::string, uint32_t> registers;  // "ax", ..., "ip", "flags"
    uint64_t frames = 0;
    std::vector<uint8_t> ports;  // 256 bytes
    std::vector<uint8_t> ram;    // 65536 bytes
    uint16_t ram_word(uint32_t offset) const { return static_cast<uint16_t>(ram[offset] | (ram[offset + 1] << 8)); }
};

struct RunResult {
    int exit_status = -1;
    std::string output;  // stdout and stderr together
    Dump dump;           // filled when the run was asked for a dump and succeeded
};

// Path of a test cartridge built from tests/roms/NAME.asm.
std::string test_rom(const std::string& name);
// A fresh, empty temporary folder for one test. It is removed when the
// process that made it exits, unless the test that made it failed: then it
// is kept and its path printed.
std::string temp_dir(const std::string& tag);

// What a shell command writes on its standard output; its exit status in
// *exit_status when asked (-1 when it did not exit normally).
std::string command_output(const std::string& command, int* exit_status = nullptr);

// Runs volarion-run with the arguments; with want_dump, adds --dump to a
// temporary file and parses it.
RunResult run_runner(const std::vector<std::string>& args, bool want_dump = true);

// Parses the runner's dump format.
bool parse_dump(const std::string& json, Dump& dump);

}  // namespace volarion::test
