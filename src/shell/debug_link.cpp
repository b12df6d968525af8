/*
 * Connects a debugger window to the machine's debugger without the two touching the same data at
 * once. Requests are queued under mutex_ and run later inside serve, on the thread that calls it;
 * results go back as a finished DebugSnapshot that publish puts in place under the same mutex. The
 * first serve or run_frame for a machine attaches to it through begin, and release detaches.
 * Queue, view, callbacks and current snapshot are shared under the mutex, a few flags are atomic,
 * and the other state is used only by the machine's side.
 */
#include "shell/debug_link.h"

#include <algorithm>
#include <cstdio>

namespace volarion::shell {

namespace {

// Lines shown above CS:IP when the code follows it, and the bytes back from
// IP tried for an instruction boundary that leads to it.
constexpr int kLinesBefore = 6;
constexpr int kBackBytes = 24;

// Addresses wrap at 20 bits: F000:FFF0 is 0xFFFF0, while FFFF:0010 comes to 0x100000 and becomes
// 0.
uint32_t linear_of(uint16_t cs, uint16_t ip) { return (cs * 16u + ip) & 0xFFFFF; }

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X", v);
        if (!out.empty()) out += ' ';
        out += b;
    }
    return out;
}

// The code from cs:ip on, n lines.
std::vector<CodeLine> decode(const debug::Debugger& d, uint16_t cs, uint16_t ip, int n) {
    std::vector<CodeLine> lines;
    const debug::Symbols* symbols = d.symbols();
    for (int i = 0; i < n; ++i) {
        const debug::Disassembly dis = d.disassemble_at(cs, ip);
        CodeLine line;
        line.cs = cs;
        line.ip = ip;
        line.linear = linear_of(cs, ip);
        line.bytes = hex_bytes(dis.bytes);
        line.text = dis.line();
        if (symbols) {
            // Only a symbol that begins exactly at this address labels the line; one that merely
            // contains it has a distance above 0.
            uint32_t distance = 1;
            const debug::Symbol* s = symbols->containing(line.linear, d.rom_offset_of(line.linear), &distance);
            if (s && distance == 0) line.label = s->name;
        }
        lines.push_back(std::move(line));
        // The offset wraps within its 64 KB segment, and a step of at least 1 keeps the decoding
        // moving forward.
        ip = static_cast<uint16_t>(ip + std::max(dis.length, 1));
    }
    return lines;
}

// Instructions have no marks of where they start: the code before IP is
// decoded from the furthest byte back whose instructions lead to IP itself.
std::vector<CodeLine> code_around(const debug::Debugger& d, uint16_t cs, uint16_t ip, int n) {
    for (int back = kBackBytes; back > 0; --back) {
        uint16_t at = static_cast<uint16_t>(ip - back);
        std::vector<uint16_t> starts;
        // The distance left is taken in 16 bits, so overshooting IP ends the loop: with IP at
        // 0x100, an address of 0x102 leaves 0xFFFE, far more than back.
        while (static_cast<uint16_t>(ip - at) > 0 && static_cast<uint16_t>(ip - at) <= back) {
            starts.push_back(at);
            at = static_cast<uint16_t>(at + std::max(d.disassemble_at(cs, at).length, 1));
        }
        if (at != ip) continue;
        // Keeps the last six instructions before IP: with nine starts found, the first three are
        // skipped.
        const size_t skip = starts.size() > kLinesBefore ? starts.size() - kLinesBefore : 0;
        return decode(d, cs, starts[skip], n);
    }
    // No start within 24 bytes leads to IP, so the listing begins at IP with nothing above it.
    return decode(d, cs, ip, n);
}

}  // namespace

// Starting with an empty snapshot means snapshot() never returns null.
DebugLink::DebugLink() : snapshot_(std::make_shared<DebugSnapshot>()) {}
DebugLink::~DebugLink() = default;

// Only stores the view; it shows in the next snapshot, so a caller that wants it at once also
// calls request_snapshot.
void DebugLink::set_view(const DebugView& view) {
    std::lock_guard lock(mutex_);
    view_ = view;
}

void DebugLink::request_snapshot() {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        snapshot_wanted_ = true;
        work_.store(true, std::memory_order_release);
        // The callback is copied under the lock but called after it is released, so it may call
        // back into this object without a deadlock.
        wake = wake_;
    }
    if (wake) wake();
}

