// Volarion's debug interface: the V30MZ disassembler, symbols, and the
// Debugger a Machine hands out (breakpoints, watchpoints, stepping,
// inspection without side effects, the trace hook).
//
// The Debugger costs nothing while unused: a machine with no breakpoint,
// watchpoint, stop condition or trace set runs its frames through the fast
// loop as if the debugger did not exist. Once armed, run_frame() takes the
// debugger's path, which runs one instruction at a time and checks the stops
// between instructions. Both paths give the same state, picture and sound.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "volarion/machine.h"

namespace volarion::debug {

// ---------------------------------------------------------------------------
// Addresses

// An address as the debugger takes it: a 20-bit linear address ("F0100"),
// a segment and offset ("F000:0100"), or an offset in the cartridge image
// given as its 64 KB bank and the offset in it ("rom:3:0100"), which names
// the same byte whatever bank the bank registers map. All numbers are hex;
// a leading "0x" is allowed.
struct Address {
    enum class Kind : uint8_t { linear, segmented, rom };
    Kind kind = Kind::linear;
    uint32_t linear = 0;      // linear: 0-0xFFFFF; segmented: segment * 16 + offset, wrapped to 20 bits
    uint16_t segment = 0;     // segmented
    uint16_t offset = 0;      // segmented
    uint32_t rom_offset = 0;  // rom: bank * 0x10000 + offset in the image
    bool operator==(const Address&) const = default;
};
// Parses an address; on failure says why in error.
bool parse_address(std::string_view text, Address& out, std::string& error);
std::string to_string(const Address& a);
// "F000:0100"
std::string format_segmented(uint16_t segment, uint16_t offset);

// ---------------------------------------------------------------------------
// Symbols

struct Symbol {
    std::string name;
    Address address;
};

// A symbol table: from a plain text file of "ADDRESS NAME" lines (any of the
// address forms above; '#' or ';' start a comment), a NASM map file
// ("[map all]"), or the symbol table of an ELF file.
class Symbols {
public:
    // Loads a file, telling the three kinds apart by their first bytes.
    // Symbols of a NASM map are offsets in the assembled output; map_base is
    // the image offset the output starts at (0 for an output that is the
    // whole image; the last bank's start for a program of one bank, as
    // volarion-mkcart builds). ELF symbol values are taken as 20-bit linear
    // addresses.
    bool load(const std::string& path, uint32_t map_base, std::string& error);
    bool load_text(std::string_view text, std::string& error);
    bool load_nasm_map(std::string_view text, uint32_t map_base, std::string& error);
    bool load_elf(const std::string& path, std::string& error);
    void add(const Symbol& s);

    bool empty() const { return symbols_.empty(); }
    size_t size() const { return symbols_.size(); }
    const std::vector<Symbol>& all() const { return symbols_; }
    const Symbol* find(std::string_view name) const;

