// The Debugger: the machine run one instruction at a time on the clock's
// loop (core::run_between_instructions, then cpu::cpu_step), with the stops
// checked between instructions. A machine whose debugger is not armed never
// comes here: Machine::run_frame tests armed() once a frame.
//
// Watchpoints work from the instruction about to run: its memory operand,
// string elements and port are worked out from its decoding and the
// registers before it runs (a read watchpoint sees those reads); every
// watched byte is also compared with its copy after each instruction, so a
// write of a new value by anything (a push, an interrupt entry, the DMA) is
// caught, with its old and new value. A write of the value a byte already
// holds is seen only when it comes from such an operand. Stack reads (POP,
// RET) and the vector reads of an interrupt entry are not seen by read
// watchpoints.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "io/banks.h"
#include "io/eeprom.h"
#include "io/interrupts.h"
#include "io/port_map.h"
#include "io/ports.h"
#include "sound/sound.h"
#include "volarion/debug.h"

namespace volarion::debug {

namespace {

// What ends a run. The amount passed to run() counts frames for kFrames, cycles for kCycles and
// instructions for kStep; the other modes do not use it.
enum Mode : int { kFrame, kFrames, kCycles, kStep, kStepOver, kStepOut, kRunTo };

// Register ids of cpu_get_reg.
enum RegId : int { kIp = 1, kAx, kCx, kDx, kBx, kSp, kBp, kSi, kDi, kFlags, kEs, kCs, kSs, kDs };

std::string hex2(uint32_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

}  // namespace

// The state that outlives a single run: the attached core, the hooks, the open frame and the
// watched copies. The core's DMA observer holds a plain pointer to this object, so it has to be
// unhooked before the object goes away.
struct Debugger::Impl {
    core::Core* hw = nullptr;
    // True from begin_frame to end_frame, also across runs: a run that stops in the middle of a
    // frame leaves it set, and the next run carries on with that frame.
    bool in_frame = false;
    // The linear address of the last breakpoint stop: the next run starts by
    // running that instruction instead of stopping on it again.
    int64_t resume_at = -1;
    TraceHook trace;
    TraceOptions trace_options;
    bool profiling = false;
    // A copy of each memory watchpoint's bytes, by breakpoint id.
    std::map<int, std::vector<uint8_t>> shadows;
    // DMA transfers since the last trace lines, while the trace asks for
    // them: the DMA blocks report into it (core::DmaObserver) and the run
    // loop writes them out after the instruction or the events they came in.
    bool running = false;
    std::vector<core::DmaTransfer> dma_pending;

    // The observer may stay installed while the machine runs outside run(). Transfers from there
    // are dropped, as nobody would write them out and the list would keep growing.
    static void on_dma(void* context, const core::DmaTransfer& t) {
        Impl& d = *static_cast<Impl*>(context);
        if (d.running) d.dma_pending.push_back(t);
    }
    // Needs the core, and does nothing without one. Pending transfers are dropped on both
    // switches, so lines from an earlier trace do not turn up in a new one.
    void observe_dma(bool on) {
        if (!hw) return;
        hw->dma_observer = on ? core::DmaObserver{&on_dma, this} : core::DmaObserver{};
        dma_pending.clear();
    }
    // The DMA lines reported since the last call, at cs:ip.
    void trace_dma(uint16_t cs, uint16_t ip) {
        if (dma_pending.empty()) return;
        for (const core::DmaTransfer& x : dma_pending) {
            TraceLine t;
            t.kind = x.kind == core::DmaTransfer::Kind::sound ? TraceLine::Kind::sound_dma : TraceLine::Kind::dma;
            t.cs = cs;
            t.ip = ip;
            t.cycle = x.cycle;
            t.source = x.source;
            t.dest = x.dest;
            t.length = x.length;
            t.cpu_wait = x.cpu_wait;
            t.stopped = x.stopped;
            // For sound DMA the destination is a port number, and text() prints it from this
            // field; for the other kind it prints dest.
            t.port = static_cast<uint16_t>(x.dest);
            t.value = x.value;
            if (trace) trace(t);
        }
        dma_pending.clear();
    }

