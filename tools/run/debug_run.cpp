/*
 * Runs a machine frame by frame under its debugger, with stops, an instruction trace and a cycle
 * profile taken from the command line. start resolves the addresses, sets the stops and opens the
 * trace; run_frame is then called for each frame until it reports a stop, and finish closes the
 * trace and writes the profile. The ids of the user's stops are kept apart from that of the
 * breakpoint that starts a delayed trace, which never ends the run. The trace callback holds a
 * pointer to the session, so the session must stay in place while the debugger can still call it.
 */
#include "debug_run.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <map>

#include "host/debug_symbols.h"
#include "volarion/files.h"

namespace volarion::run {

namespace {

const char* reason_name(debug::StopReason r) {
    switch (r) {
        case debug::StopReason::breakpoint: return "breakpoint";
        case debug::StopReason::watchpoint: return "watchpoint";
        case debug::StopReason::port_watchpoint: return "port watchpoint";
        case debug::StopReason::interrupt: return "interrupt";
        case debug::StopReason::undefined_opcode: return "undefined opcode";
        case debug::StopReason::step: return "step";
        case debug::StopReason::requested: return "requested";
        case debug::StopReason::none: break;
    }
    return "none";
}

std::string json_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// ADDR[-END][:r|w|rw]: the watched range and its access.
bool parse_watch(const std::string& text, const debug::Symbols& symbols, debug::Address& first, uint32_t& length,
                 debug::Access& access, std::string& error) {
    // The access suffix is cut off before the address is parsed, because a SEG:OFF address has a
    // colon of its own. Without a suffix the watch is for writes.
    std::string t = text;
    access = debug::Access::write;
    for (const auto& [suffix, a] : {std::pair<const char*, debug::Access>{":rw", debug::Access::read_write},
                                    {":r", debug::Access::read}, {":w", debug::Access::write}}) {
        const size_t n = std::strlen(suffix);
        if (t.size() > n && t.compare(t.size() - n, n, suffix) == 0) {
            access = a;
            t.resize(t.size() - n);
            break;
        }
    }
    const size_t dash = t.find('-');
    if (!parse_address_or_symbol(t.substr(0, dash), symbols, first, error)) return false;
    if (first.kind == debug::Address::Kind::rom) {
        error = "bad address '" + text + "': a watchpoint takes a linear or SEG:OFF address";
        return false;
    }
    length = 1;
    if (dash != std::string::npos) {
        debug::Address last;
        if (!parse_address_or_symbol(t.substr(dash + 1), symbols, last, error)) return false;
        if (last.kind == debug::Address::Kind::rom || last.linear < first.linear) {
            error = "bad address range '" + text + "': its end lies before its start";
            return false;
        }
        // Both ends belong to the range: 0x100 to 0x1FF gives 0x100 bytes, and equal ends give 1.
        length = last.linear - first.linear + 1;
    }
    return true;
}

}  // namespace

// Symbols are tried first, so a symbol whose name also reads as an address wins.
bool parse_address_or_symbol(const std::string& text, const debug::Symbols& symbols, debug::Address& out,
                             std::string& error) {
    if (const debug::Symbol* s = symbols.find(text)) {
        out = s->address;
        return true;
    }
    return debug::parse_address(text, out, error);
}

// Closes a trace that finish did not reach; finish sets trace_ to null, so the file is not closed
// twice.
DebugSession::~DebugSession() {
    if (trace_) std::fclose(trace_);
}

bool DebugSession::start(Machine& machine, const DebugOptions& options, std::string& error) {
    machine_ = &machine;
    options_ = options;
    debugger_ = &machine.debugger();
    // Symbols are loaded before the stops are parsed, since --break, --watch and --trace-from may
    // name them.
    if (!options.symbols_path.empty()) {
        if (!host::load_symbols(options.symbols_path, machine.cartridge().rom_bytes, symbols_, error)) {
            error = "--symbols " + error;
            return false;
        }
        debugger_->set_symbols(&symbols_);
    }
    for (const std::string& b : options.breaks) {
        debug::Address a;
        if (!parse_address_or_symbol(b, symbols_, a, error)) {
            error = "--break " + error;
            return false;
        }
        user_ids_.push_back(debugger_->add_breakpoint(a));
        has_stops_ = true;
    }
    for (const std::string& w : options.watches) {
        debug::Address a;
        uint32_t length = 0;
        debug::Access access{};
        if (!parse_watch(w, symbols_, a, length, access, error)) {
            error = "--watch " + error;
            return false;
        }
        user_ids_.push_back(debugger_->add_watchpoint(a, length, access));
        has_stops_ = true;
    }
    if (!options.trace_path.empty()) {
        std::string why;
        // Checked before fopen, because mode "w" empties an existing file.
        if (!can_replace(options.trace_path, why)) {
            error = "--trace " + why;
            return false;
        }
        trace_ = std::fopen(options.trace_path.c_str(), "w");
        if (!trace_) {
            error = "--trace " + options.trace_path + ": " + std::strerror(errno);
            return false;
        }
        if (!options.trace_from.empty()) {
            debug::Address a;
            if (!parse_address_or_symbol(options.trace_from, symbols_, a, error)) {
                error = "--trace-from " + error;
                return false;
            }
            // This id stays out of user_ids_ and leaves has_stops_ alone: the breakpoint only
            // starts the trace.
            trace_from_id_ = debugger_->add_breakpoint(a);
        } else {
            begin_trace();
        }
    }
    // The profile is written in finish, but its path is checked here so that a bad one fails
    // before the run.
    if (!options.profile_path.empty()) {
        std::string why;
        if (!can_replace(options.profile_path, why)) {
            error = "--profile " + why;
            return false;
        }
        debugger_->set_profiling(true);
    }
    return true;
}

void DebugSession::begin_trace() {
    tracing_ = true;
    debugger_->set_trace(
        [this](const debug::TraceLine& t) {
            if (!tracing_) return;
            std::fputs(t.text().c_str(), trace_);
            std::fputc('\n', trace_);
            // With a count of 3, the third line is written and then tracing_ goes false. Later
            // calls return at once until run_frame removes the callback.
            if (options_.trace_count > 0 && ++trace_lines_ >= options_.trace_count) {
                // The trace is complete: the run goes on without it.
                tracing_ = false;
            }
        },
        debug::TraceOptions{true, true, true});
}

bool DebugSession::run_frame() {
    if (!debugger_->armed()) {
        machine_->run_frame();
        return false;
    }
    // One frame can take several rounds: the debugger is called again after a stop that does not
    // end the run, until it reports none.
    for (;;) {
        const debug::Stop s = debugger_->run_frame();
        // tracing_ is also false while --trace-from still waits for its address; a trace_from_id_
        // of 0 tells a finished trace from one not yet begun.
        if (!tracing_ && trace_ && trace_from_id_ == 0) debugger_->clear_trace();
        if (s.reason == debug::StopReason::none) return false;
        // trace_from_id_ is 0 once used, so without the test for 0 a stop with id 0 would start
        // the trace again.
        if (s.id != 0 && s.id == trace_from_id_) {
            debugger_->remove(trace_from_id_);
            trace_from_id_ = 0;
            begin_trace();
            continue;
        }
        if (std::find(user_ids_.begin(), user_ids_.end(), s.id) != user_ids_.end()) {
            stop_ = s;
            hit_ = true;
            return true;
        }
    }
}

// Gives one member of a larger JSON object, with its trailing comma, so another member must follow
// it. Only a memory watchpoint adds the address and the old and new values.
std::string DebugSession::stop_json() const {
    if (!hit_) return "";
    char b[64];
    std::string out = "  \"stop\": {\"reason\": \"" + std::string(reason_name(stop_.reason)) + "\", ";
    std::snprintf(b, sizeof b, "\"id\": %d, \"at\": \"%04X:%04X\", ", stop_.id, stop_.cs, stop_.ip);
    out += b;
    if (stop_.reason == debug::StopReason::watchpoint) {
        std::snprintf(b, sizeof b, "\"address\": %u, \"old\": %u, \"new\": %u, ", stop_.address, stop_.old_value,
                      stop_.new_value);
        out += b;
    }
    return out + "\"message\": \"" + json_escape(stop_.message) + "\"},\n";
}

std::string DebugSession::profile_table() const {
    std::map<std::string, uint64_t> by_name;
    uint64_t total = 0;
    for (const auto& [linear, cycles] : debugger_->profile()) {
        total += cycles;
        const int64_t rom = debugger_->rom_offset_of(linear);
        std::string name = symbols_.empty() ? std::string() : symbols_.describe(linear, rom);
        if (!name.empty()) {
            // Cutting the offset after '+' adds up all addresses of a symbol in one row.
            const size_t plus = name.find('+');
            if (plus != std::string::npos) name.resize(plus);
        } else {
            // Without a symbol, cycles are grouped by 256-byte block: ROM offset 0x12345 becomes
            // rom:1:2300-23FF, and linear address 0x01234 outside ROM becomes 01200-012FF.
            char b[48];
            if (rom >= 0)
                std::snprintf(b, sizeof b, "rom:%X:%04X-%04X", static_cast<unsigned>(rom >> 16),
                              static_cast<unsigned>(rom & 0xFF00), static_cast<unsigned>((rom & 0xFF00) | 0xFF));
            else
                std::snprintf(b, sizeof b, "%05X-%05X", linear & 0xFFF00, (linear & 0xFFF00) | 0xFF);
            name = b;
        }
        by_name[name] += cycles;
    }
    std::vector<std::pair<std::string, uint64_t>> rows(by_name.begin(), by_name.end());
    // Largest first; equal counts go by name, so the order is the same from run to run.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::string out = "      cycles   share  where\n";
    char b[160];
    for (const auto& [name, cycles] : rows) {
        // The share is of all cycles profiled, 300 of 1200 giving 25.0%; an empty profile has no
        // rows, only the total.
        std::snprintf(b, sizeof b, "%12" PRIu64 "  %5.1f%%  %s\n", cycles, total ? 100.0 * cycles / total : 0.0,
                      name.c_str());
        out += b;
    }
    std::snprintf(b, sizeof b, "%12" PRIu64 "  100.0%%  total\n", total);
    return out + b;
}

// Call this after the last frame, as it closes the file the trace callback writes to. A failed
// close does not keep the profile from being written; if both fail, error holds the profile's
// reason.
bool DebugSession::finish(std::string& error) {
    bool ok = true;
    if (trace_) {
        // Buffered lines are flushed here, so a write error may first show at the close.
        if (std::fclose(trace_) != 0) {
            error = "--trace " + options_.trace_path + ": " + std::strerror(errno);
            ok = false;
        }
        trace_ = nullptr;
    }
    if (!options_.profile_path.empty() && !replace_file(options_.profile_path, profile_table(), error)) ok = false;
    return ok;
}

}  // namespace volarion::run