    // The symbol at or below an address and the distance to it: by ROM
    // image offset when rom_offset >= 0 (the byte shows cartridge ROM), then
    // by linear address, within the same 64 KB. Null when none.
    const Symbol* containing(uint32_t linear, int64_t rom_offset, uint32_t* distance = nullptr) const;
    // "name" or "name+0x12"; empty when no symbol contains the address.
    std::string describe(uint32_t linear, int64_t rom_offset) const;

private:
    void index();
    std::vector<Symbol> symbols_;
    std::multimap<uint32_t, size_t> by_linear_, by_rom_;
};

// ---------------------------------------------------------------------------
// Disassembler

// Names a code address (data = false) or a data address as segment and
// offset; returns an empty string where there is no name.
using SymbolLookup = std::function<std::string(uint16_t segment, uint16_t offset, bool data)>;

// The data segments a memory operand is named with.
struct SegmentContext {
    uint16_t ds = 0, es = 0, ss = 0;
};

// A memory operand of an instruction, for the debugger's watchpoints: its
// address is segment * 16 + (base registers + displacement).
struct MemoryOperand {
    int8_t segment = -1;  // 0 ES, 1 CS, 2 SS, 3 DS; -1 when the instruction has none
    int8_t rm = -1;       // the ModRM base registers (0-7), or -1 for a direct address
    uint16_t displacement = 0;
    uint8_t size = 0;     // bytes
    bool read = false, write = false;
};

struct Disassembly {
    enum class Kind : uint8_t { plain, branch, call, ret, interrupt, halt };
    int length = 0;
    std::vector<uint8_t> bytes;
    // The NASM line ("add ax, strict word 0x5", "db 0x0f") and, for a db
    // line, what the bytes do.
    std::string text;
    std::string comment;
    Kind kind = Kind::plain;
    bool undefined = false;   // an undefined opcode or register form of the V30MZ
    bool bytes_only = false;  // written as db
    bool repeated = false;    // a string instruction with a repeat prefix
    bool has_target = false, far_target = false;
    uint16_t target_segment = 0, target_offset = 0;
    MemoryOperand memory;
    // String instructions: which of DS:SI (or its override) and ES:DI they
    // read or write, and the element size.
    bool string_source = false, string_dest_read = false, string_dest_write = false;
    uint8_t string_size = 0;
    // IN/OUT/INS/OUTS: the port (dx_port: DX), read or written.
    bool port_access = false, port_write = false, dx_port = false;
    uint8_t port_immediate = 0;
    uint8_t port_size = 0;
    // The line with its comment: "db 0x0f ; undefined: no operation".
    std::string line() const;
};

// Disassembles the instruction at the start of bytes, which lies at cs:ip.
Disassembly disassemble(std::span<const uint8_t> bytes, uint16_t cs, uint16_t ip, const SymbolLookup& symbols = {},
                        const SegmentContext* segments = nullptr);

// ---------------------------------------------------------------------------
// The I/O ports by name

// A register of the console's I/O ports: its first port, how many ports it
// spans (a 16-bit register two, low byte first) and what it does.
struct PortName {
    uint8_t first = 0;
    uint8_t count = 1;
    const char* name = "";
    const char* meaning = "";
};
// Every named register, by port.
std::span<const PortName> port_names();
// The register port belongs to, or null for a port with no register.
const PortName* port_name(uint16_t port);

// ---------------------------------------------------------------------------
// The debugger

enum class Access : uint8_t { read = 1, write = 2, read_write = 3 };

enum class StopReason : uint8_t {
    none,              // not stopped (the run ended as asked: a frame, cycles, frames)
    breakpoint,
    watchpoint,
    port_watchpoint,
    interrupt,
    undefined_opcode,
    step,              // a step, step over or step out, or run to an address, finished
    requested,         // request_stop() from another thread
};

struct Stop {
    StopReason reason = StopReason::none;
    int id = 0;                     // the breakpoint or watchpoint, 0 for the others
    uint16_t cs = 0, ip = 0;        // where the CPU stands now
    uint32_t address = 0;           // the watched byte or port, the breakpoint's linear address
    bool write = false;             // the watched access was a write
    uint8_t old_value = 0, new_value = 0;  // the watched byte before and after the instruction
    int vector = -1;                // interrupt taken
    // One line saying why: "breakpoint 1 at F000:0010 (main+0x10)".
    std::string message;
};

struct Breakpoint {
    enum class Kind : uint8_t { execute, memory, port, interrupt, undefined };
    int id = 0;
    Kind kind = Kind::execute;
    Address address;           // execute: where; memory: first byte
    uint32_t last = 0;         // memory and port: last byte or port (inclusive)
    Access access = Access::write;
    int vector = -1;           // interrupt: -1 any
    uint32_t hit_count = 1;    // stops at this hit ("stop the 3rd time"), then at every later one
    uint32_t hits = 0;
    bool enabled = true;
};

// Memories a debugger reads and writes directly, past the bank registers.
enum class Space : uint8_t { cpu, internal_ram, rom, sram, cartridge_eeprom, console_eeprom };

struct TraceOptions {
    bool interrupts = false;   // a line for each interrupt taken
    bool port_writes = false;  // a line for each port write
    bool dma = false;          // a line for each general DMA copy and each sound DMA byte
};

struct TraceLine {
    enum class Kind : uint8_t { instruction, interrupt, port_write, dma, sound_dma };
    Kind kind = Kind::instruction;
    // Of the instruction (before it ran); for an interrupt and a sound DMA
    // byte, of the instruction they come before.
    uint16_t cs = 0, ip = 0;
    const Disassembly* instruction = nullptr;
    Registers after{};               // registers and flags after it
    // Cycles since the load or reset: after the instruction; for a DMA line
    // when the transfer starts.
    uint64_t cycle = 0;
    int vector = -1;                 // interrupt
    uint16_t port = 0;               // port write; sound DMA: the port the byte goes to
    uint8_t value = 0;               // port write; sound DMA: the byte
    // DMA: the linear address read first, the internal RAM offset written
    // first (general), the bytes copied (general) or left after this one
    // (sound), the cycles the CPU waits for it, and whether the source
    // stopped a general copy before it began.
    uint32_t source = 0;
    uint32_t dest = 0;
    uint32_t length = 0;
    int32_t cpu_wait = 0;
    bool stopped = false;
    // The line as the runner writes it.
    std::string text() const;
};

class Debugger {
public:
    explicit Debugger(Machine& machine);
    ~Debugger();
    Debugger(const Debugger&) = delete;
    Debugger& operator=(const Debugger&) = delete;