// The reader shares ownership, so its snapshot stays valid and unchanged after publish has put a
// newer one in place.
std::shared_ptr<const DebugSnapshot> DebugLink::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

void DebugLink::set_on_snapshot(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    on_snapshot_ = std::move(callback);
}

void DebugLink::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void DebugLink::post(Command command) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
        // Set under the same lock as the queue, as serve clears it there; otherwise a command
        // could be queued with the flag left down.
        work_.store(true, std::memory_order_release);
        wake = wake_;
    }
    if (wake) wake();
}

// Goes round the queue, because serve is busy inside step_over or step_out and would not reach a
// queued command until that ended. At other times it does nothing.
void DebugLink::interrupt() {
    if (!long_step_.load(std::memory_order_acquire)) return;
    if (debug::Debugger* d = debugger_.load(std::memory_order_acquire)) d->request_stop();
}

void DebugLink::continue_run() {
    post([this](Machine&, debug::Debugger&) {
        stopped_.store(false, std::memory_order_release);
        stop_ = {};
    });
}

// On a running game a step only asks for a stop, which the next run_frame makes; the instruction
// step needs a game that already stands.
void DebugLink::step() {
    post([this](Machine& m, debug::Debugger& d) {
        if (!stopped_) {
            break_requested_ = true;
            return;
        }
        stopped_at(m, d.step());
    });
}

void DebugLink::step_over() {
    post([this](Machine& m, debug::Debugger& d) {
        if (!stopped_) {
            break_requested_ = true;
            return;
        }
        // Raised only around the call, so that interrupt can tell when there is a long step to cut
        // short.
        long_step_.store(true, std::memory_order_release);
        const debug::Stop s = d.step_over();
        long_step_.store(false, std::memory_order_release);
        stopped_at(m, s);
    });
}

void DebugLink::step_out() {
    post([this](Machine& m, debug::Debugger& d) {
        if (!stopped_) {
            break_requested_ = true;
            return;
        }
        long_step_.store(true, std::memory_order_release);
        const debug::Stop s = d.step_out();
        long_step_.store(false, std::memory_order_release);
        stopped_at(m, s);
    });
}

void DebugLink::run_to(uint16_t cs, uint16_t ip) {
    post([this, cs, ip](Machine&, debug::Debugger& d) {
        // A breakpoint of its own, taken off at the next stop, and the game
        // runs on at its pace meanwhile.
        if (run_to_id_) d.remove(run_to_id_);
        debug::Address a;
        a.kind = debug::Address::Kind::segmented;
        a.segment = cs;
        a.offset = ip;
        a.linear = linear_of(cs, ip);
        run_to_id_ = d.add_breakpoint(a);
        // Also sets a stopped game going again, since the breakpoint can be reached only while it
        // runs.
        stopped_.store(false, std::memory_order_release);
        stop_ = {};
    });
}

void DebugLink::set_symbols(std::shared_ptr<const debug::Symbols> symbols) {
    post([this, symbols = std::move(symbols)](Machine&, debug::Debugger& d) {
        // The debugger gets a plain pointer, so symbols_ has to keep the table alive; begin also
        // passes it to the next machine.
        symbols_ = symbols;
        d.set_symbols(symbols_.get());
    });
}

void DebugLink::break_now() {
    post([this](Machine&, debug::Debugger&) {
        if (!stopped_) break_requested_ = true;
    });
}

void DebugLink::toggle_breakpoint(uint16_t cs, uint16_t ip) {
    post([this, cs, ip](Machine&, debug::Debugger& d) {
        const uint32_t linear = linear_of(cs, ip);
        // Compared by linear address, so 1000:0010 and 1001:0000 count as the same breakpoint,
        // both at 0x10010.
        const auto kept = std::find_if(breakpoints_.begin(), breakpoints_.end(),
                                       [&](const Kept& k) { return linear_of(k.cs, k.ip) == linear; });
        if (kept != breakpoints_.end()) {
            breakpoints_.erase(kept);
            // The ids are collected first because removing a breakpoint changes the list being
            // walked. The temporary one of run_to is left alone.
            std::vector<int> ids;
            for (const debug::Breakpoint& b : d.breakpoints())
                if (b.kind == debug::Breakpoint::Kind::execute && b.address.linear == linear && b.id != run_to_id_)
                    ids.push_back(b.id);
            for (int id : ids) d.remove(id);
            return;
        }
        // This record outlives the debugger's own breakpoints, and begin sets them again from it.
        breakpoints_.push_back({cs, ip});
        debug::Address a;
        a.kind = debug::Address::Kind::segmented;
        a.segment = cs;
        a.offset = ip;
        a.linear = linear;
        d.add_breakpoint(a);
    });
}

