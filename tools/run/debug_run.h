// The runner's debugging: --trace, --trace-count, --trace-from, --break,
// --watch, --symbols, --profile and --gdb, on the machine's Debugger.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "volarion/debug.h"
#include "volarion/machine.h"

namespace volarion::run {

// The command line's debugging options, as given.
struct DebugOptions {
    std::string trace_path;
    long trace_count = 0;  // 0: no limit
    std::string trace_from;
    std::vector<std::string> breaks;
    std::vector<std::string> watches;
    std::string symbols_path;
    std::string profile_path;
    std::string gdb_address;  // HOST:PORT or PORT
    bool any() const {
        return !trace_path.empty() || !breaks.empty() || !watches.empty() || !profile_path.empty() ||
               !gdb_address.empty() || !symbols_path.empty();
    }
};

// The exit status of a run whose --break and --watch stops were never hit,
// and of bad debugging options.
inline constexpr int kExitNotHit = 3;
inline constexpr int kExitBadDebugOption = 2;

class DebugSession {
public:
    // Checks the options against the loaded machine (addresses, files) and
    // sets the stops and the trace. On failure returns false with the reason.
    bool start(Machine& machine, const DebugOptions& options, std::string& error);
    // Runs one frame; returns true when a --break or --watch stop hit (the
    // run ends there).
    bool run_frame();
    // Whether --break or --watch were given, and the stop that ended the run.
    bool has_stops() const { return has_stops_; }
    const debug::Stop* hit() const { return hit_ ? &stop_ : nullptr; }
    // The stop as JSON for the dump ("stop": {...}), empty when none hit.
    std::string stop_json() const;
    // Writes the profile (cycles per symbol or per 256-byte block) and
    // closes the trace. Returns false with the reason on a write error.
    bool finish(std::string& error);
    // The profile as text.
    std::string profile_table() const;
    ~DebugSession();

private:
    Machine* machine_ = nullptr;
    debug::Debugger* debugger_ = nullptr;
    debug::Symbols symbols_;
    DebugOptions options_;
    std::FILE* trace_ = nullptr;
    long trace_lines_ = 0;
    int trace_from_id_ = 0;
    bool tracing_ = false;
    bool has_stops_ = false;
    bool hit_ = false;
    debug::Stop stop_;
    std::vector<int> user_ids_;
    void begin_trace();
};

// Parses an address or a symbol name.
bool parse_address_or_symbol(const std::string& text, const debug::Symbols& symbols, debug::Address& out,
                             std::string& error);

}  // namespace volarion::run