    // Stops. Each returns the new breakpoint's id (from 1), or 0 with the
    // reason in error.
    int add_breakpoint(const Address& where, uint32_t hit_count = 1);
    int add_watchpoint(const Address& first, uint32_t length, Access access, uint32_t hit_count = 1);
    int add_port_watchpoint(uint16_t first, uint16_t last, Access access, uint32_t hit_count = 1);
    int add_interrupt_stop(int vector = -1);  // -1: any
    int add_undefined_opcode_stop();
    bool remove(int id);
    void clear();
    const std::vector<Breakpoint>& breakpoints() const { return breakpoints_; }

    // Symbols for the stops' messages, the trace and the disassembly.
    void set_symbols(const Symbols* symbols) { symbols_ = symbols; }
    const Symbols* symbols() const { return symbols_; }
    SymbolLookup symbol_lookup() const;
    // "name+0x12" for an address the CPU sees, or "".
    std::string describe(uint16_t segment, uint16_t offset) const;

    // Running. Each runs the machine on the debugger's path until its end or
    // a stop, and returns why it stopped (reason none: it ran to its end).
    // run_frame ends where the current frame ends (a frame stopped in the
    // middle goes on from where it stopped).
    Stop run_frame();
    Stop run_frames(uint64_t frames);
    Stop run_cycles(uint64_t cycles);
    Stop step();              // one instruction; an interrupt taken next is the handler's first instruction
    Stop step_over();         // a CALL, INT or repeated string instruction runs to its return
    Stop step_out();          // runs to the return of the current call
    Stop run_to(const Address& where);
    // From any thread: the running call stops before the next instruction.
    void request_stop() { stop_requested_.store(true, std::memory_order_relaxed); }
    const Stop& last_stop() const { return last_stop_; }
    // Whether the last run stopped in the middle of a frame.
    bool in_frame() const;
    // Cycles since the load or reset.
    uint64_t cycles() const;

    // Whether the debugger's path is taken: some stop or the trace is set.
    bool armed() const;

    // Registers (flags packed) and the halted state.
    Registers registers() const;
    void set_registers(const Registers& r);
    bool halted() const;
    void set_halted(bool halted);

    // Memory. Space::cpu is the 20-bit address space through the current
    // banks: reads have no side effect, writes do what the CPU's would
    // (writes to ROM are dropped, palette RAM updates the colours). The
    // other spaces are the memories themselves, by offset.
    size_t space_size(Space s) const;
    uint8_t read(Space s, uint32_t address) const;
    void write(Space s, uint32_t address, uint8_t value);
    // The image offset the linear address shows, or -1 when not cartridge ROM.
    int64_t rom_offset_of(uint32_t linear) const;

    // Ports: a peek reads what the CPU would read but acknowledges, advances
    // or latches nothing; a write is the CPU's, with its side effects.
    uint8_t peek_port(uint16_t port) const;
    void write_port(uint16_t port, uint8_t value);

    // Disassembles at cs:ip through the current banks, with symbols.
    Disassembly disassemble_at(uint16_t cs, uint16_t ip) const;

    // The trace: called for every executed instruction (and, as asked,
    // interrupts and port writes) while set.
    using TraceHook = std::function<void(const TraceLine&)>;
    void set_trace(TraceHook hook, TraceOptions options = {});
    void clear_trace();

    // Profile: cycles spent at each instruction address since enabled, by
    // linear address of the instruction.
    void set_profiling(bool on);
    const std::map<uint32_t, uint64_t>& profile() const { return profile_; }

    struct Impl;

private:
    friend class volarion::Machine;
    void attach(void* core);
    // After a load, reset or state load: no frame is half run.
    void machine_started();
    int add(Breakpoint b);
    Stop run(int mode, uint64_t amount, const Address* target);

    Machine& machine_;
    std::unique_ptr<Impl> impl_;
    std::vector<Breakpoint> breakpoints_;
    const Symbols* symbols_ = nullptr;
    std::atomic<bool> stop_requested_{false};
    Stop last_stop_;
    std::map<uint32_t, uint64_t> profile_;
    int next_id_ = 1;
};

}  // namespace volarion::debug