void DebugLink::write_memory(debug::Space space, uint32_t address, uint8_t value) {
    post([space, address, value](Machine&, debug::Debugger& d) { d.write(space, address, value); });
}

void DebugLink::set_registers(const Registers& registers, bool halted) {
    post([registers, halted](Machine&, debug::Debugger& d) {
        d.set_registers(registers);
        d.set_halted(halted);
    });
}

void DebugLink::search(debug::Space space, uint32_t from, std::vector<uint8_t> bytes) {
    post([this, space, from, bytes = std::move(bytes)](Machine&, debug::Debugger& d) {
        // Counted even when nothing is found, so a reader can tell a new search from an old one
        // with the same result.
        ++searches_;
        found_ = -1;
        const size_t size = d.space_size(space);
        // Also covers a space of size 0, which would otherwise make the remainder below divide by
        // zero.
        if (bytes.empty() || bytes.size() > size) return;
        for (size_t n = 0; n < size; ++n) {
            // The search wraps round once: in a 0x10000-byte space, starting from 0xFFFF, the
            // second place tried is 0. A match may itself run across the end.
            const uint32_t at = static_cast<uint32_t>((from + n) % size);
            size_t k = 0;
            while (k < bytes.size() && d.read(space, static_cast<uint32_t>((at + k) % size)) == bytes[k]) ++k;
            if (k == bytes.size()) {
                found_ = at;
                return;
            }
        }
    });
}

// Attaches to a machine: empties its debugger, then restores the symbols and kept breakpoints. Any
// earlier stop or run-to belongs to the machine before and is forgotten, so the new one starts out
// running.
void DebugLink::begin(Machine& machine) {
    machine_ = &machine;
    debug::Debugger& d = machine.debugger();
    debugger_.store(&d, std::memory_order_release);
    d.clear();
    d.set_symbols(symbols_.get());
    run_to_id_ = 0;
    break_requested_ = false;
    stop_ = {};
    stopped_.store(false, std::memory_order_release);
    for (const Kept& k : breakpoints_) {
        debug::Address a;
        a.kind = debug::Address::Kind::segmented;
        a.segment = k.cs;
        a.offset = k.ip;
        a.linear = linear_of(k.cs, k.ip);
        d.add_breakpoint(a);
    }
}

void DebugLink::serve(Machine& machine) {
    if (machine_ != &machine) begin(machine);
    std::vector<Command> commands;
    bool wanted = false;
    {
        std::lock_guard lock(mutex_);
        // Taken out in one swap and run after unlocking, so other threads can go on posting; what
        // they add waits for the next serve.
        commands.swap(commands_);
        wanted = snapshot_wanted_;
        snapshot_wanted_ = false;
        work_.store(false, std::memory_order_release);
    }
    if (!machine.loaded()) return;
    debug::Debugger& d = machine.debugger();
    for (Command& c : commands) c(machine, d);
    if (wanted || !commands.empty()) publish(machine);
}

// Returns true when a frame was completed and false when the game stopped. stopped_ is not checked
// here, so holding a stopped game still is up to the caller.
bool DebugLink::run_frame(Machine& machine) {
    if (machine_ != &machine) begin(machine);
    debug::Debugger& d = machine.debugger();
    if (break_requested_) {
        break_requested_ = false;
        debug::Stop s;
        s.reason = debug::StopReason::requested;
        const Registers r = d.registers();
        s.cs = r.cs;
        s.ip = r.ip;
        s.message = "stopped at " + debug::format_segmented(r.cs, r.ip);
        stopped_at(machine, s);
        return false;
    }
    // With nothing armed the machine runs the frame itself. A frame left half run has to go on
    // through the debugger, even if nothing is armed any more.
    if (!d.armed() && !d.in_frame()) {
        machine.run_frame();
        return true;
    }
    const debug::Stop s = d.run_frame();
    if (s.reason == debug::StopReason::none) return true;
    stopped_at(machine, s);
    return false;
}

void DebugLink::stopped_at(Machine& machine, const debug::Stop& stop) {
    stopped_.store(true, std::memory_order_release);
    stop_ = stop;
    // The run-to breakpoint goes at any stop, even one with another cause, so it cannot stop the
    // game later.
    if (run_to_id_) {
        machine.debugger().remove(run_to_id_);
        run_to_id_ = 0;
    }
    publish(machine);
}

