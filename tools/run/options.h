// Command line of volarion-run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace volarion::run {

struct Options {
    std::string cartridge;
    long frames = 60;
    int cycles = 16;
    std::string dump_path;
    std::string wav_path;
    bool benchmark = false;
};

// Parses argv into options. On a wrong command line returns false with a
// one-line reason in `error`; `help` is set when --help was asked for.
bool parse_options(int argc, char** argv, Options& options, std::string& error, bool& help);
void print_usage();

}  // namespace volarion::run