    uint16_t reg(int id) const { return static_cast<uint16_t>(cpu::cpu_get_reg(*hw, id)); }
    // The numbers follow the x86 segment register encoding, ES, CS, SS, DS as 0 to 3, which lets
    // run() take them straight from a prefix byte.
    uint16_t seg_value(int s) const {
        switch (s) {
            case 0: return reg(kEs);
            case 1: return reg(kCs);
            case 2: return reg(kSs);
            default: return reg(kDs);
        }
    }
};

Debugger::Debugger(Machine& machine) : machine_(machine), impl_(std::make_unique<Impl>()) {}
// Unhooks the observer, which would otherwise point at a destroyed Impl. This writes to the core,
// so an attached core has to outlive the debugger.
Debugger::~Debugger() { impl_->observe_dma(false); }

// Comes before the calls that look at the machine, since they use this pointer unchecked. It also
// comes before set_trace: without a core no DMA observer is installed, and attach does not make up
// for it.
void Debugger::attach(void* core) { impl_->hw = static_cast<core::Core*>(core); }
// A frame left open and a breakpoint to step off belong to the machine as it was before the start,
// so both are forgotten.
void Debugger::machine_started() {
    impl_->in_frame = false;
    impl_->resume_at = -1;
    for (auto& [id, shadow] : impl_->shadows) {
        for (const Breakpoint& b : breakpoints_)
            if (b.id == id)
                for (uint32_t i = 0; i < shadow.size(); ++i) shadow[i] = read(Space::cpu, b.address.linear + i);
    }
}

// A disabled breakpoint does not count, so a list of nothing but disabled ones leaves the machine
// on its normal path.
bool Debugger::armed() const {
    for (const Breakpoint& b : breakpoints_)
        if (b.enabled) return true;
    return static_cast<bool>(impl_->trace) || impl_->profiling;
}

bool Debugger::in_frame() const { return impl_->in_frame; }
uint64_t Debugger::cycles() const { return core::now(*impl_->hw); }

// --- Stops -------------------------------------------------------------------------------

int Debugger::add(Breakpoint b) {
    // The id, not the place in the list, identifies a stop from here on: remove() shifts the later
    // entries, and the shadows are keyed by id.
    b.id = next_id_++;
    // A count of 0 means the same as 1, stop at the first match.
    if (b.hit_count == 0) b.hit_count = 1;
    breakpoints_.push_back(b);
    return b.id;
}

int Debugger::add_breakpoint(const Address& where, uint32_t hit_count) {
    Breakpoint b;
    b.kind = Breakpoint::Kind::execute;
    b.address = where;
    b.hit_count = hit_count;
    return add(b);
}

int Debugger::add_watchpoint(const Address& first, uint32_t length, Access access, uint32_t hit_count) {
    // Returns 0 for a refused watch. A ROM address is refused because the watch is kept as a
    // linear range, while a ROM offset has no fixed linear place when banks change.
    if (length == 0 || first.kind == Address::Kind::rom) return 0;
    Breakpoint b;
    b.kind = Breakpoint::Kind::memory;
    b.address = first;
    // The last byte is included: a watch of 4 bytes at 0x2000 ends at 0x2003.
    b.last = first.linear + length - 1;
    b.access = access;
    b.hit_count = hit_count;
    // The shadow is filed under the id that add() hands out, so it can be stored only after this
    // call.
    const int id = add(b);
    std::vector<uint8_t> shadow(length);
    for (uint32_t i = 0; i < length; ++i) shadow[i] = read(Space::cpu, (first.linear + i) & 0xFFFFF);
    impl_->shadows[id] = std::move(shadow);
    return id;
}

int Debugger::add_port_watchpoint(uint16_t first, uint16_t last, Access access, uint32_t hit_count) {
    if (last < first) return 0;
    Breakpoint b;
    b.kind = Breakpoint::Kind::port;
    // A port range uses the same fields as a memory range: the linear address holds the first port
    // and last the final one, included.
    b.address.linear = first;
    b.last = last;
    b.access = access;
    b.hit_count = hit_count;
    return add(b);
}

// A negative vector matches any interrupt; see the test in run().
int Debugger::add_interrupt_stop(int vector) {
    Breakpoint b;
    b.kind = Breakpoint::Kind::interrupt;
    b.vector = vector;
    return add(b);
}

int Debugger::add_undefined_opcode_stop() {
    Breakpoint b;
    b.kind = Breakpoint::Kind::undefined;
    return add(b);
}

bool Debugger::remove(int id) {
    const auto it = std::find_if(breakpoints_.begin(), breakpoints_.end(), [id](const Breakpoint& b) { return b.id == id; });
    if (it == breakpoints_.end()) return false;
    breakpoints_.erase(it);
    // Does nothing for the kinds that have no shadow.
    impl_->shadows.erase(id);
    return true;
}

void Debugger::clear() {
    breakpoints_.clear();
    impl_->shadows.clear();
}

// --- Symbols -----------------------------------------------------------------------------

SymbolLookup Debugger::symbol_lookup() const {
    if (!symbols_ || symbols_->empty()) return {};
    // The lookup captures this and reads symbols_ when it is called, so it may be used only while
    // the debugger and its symbol table exist.
    return [this](uint16_t seg, uint16_t off, bool data) -> std::string {
        const uint32_t linear = (seg * 16u + off) & 0xFFFFF;
        uint32_t d = 0;
        // d receives the distance from the start of the symbol. With a symbol at 0x41230, a jump
        // to 0x41234 has d = 4 and is named, while a data operand at 0x41234 is left as a number.
        const Symbol* s = symbols_->containing(linear, rom_offset_of(linear), &d);
        // Operands are named only where a symbol is, jump targets also
        // inside one.
        if (!s || (data && d != 0)) return "";
        return symbols_->describe(linear, rom_offset_of(linear));
    };
}

std::string Debugger::describe(uint16_t segment, uint16_t offset) const {
    if (!symbols_) return "";
    const uint32_t linear = (segment * 16u + offset) & 0xFFFFF;
    return symbols_->describe(linear, rom_offset_of(linear));
}

// --- Inspection --------------------------------------------------------------------------

Registers Debugger::registers() const { return machine_.registers(); }

// Takes effect at once, CS:IP included. If this moves IP off a breakpoint the last run stopped on,
// run() sees a different address and does not skip a breakpoint there.
void Debugger::set_registers(const Registers& r) {
    core::Core& hw = *impl_->hw;
    const std::pair<int, uint16_t> values[] = {{kAx, r.ax}, {kCx, r.cx}, {kDx, r.dx}, {kBx, r.bx}, {kSp, r.sp},
                                               {kBp, r.bp}, {kSi, r.si}, {kDi, r.di}, {kEs, r.es}, {kCs, r.cs},
                                               {kSs, r.ss}, {kDs, r.ds}, {kIp, r.ip}, {kFlags, r.flags}};
    for (const auto& [id, v] : values) cpu::cpu_set_reg(hw, id, v);
}

bool Debugger::halted() const { return impl_->hw->cpu.halted != 0; }
void Debugger::set_halted(bool h) { impl_->hw->cpu.halted = h ? 1 : 0; }

// The gate for read() and write(): a space the machine does not have has size 0, so the bounds
// checks there turn the access away before a null pointer or the wrong kind of save memory is
// touched.
size_t Debugger::space_size(Space s) const {
    const core::Core& hw = *impl_->hw;
    const CartridgeInfo& info = machine_.cartridge();
    switch (s) {
        case Space::cpu: return 0x100000;
        case Space::internal_ram: return sizeof hw.mem.internal_ram;
        case Space::rom: return machine_.loaded() && hw.banks.rom_image ? info.rom_bytes : 0;
        // SRAM and cartridge EEPROM share one save memory. The cartridge has one or the other, so
        // at most one of the two spaces has a size above 0.
        case Space::sram: return machine_.loaded() && !info.save_is_eeprom ? info.save_bytes : 0;
        case Space::cartridge_eeprom: return machine_.loaded() && info.save_is_eeprom ? info.save_bytes : 0;
        case Space::console_eeprom:
            // The console's own EEPROM: 2 KB on the colour console, 128 bytes
            // on the mono one (hardware notes), once the machine has one.
            return hw.eeprom.console.data ? hw.eeprom.console.words * 2 : 0;
    }
    return 0;
}

uint8_t Debugger::read(Space s, uint32_t address) const {
    core::Core& hw = *impl_->hw;
    // Outside the space the answer is 0xFF. Callers that want an address to wrap at 1 MB mask it
    // themselves.
    if (address >= space_size(s)) return 0xFF;
    switch (s) {
        // A peek rather than a CPU read, as looking at memory must not change the machine.
        case Space::cpu: return core::peek_byte(hw, address);
        case Space::internal_ram: return hw.mem.internal_ram[address];
        case Space::rom: return hw.banks.rom_image[address];
        case Space::sram:
        case Space::cartridge_eeprom: return machine_.save_memory()[address];
        case Space::console_eeprom: return hw.eeprom.console.data[address];
    }
    return 0xFF;
}

void Debugger::write(Space s, uint32_t address, uint8_t value) {
    core::Core& hw = *impl_->hw;
    if (address >= space_size(s)) return;
    switch (s) {
        case Space::cpu: core::mem_write_byte(hw, address, value); break;
        // Through the CPU's write for its side effects (palette colours,
        // the sound wave area).
        case Space::internal_ram: core::mem_write_byte(hw, address, value); break;
        // Goes straight into the loaded image, so the change is seen through each bank that maps
        // this part of the ROM.
        case Space::rom: hw.banks.rom_image[address] = value; break;
        case Space::sram:
        case Space::cartridge_eeprom: machine_.save_memory()[address] = value; break;
        case Space::console_eeprom: hw.eeprom.console.data[address] = value; break;
    }
}

// Turns a CPU address into an offset in the ROM image through the bank mapped there now, or gives
// -1 where no ROM is seen. The answer holds until the bank is switched.
int64_t Debugger::rom_offset_of(uint32_t linear) const {
    const core::Core& hw = *impl_->hw;
    if (!hw.banks.rom_image || !machine_.loaded()) return -1;
    const uint32_t bank = (linear >> 16) & 0xF;
    if (bank < 2) return -1;
    const uint8_t* base = hw.mem.bank_base[bank];
    const size_t size = machine_.cartridge().rom_bytes;
    // A bank can also point at memory that is not the ROM image, which has no offset in it.
    if (base < hw.banks.rom_image || base >= hw.banks.rom_image + size) return -1;
    // If bank 4 is mapped to image offset 0x30000, linear 0x41234 gives 0x31234.
    return (base - hw.banks.rom_image) + (linear & 0xFFFF);
}

namespace {

// Keeps the sound block's fields (through its serialize) and puts them back.
struct FieldCopy {
    // The fields one after another in the order serialize visits them, with no names or sizes
    // kept. Restoring works because serialize makes the same visits again.
    std::vector<uint8_t> bytes;
    size_t at = 0;
    bool restoring = false;
    // Copies raw bytes, so the fields passed in must be trivially copyable.
    template <class T>
    void operator()(T& v) {
        if (restoring) {
            std::memcpy(&v, bytes.data() + at, sizeof v);
        } else {
            bytes.resize(at + sizeof v);
            std::memcpy(bytes.data() + at, &v, sizeof v);
        }
        at += sizeof v;
    }
    // serialize calls this for its own checks; a copy taken and put back within one peek has
    // nothing to verify.
    void check(bool, const char*) {}
};

}  // namespace

uint8_t Debugger::peek_port(uint16_t port) const {
    core::Core& hw = *impl_->hw;
    // Reading a port acknowledges, advances and latches nothing on this
    // machine except that the sound block's live ports (sweep frequency,
    // noise register, sound DMA counters) first bring the block up to the
    // CPU's cycle. The peek lets it, reads, and puts the block and the
    // ports back as they were, so a peek leaves no trace in the machine.
    if (!sound::live_port(port)) return io::port_read(hw, port);
    FieldCopy copy;
    hw.sound.serialize(copy);
    // Held apart from the FieldCopy and put back by hand after it.
    const uint32_t out_count = hw.sound.out_count;
    uint8_t ports[0x100];
    std::memcpy(ports, hw.mem.io_ports, sizeof ports);
    const uint8_t value = io::port_read(hw, port);
    // Back to the first byte before the second pass; without this the restore would read past the
    // end of the copy.
    copy.at = 0;
    copy.restoring = true;
    hw.sound.serialize(copy);
    hw.sound.out_count = out_count;
    std::memcpy(hw.mem.io_ports, ports, sizeof ports);
    return value;
}

void Debugger::write_port(uint16_t port, uint8_t value) { io::port_write(*impl_->hw, port, value); }

// Sixteen bytes are read whatever the instruction's length. IP wraps inside the segment before the
// base is added: from ip = 0xFFFE the fourth byte comes from offset 0x0001.
Disassembly Debugger::disassemble_at(uint16_t cs, uint16_t ip) const {
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = read(Space::cpu, (cs * 16u + static_cast<uint16_t>(ip + i)) & 0xFFFFF);
    const SegmentContext ctx{impl_->reg(kDs), impl_->reg(kEs), impl_->reg(kSs)};
    return disassemble(bytes, cs, ip, symbol_lookup(), &ctx);
}

void Debugger::set_trace(TraceHook hook, TraceOptions options) {
    impl_->trace = std::move(hook);
    impl_->trace_options = options;
    // A trace without the DMA option removes an observer that an earlier trace installed.
    impl_->observe_dma(impl_->trace && options.dma);
}
void Debugger::clear_trace() {
    impl_->trace = nullptr;
    impl_->observe_dma(false);
}

void Debugger::set_profiling(bool on) {
    impl_->profiling = on;
    // Switching on starts a new profile; switching off keeps the counts so that they can still be
    // read.
    if (on) profile_.clear();
}

// --- Trace lines -------------------------------------------------------------------------

std::string TraceLine::text() const {
    char b[256];
    const Registers& r = after;
    switch (kind) {
        case Kind::interrupt:
            std::snprintf(b, sizeof b, "-- interrupt 0x%02X taken at %s, handler %s cycle=%llu", vector,
                          format_segmented(cs, ip).c_str(), format_segmented(r.cs, r.ip).c_str(),
                          static_cast<unsigned long long>(cycle));
            return b;
        case Kind::port_write:
            std::snprintf(b, sizeof b, "-- port 0x%02X <- 0x%02X at %s cycle=%llu", port, value,
                          format_segmented(cs, ip).c_str(), static_cast<unsigned long long>(cycle));
            return b;
        case Kind::dma:
            std::snprintf(b, sizeof b, "-- DMA %05X -> RAM %04X, 0x%04X bytes%s, CPU waits %d, at %s cycle=%llu", source,
                          dest, length, stopped ? " stopped: the DMA cannot read its source, nothing copied" : "",
                          cpu_wait, format_segmented(cs, ip).c_str(), static_cast<unsigned long long>(cycle));
            return b;
        case Kind::sound_dma:
            std::snprintf(b, sizeof b, "-- sound DMA %05X -> port 0x%02X <- 0x%02X, 0x%05X bytes left, CPU waits %d, before %s cycle=%llu",
                          source, port, value, length, cpu_wait, format_segmented(cs, ip).c_str(),
                          static_cast<unsigned long long>(cycle));
            return b;
        case Kind::instruction: break;
    }
    std::string bytes;
    if (instruction)
        for (uint8_t v : instruction->bytes) bytes += hex2(v) + " ";
    const char* names = "ODITSZAPC";
    // The masks stand in the same order as the letters. Adding 32 makes an ASCII capital small, so
    // a set flag is a capital: flags 0x0041 print as oditsZapC.
    const uint16_t bits[] = {0x800, 0x400, 0x200, 0x100, 0x80, 0x40, 0x10, 0x4, 0x1};
    char flags[10];
    for (int i = 0; i < 9; ++i) flags[i] = (r.flags & bits[i]) ? names[i] : static_cast<char>(names[i] + 32);
    flags[9] = 0;
    std::snprintf(b, sizeof b,
                  "AX=%04X BX=%04X CX=%04X DX=%04X SP=%04X BP=%04X SI=%04X DI=%04X DS=%04X ES=%04X SS=%04X "
                  "CS=%04X IP=%04X FL=%04X %s cycle=%llu",
                  r.ax, r.bx, r.cx, r.dx, r.sp, r.bp, r.si, r.di, r.ds, r.es, r.ss, r.cs, r.ip, r.flags, flags,
                  static_cast<unsigned long long>(cycle));
    std::string line = format_segmented(cs, ip) + "  " + bytes;
    // Pads short fields to keep the columns in line. A longer one is not cut, it pushes the rest
    // to the right.
    if (line.size() < 36) line.resize(36, ' ');
    std::string text = instruction ? instruction->line() : std::string();
    if (text.size() < 40) text.resize(40, ' ');
    return line + text + "  " + b;
}

// --- Running -----------------------------------------------------------------------------

Stop Debugger::run_frame() { return run(kFrame, 0, nullptr); }
// Zero is handled here because run() compares the count after a frame has ended and would run one
// frame first.
Stop Debugger::run_frames(uint64_t frames) { return frames ? run(kFrames, frames, nullptr) : Stop{}; }
Stop Debugger::run_cycles(uint64_t cycles) { return run(kCycles, cycles, nullptr); }
Stop Debugger::step() { return run(kStep, 1, nullptr); }
Stop Debugger::step_over() { return run(kStepOver, 0, nullptr); }
Stop Debugger::step_out() { return run(kStepOut, 0, nullptr); }
Stop Debugger::run_to(const Address& where) { return run(kRunTo, 0, &where); }

namespace {

// One memory range the coming instruction touches, and in which direction. A read-modify-write
// operand has both flags set.
struct Access1 {
    uint32_t linear;
    uint8_t size;
    bool read, write;
};

// Takes first and size on one side, first and last on the other; the size must not be 0. A word at
// 0x1FFF covers 0x1FFF-0x2000 and so overlaps a watch of 0x2000-0x2003.
bool overlaps(uint32_t a_first, uint32_t a_size, uint32_t b_first, uint32_t b_last) {
    return a_first <= b_last && b_first <= a_first + a_size - 1;
}

}  // namespace

// Each pass handles events and interrupts, then the frame end, then the tests that may stop before
// an instruction, then runs one instruction and looks at what it did. Modes differ only in the
// tests that end the loop, so breakpoints and watchpoints work in all of them.
Stop Debugger::run(int mode, uint64_t amount, const Address* target) {
    Impl& d = *impl_;
    core::Core& hw = *d.hw;
    Stop stop;
    if (!machine_.loaded()) {
        stop.message = "no cartridge is loaded";
        last_stop_ = stop;
        return stop;
    }
    // A request left from before this run is dropped; one that arrives later is picked up in the
    // loop. The flag carries no other data, so relaxed order is enough.
    stop_requested_.store(false, std::memory_order_relaxed);
    // DMA transfers reach the trace only from this run's instructions and events.
    struct Running {
        Impl& d;
        explicit Running(Impl& impl) : d(impl) { d.running = true; }
        // A destructor, because the loop below returns from many places and each must switch the
        // collecting off.
        ~Running() {
            d.running = false;
            d.dma_pending.clear();
        }
    } running(d);
    // Memory may have been written since the last run: the watched copies
    // start from what it holds now.
    for (const Breakpoint& b : breakpoints_)
        if (b.kind == Breakpoint::Kind::memory) {
            auto& shadow = d.shadows[b.id];
            for (uint32_t i = 0; i < shadow.size(); ++i) shadow[i] = read(Space::cpu, (b.address.linear + i) & 0xFFFFF);
        }
    const uint64_t start_cycle = core::now(hw);
    uint64_t frames_done = 0;
    // The mark for step over and step out: the stack grows down, so a lower SP means a deeper
    // call.
    const uint16_t start_sp = d.reg(kSp);
    // Step over: where the instruction under IP returns to.
    int64_t return_linear = -1;
    if (mode == kStepOver) {
        // Calls, software interrupts and repeated instructions run until the address after them is
        // reached; for example a 3-byte CALL at offset 0x0100 ends at 0x0103.
        const Disassembly here = disassemble_at(d.reg(kCs), d.reg(kIp));
        if (here.kind == Disassembly::Kind::call || here.kind == Disassembly::Kind::interrupt || here.repeated)
            return_linear = (d.reg(kCs) * 16u + static_cast<uint16_t>(d.reg(kIp) + here.length)) & 0xFFFFF;
        else {
            // Anything else has nothing to run through, so stepping over it is a plain step.
            mode = kStep;
            amount = 1;
        }
    }
    // Saves translating the address to a ROM offset before each instruction when no breakpoint
    // needs it.
    const bool any_rom_breakpoint = std::any_of(breakpoints_.begin(), breakpoints_.end(), [](const Breakpoint& b) {
        return b.kind == Breakpoint::Kind::execute && b.address.kind == Address::Kind::rom;
    });
    // Decoding costs time on each instruction, so it is done only for a trace, for step out, which
    // has to recognise a return, and for memory, port and undefined opcode stops.
    bool need_decode = static_cast<bool>(d.trace) || mode == kStepOut;
    for (const Breakpoint& b : breakpoints_)
        if (b.enabled && b.kind != Breakpoint::Kind::execute && b.kind != Breakpoint::Kind::interrupt) need_decode = true;

    uint64_t steps = 0;
    bool waited = false;
    bool returned = false;
    bool first = true;
    // The common way out: fills in CS:IP as they are now, supplies a message if the stop has none,
    // and keeps a copy in last_stop_.
    auto finish = [&](Stop s) {
        s.cs = d.reg(kCs);
        s.ip = d.reg(kIp);
        if (s.message.empty()) {
            const std::string where = format_segmented(s.cs, s.ip);
            const std::string name = describe(s.cs, s.ip);
            s.message = "stopped at " + where + (name.empty() ? "" : " (" + name + ")");
        }
        last_stop_ = s;
        return s;
    };
    // Counts a match and tells whether to stop. With hit_count 3 the first two matches pass and
    // the third stops, as do later ones, since hits is not reset here. It changes the count, so
    // the callers put it last in their conditions.
    auto hit = [](Breakpoint& b) { return ++b.hits >= b.hit_count; };

    for (;;) {
        // Opens a frame unless the last run left one open. stop_at is an upper bound, so a frame
        // ends even if frame_ended is not set.
        if (!d.in_frame) {
            machine_.begin_frame();
            hw.clock.frame_ended = false;
            hw.clock.stop_at = core::now(hw) + core::kMaxFrameCycles;
            d.in_frame = true;
        }
        // Between instructions: the events due, then a pending interrupt.
        const uint16_t cs0 = d.reg(kCs), ip0 = d.reg(kIp), sp0 = d.reg(kSp), ss0 = d.reg(kSs);
        core::run_between_instructions(hw);
        d.trace_dma(cs0, ip0);
        if (d.reg(kCs) != cs0 || d.reg(kIp) != ip0 || d.reg(kSp) != sp0 || d.reg(kSs) != ss0) {
            // The number comes from the request still pending after the entry. A vector takes 4
            // bytes, so a vector address of 0x20 gives interrupt 8; with nothing pending it is -1.
            const uint8_t pending = io::pending_interrupts(hw);
            const int vector = pending ? static_cast<int>(io::interrupt_vector_address(hw, pending) / 4) : -1;
            if (d.trace && d.trace_options.interrupts) {
                TraceLine t;
                t.kind = TraceLine::Kind::interrupt;
                t.cs = cs0;
                t.ip = ip0;
                t.vector = vector;
                t.after = registers();
                t.cycle = core::now(hw);
                d.trace(t);
            }
            for (Breakpoint& b : breakpoints_)
                if (b.enabled && b.kind == Breakpoint::Kind::interrupt && (b.vector < 0 || b.vector == vector) && hit(b)) {
                    Stop s;
                    s.reason = StopReason::interrupt;
                    s.id = b.id;
                    s.vector = vector;
                    char m[96];
                    std::snprintf(m, sizeof m, "interrupt 0x%02X taken (stop %d) at %s, handler %s", vector, b.id,
                                  format_segmented(cs0, ip0).c_str(), format_segmented(d.reg(kCs), d.reg(kIp)).c_str());
                    s.message = m;
                    return finish(s);
                }
        }
        // Tested before the stops below, so that a finished frame is closed first. Going round
        // again opens the next frame.
        if (hw.clock.frame_ended || core::now(hw) >= hw.clock.stop_at) {
            machine_.end_frame();
            d.in_frame = false;
            ++frames_done;
            if (mode == kFrame || (mode == kFrames && frames_done >= amount)) return finish(Stop{});
            continue;
        }
        // Cycles are compared between instructions, so a run can go over: with 100 asked for and
        // 98 passed, a 5-cycle instruction ends the run at 103.
        if (mode == kCycles && core::now(hw) - start_cycle >= amount) return finish(Stop{});
        const uint16_t cs = d.reg(kCs), ip = d.reg(kIp);
        const uint32_t linear = (cs * 16u + ip) & 0xFFFFF;
        // Step over also compares SP, because a recursive call can reach the return address at a
        // deeper level, where SP is still below the start value.
        if ((mode == kStep && (steps >= amount || (waited && !hw.cpu.halted))) || (mode == kStepOut && returned) ||
            (mode == kStepOver && linear == static_cast<uint32_t>(return_linear) && d.reg(kSp) >= start_sp)) {
            Stop s;
            s.reason = StopReason::step;
            return finish(s);
        }
        // Not tested on the first pass, so running to the address IP is already on goes round
        // until it is reached again.
        if (mode == kRunTo && !first) {
            bool at = false;
            if (target->kind == Address::Kind::rom)
                at = rom_offset_of(linear) == static_cast<int64_t>(target->rom_offset);
            else
                at = linear == target->linear;
            if (at) {
                Stop s;
                s.reason = StopReason::step;
                return finish(s);
            }
        }
        // The exchange takes the request away as it reads it, so one request stops one run.
        if (stop_requested_.exchange(false, std::memory_order_relaxed)) {
            Stop s;
            s.reason = StopReason::requested;
            return finish(s);
        }
        if (hw.cpu.halted) {
            // Time passes to the next event, which may wake the CPU, or to
            // the end of the cycles asked for, if that comes first.
            uint64_t until = std::min(hw.clock.next_due, hw.clock.stop_at);
            if (mode == kCycles) until = std::min(until, start_cycle + amount);
            // No instruction runs in this pass; the next one handles the events due at that time
            // and tests again whether the CPU is still halted.
            hw.clock.budget_end = until;
            // A step on a halted CPU ends once a request wakes it.
            waited = true;
            first = false;
            continue;
        }
        // Holds for the first instruction of a run and for the same address alone. It is cleared
        // right after, so a loop that comes back to the breakpoint stops on it again.
        const bool resuming = first && d.resume_at == static_cast<int64_t>(linear);
        d.resume_at = -1;
        first = false;
        // Execution breakpoints, before the instruction runs.
        if (!resuming) {
            const int64_t rom = any_rom_breakpoint ? rom_offset_of(linear) : -1;
            for (Breakpoint& b : breakpoints_) {
                if (!b.enabled || b.kind != Breakpoint::Kind::execute) continue;
                const bool at = b.address.kind == Address::Kind::rom ? rom == static_cast<int64_t>(b.address.rom_offset)
                                                                     : b.address.linear == linear;
                if (!at || !hit(b)) continue;
                Stop s;
                s.reason = StopReason::breakpoint;
                s.id = b.id;
                s.address = linear;
                const std::string name = describe(cs, ip);
                s.message = "breakpoint " + std::to_string(b.id) + " at " + format_segmented(cs, ip) +
                            (name.empty() ? "" : " (" + name + ")") +
                            (b.hit_count > 1 ? ", hit " + std::to_string(b.hits) : "");
                // Nothing has run yet at this point, so the next run has to get past this address
                // without stopping.
                d.resume_at = linear;
                return finish(s);
            }
        }
        // What the instruction will touch.
        Disassembly ins;
        // Room for one ModRM or direct operand and the two ends of a string instruction, the most
        // that is added below.
        Access1 accesses[3];
        int n_access = 0;
        int port = -1;
        if (need_decode) {
            // Before the step, as the step changes the registers the addresses are worked out from
            // and may even overwrite the instruction's own bytes.
            ins = disassemble_at(cs, ip);
            if (ins.undefined && !resuming)
                for (Breakpoint& b : breakpoints_)
                    if (b.enabled && b.kind == Breakpoint::Kind::undefined && hit(b)) {
                        Stop s;
                        s.reason = StopReason::undefined_opcode;
                        s.id = b.id;
                        s.address = linear;
                        s.message = "undefined opcode at " + format_segmented(cs, ip) + ": " + ins.line();
                        d.resume_at = linear;
                        return finish(s);
                    }
            const MemoryOperand& m = ins.memory;
            if (m.segment >= 0 && m.size > 0) {
                uint16_t off = m.displacement;
                // The base and index registers of the eight r/m forms, BX+SI first. A 0 in the
                // second table means no index, which is free for that use because the register ids
                // start at 1.
                static const int kBaseA[8] = {kBx, kBx, kBp, kBp, kSi, kDi, kBp, kBx};
                static const int kBaseB[8] = {kSi, kDi, kSi, kDi, 0, 0, 0, 0};
                // The form XLAT uses, BX plus AL. With rm below 0 the displacement is the whole
                // offset.
                if (m.rm == 8) {
                    off = static_cast<uint16_t>(d.reg(kBx) + (d.reg(kAx) & 0xFF));
                } else if (m.rm >= 0) {
                    off = static_cast<uint16_t>(off + d.reg(kBaseA[m.rm]) + (kBaseB[m.rm] ? d.reg(kBaseB[m.rm]) : 0));
                }
                accesses[n_access++] = {(d.seg_value(m.segment) * 16u + off) & 0xFFFFF, m.size, m.read, m.write};
            }
            if (ins.string_size) {
                // DS unless a prefix says otherwise. Bits 3 and 4 of the prefix are the segment
                // number: 0x26 gives 0 (ES), 0x2E 1 (CS), 0x36 2 (SS), 0x3E 3 (DS). This applies
                // to the source; the destination stays at ES:DI, which no prefix changes.
                int seg = 3;
                if (ins.bytes.size() > 1)
                    for (uint8_t p : ins.bytes) {
                        if (p == 0x26 || p == 0x2E || p == 0x36 || p == 0x3E) seg = (p >> 3) & 3;
                    }
                if (ins.string_source)
                    accesses[n_access++] = {(d.seg_value(seg) * 16u + d.reg(kSi)) & 0xFFFFF, ins.string_size, true, false};
                if (ins.string_dest_read || ins.string_dest_write)
                    accesses[n_access++] = {(d.reg(kEs) * 16u + d.reg(kDi)) & 0xFFFFF, ins.string_size,
                                            ins.string_dest_read, ins.string_dest_write};
            }
            // Read before the step too, as the instruction itself could change DX. It stays -1
            // when no port is used.
            if (ins.port_access) port = ins.dx_port ? d.reg(kDx) : ins.port_immediate;
        }
        const uint64_t before = core::now(hw);
        cpu::cpu_step(hw);
        const uint64_t after = core::now(hw);
        // Charged to the address the instruction was fetched from. An interrupt entry is not in
        // the figure, since it happens in run_between_instructions, before the first reading of
        // the clock.
        if (d.profiling) profile_[linear] += after - before;
        if (mode == kStep) ++steps;
        // A return counts only if it leaves SP above the start. From SP = 0xFFF0 a nested call
        // goes down to 0xFFEE and its return comes back to 0xFFF0, which is not above; the
        // routine's own near return gives 0xFFF2.
        if (mode == kStepOut && ins.kind == Disassembly::Kind::ret && d.reg(kSp) > start_sp) returned = true;
        if (d.trace) {
            TraceLine t;
            t.cs = cs;
            t.ip = ip;
            // Points at a local of this pass, so the hook must copy what it wants to keep after it
            // returns.
            t.instruction = &ins;
            t.after = registers();
            t.cycle = after;
            d.trace(t);
            if (d.trace_options.port_writes && port >= 0 && ins.port_write)
                for (int k = 0; k < ins.port_size; ++k) {
                    TraceLine p;
                    p.kind = TraceLine::Kind::port_write;
                    p.cs = cs;
                    p.ip = ip;
                    p.port = static_cast<uint16_t>(port + k);
                    // A word OUT puts AL on the port and AH on the next one, each with a line of
                    // its own.
                    p.value = static_cast<uint8_t>(k ? t.after.ax >> 8 : t.after.ax);
                    p.cycle = after;
                    d.trace(p);
                }
            d.trace_dma(cs, ip);
        }
        // Watchpoints, after the instruction.
        for (Breakpoint& b : breakpoints_) {
            if (!b.enabled) continue;
            if (b.kind == Breakpoint::Kind::memory) {
                auto& shadow = d.shadows[b.id];
                int changed = -1;
                // Finds the first byte that differs from its copy. The copy is left alone here, as
                // the old value is still needed below.
                for (uint32_t i = 0; i < shadow.size(); ++i) {
                    const uint8_t v = read(Space::cpu, (b.address.linear + i) & 0xFFFFF);
                    if (v != shadow[i] && changed < 0) changed = static_cast<int>(i);
                }
                bool is_write = changed >= 0, is_read = false;
                uint32_t where = changed >= 0 ? b.address.linear + changed : 0;
                for (int k = 0; k < n_access; ++k) {
                    if (!overlaps(accesses[k].linear, accesses[k].size, b.address.linear, b.last)) continue;
                    const uint32_t first_byte = std::max(accesses[k].linear, b.address.linear);
                    // Catches a write that left the value as it was, which the comparison cannot
                    // see. The address reported is the first watched byte touched: a word written
                    // at 0x1FFF against a watch from 0x2000 gives 0x2000.
                    if (accesses[k].write && !is_write) {
                        is_write = true;
                        where = first_byte;
                    }
                    if (accesses[k].read && !is_read) {
                        is_read = true;
                        // When the instruction both reads and writes the range, the address of the
                        // write is kept.
                        if (!is_write) where = first_byte;
                    }
                }
                // Bit 0 of the access asks for reads and bit 1 for writes, so 3 asks for both.
                const bool wanted = (is_write && (static_cast<int>(b.access) & 2)) || (is_read && (static_cast<int>(b.access) & 1));
                const uint32_t i = where - b.address.linear;
                // Taken before the next line refreshes the copy; after that the old value is gone.
                const uint8_t old_value = (is_write || is_read) ? shadow[i] : 0;
                // Done even when no stop follows. Otherwise one change, unwanted or not yet at its
                // hit count, would be found again after each instruction.
                for (uint32_t k = 0; k < shadow.size(); ++k) shadow[k] = read(Space::cpu, (b.address.linear + k) & 0xFFFFF);
                if (!wanted || !hit(b)) continue;
                Stop s;
                s.reason = StopReason::watchpoint;
                s.id = b.id;
                s.address = where;
                s.write = is_write && (static_cast<int>(b.access) & 2);
                s.old_value = old_value;
                s.new_value = shadow[i];
                char m[160];
                const std::string name = symbols_ ? symbols_->describe(where, -1) : "";
                std::snprintf(m, sizeof m, "watchpoint %d: %s of %05X%s%s%s by the instruction at %s, 0x%02X -> 0x%02X", b.id,
                              s.write ? "write" : "read", where, name.empty() ? "" : " (", name.c_str(),
                              name.empty() ? "" : ")", format_segmented(cs, ip).c_str(), s.old_value, s.new_value);
                s.message = m;
                return finish(s);
            }
            if (b.kind == Breakpoint::Kind::port && port >= 0) {
                // A port instruction goes one way, so one bit of the access decides.
                const bool wanted = ins.port_write ? (static_cast<int>(b.access) & 2) : (static_cast<int>(b.access) & 1);
                if (!wanted || !overlaps(static_cast<uint32_t>(port), ins.port_size, b.address.linear, b.last) || !hit(b))
                    continue;
                Stop s;
                s.reason = StopReason::port_watchpoint;
                s.id = b.id;
                // The first watched port touched. For a word OUT to port 0x0F with a watch from
                // 0x10 this is 0x10, and the value below is then AH, not AL.
                s.address = static_cast<uint32_t>(std::max<int>(port, static_cast<int>(b.address.linear)));
                s.write = ins.port_write;
                s.new_value = ins.port_write ? static_cast<uint8_t>(s.address == static_cast<uint32_t>(port) ? d.reg(kAx) : d.reg(kAx) >> 8)
                                             : peek_port(static_cast<uint16_t>(s.address));
                char m[128];
                std::snprintf(m, sizeof m, "port watchpoint %d: %s of port 0x%02X (0x%02X) by the instruction at %s", b.id,
                              s.write ? "write" : "read", s.address, s.new_value, format_segmented(cs, ip).c_str());
                s.message = m;
                return finish(s);
            }
        }
    }
}

}  // namespace volarion::debug