void DebugLink::release(Machine& machine) {
    // For another machine, or with no cartridge loaded, the link only lets go and leaves the
    // debugger as it is.
    if (machine_ != &machine || !machine.loaded()) {
        machine_ = nullptr;
        debugger_.store(nullptr, std::memory_order_release);
        stopped_.store(false, std::memory_order_release);
        return;
    }
    debug::Debugger& d = machine.debugger();
    // Cleared before the half-run frame is finished below, so that no breakpoint stops it again;
    // breakpoints_ keeps the list for the next begin.
    d.clear();
    run_to_id_ = 0;
    break_requested_ = false;
    // A frame that stands half run ends as it would have.
    if (d.in_frame()) d.run_frame();
    stop_ = {};
    stopped_.store(false, std::memory_order_release);
    machine_ = nullptr;
    debugger_.store(nullptr, std::memory_order_release);
}

void DebugLink::publish(Machine& machine) {
    debug::Debugger& d = machine.debugger();
    DebugView view;
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        // View and callback are copied so that the slow gathering below runs without the lock and
        // other threads are not held up.
        view = view_;
        callback = on_snapshot_;
    }
    auto s = std::make_shared<DebugSnapshot>();
    s->serial = ++serial_;
    s->loaded = machine.loaded();
    s->model = machine.model();
    s->rom_bytes = machine.cartridge().rom_bytes;
    s->frames = machine.frames_completed();
    s->cycles = machine.cycles();
    s->stopped = stopped_.load(std::memory_order_relaxed);
    s->stop = stop_;
    s->registers = d.registers();
    s->halted = d.halted();
    for (int p = 0; p < 256; ++p) s->ports[p] = d.peek_port(static_cast<uint16_t>(p));
    const auto ram = machine.internal_ram();
    s->ram.assign(ram.begin(), ram.end());
    // Stored before the bank search changes the local copy, so the snapshot carries the view as it
    // was asked for.
    s->view = view;
    if (!view.follow_ip && view.code_rom >= 0) {
        // A 64 KB bank that shows the image offset now: the one CS:IP runs
        // in if it does, else the highest (where code usually runs).
        const uint32_t here = ((s->registers.cs * 16u + s->registers.ip) >> 16) & 0xF;
        std::vector<uint32_t> banks{here};
        for (uint32_t bank = 15; bank >= 2; --bank) banks.push_back(bank);
        for (uint32_t bank : banks)
            if (d.rom_offset_of(bank << 16) == (view.code_rom & ~int64_t{0xFFFF})) {
                // If bank 15 shows image offset 0x70000, a code_rom of 0x7FFF0 gives F000:FFF0.
                // When no bank shows it, the view's own code_cs and code_ip are used.
                view.code_cs = static_cast<uint16_t>(bank << 12);
                view.code_ip = static_cast<uint16_t>(view.code_rom & 0xFFFF);
                break;
            }
    }
    s->code = view.follow_ip ? code_around(d, s->registers.cs, s->registers.ip, view.code_lines)
                             : decode(d, view.code_cs, view.code_ip, view.code_lines);
    for (const debug::Breakpoint& b : d.breakpoints()) {
        s->breakpoints.push_back(b);
        // The run-to breakpoint stays in the snapshot's list but does not mark a code line.
        if (b.kind != debug::Breakpoint::Kind::execute || b.id == run_to_id_) continue;
        for (CodeLine& line : s->code)
            if (line.linear == b.address.linear) line.breakpoint = b.id;
    }
    s->space_size = d.space_size(view.space);
    // Added in 64 bits so the sum cannot wrap, then cut at the end of the space: start 0xFFF0 with
    // length 0x100 in 0x10000 bytes reads 16.
    const uint64_t end = std::min<uint64_t>(uint64_t(view.memory_start) + view.memory_length, s->space_size);
    for (uint64_t a = view.memory_start; a < end; ++a) s->memory.push_back(d.read(view.space, static_cast<uint32_t>(a)));
    s->found = found_;
    s->searches = searches_;
    {
        std::lock_guard lock(mutex_);
        snapshot_ = std::move(s);
    }
    // Called last and unlocked, so the receiver can fetch the new snapshot straight away.
    if (callback) callback();
}

}  // namespace volarion::shell
