// The bridge between the emulation thread and the debugger windows. The
// windows never touch the machine: they send commands, which the emulation
// thread carries out between frames (or at once while the game stands at a
// stop), and they read snapshots: copies of what they show, made by the
// emulation thread between frames when asked and after every command.
// While no debugger window is open the emulation thread has no link and
// runs as if there were none.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "volarion/debug.h"
#include "volarion/machine.h"

namespace volarion::shell {

// What the windows want copied besides the parts every snapshot has.
struct DebugView {
    bool follow_ip = true;        // the code starts a few lines before CS:IP
    uint16_t code_cs = 0, code_ip = 0;  // otherwise from here
    int64_t code_rom = -1;        // or from this image offset, where the banks map it
    int code_lines = 48;
    debug::Space space = debug::Space::cpu;
    uint32_t memory_start = 0;
    uint32_t memory_length = 0;   // bytes of space copied from memory_start
};

// One line of the code view.
struct CodeLine {
    uint16_t cs = 0, ip = 0;
    uint32_t linear = 0;
    std::string bytes;    // "FF 06 00 02"
    std::string text;     // the disassembly with its comment
    std::string label;    // the symbol that starts here, if any
    int breakpoint = 0;   // the execute breakpoint here, 0 for none
};

struct DebugSnapshot {
    uint64_t serial = 0;
    bool loaded = false;
    Model model = Model::color;
    size_t rom_bytes = 0;
    uint64_t frames = 0, cycles = 0;
    bool stopped = false;          // the game stands at a stop
    debug::Stop stop;              // why (when stopped)
    Registers registers{};
    bool halted = false;
    std::array<uint8_t, 256> ports{};  // peeked: no read side effects
    std::vector<uint8_t> ram;      // internal RAM, 64 KB
    std::vector<CodeLine> code;
    DebugView view;                // what code and memory were copied for
    std::vector<uint8_t> memory;
    size_t space_size = 0;         // bytes in view.space
    std::vector<debug::Breakpoint> breakpoints;
    // The last search: where the bytes were found (-1: not found), counted
    // up with each search so that a window sees a new result.
    int64_t found = -1;
    uint64_t searches = 0;
};

class DebugLink {
public:
    using Command = std::function<void(Machine&, debug::Debugger&)>;

    DebugLink();
    ~DebugLink();

    // --- The window thread -------------------------------------------------
    // Taken at the next copy.
    void set_view(const DebugView& view);
    // A copy at the next frame boundary (at once while stopped).
    void request_snapshot();
    // The newest copy (never null; empty before the first).
    std::shared_ptr<const DebugSnapshot> snapshot() const;
    // Called on the emulation thread after each copy.
    void set_on_snapshot(std::function<void()> callback);
    bool stopped() const { return stopped_.load(std::memory_order_acquire); }

    void continue_run();
    void step();
    void step_over();
    void step_out();
    void run_to(uint16_t cs, uint16_t ip);
    // Stops the running game at the next frame boundary.
    void break_now();
    void toggle_breakpoint(uint16_t cs, uint16_t ip);
    void write_memory(debug::Space space, uint32_t address, uint8_t value);
    void set_registers(const Registers& registers, bool halted);
    // Looks for bytes in a space from an address on (wrapping round once).
    void search(debug::Space space, uint32_t from, std::vector<uint8_t> bytes);
    // Symbols for the code, the stops' messages and the disassembly.
    void set_symbols(std::shared_ptr<const debug::Symbols> symbols);
    // Any other command.
    void post(Command command);

    // --- The emulation thread -------------------------------------------------
    // Commands waiting or a copy wanted.
    bool has_work() const { return work_.load(std::memory_order_acquire); }
    // The link is taken up for a machine (a new game, the windows opened):
    // the breakpoints the windows set go onto it.
    void begin(Machine& machine);
    // Carries out the waiting commands and makes a copy when one is wanted.
    void serve(Machine& machine);
    // Runs a frame: through the debugger while it has stops set or a frame
    // stands half run, else as the machine does. False when a stop came
    // first: the frame stands where it stopped.
    bool run_frame(Machine& machine);
    // The windows closed: every stop is taken off the machine (kept here
    // for the next time) and a stopped game goes on.
    void release(Machine& machine);
    // From any thread: a long step (over, out) ends before its next
    // instruction.
    void interrupt();
    // Called when a command comes (the emulation thread waits for it while
    // stopped).
    void set_wake(std::function<void()> wake);

private:
    void publish(Machine& machine);
    void stopped_at(Machine& machine, const debug::Stop& stop);

    mutable std::mutex mutex_;
    std::vector<Command> commands_;          // guarded by mutex_
    DebugView view_;                         // guarded by mutex_
    bool snapshot_wanted_ = false;           // guarded by mutex_
    std::shared_ptr<const DebugSnapshot> snapshot_;  // guarded by mutex_
    std::function<void()> on_snapshot_;      // guarded by mutex_
    std::function<void()> wake_;             // guarded by mutex_
    std::atomic<bool> work_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<bool> long_step_{false};     // a step over or out runs
    std::atomic<debug::Debugger*> debugger_{nullptr};  // for interrupt()

    // The emulation thread's own.
    const Machine* machine_ = nullptr;       // the machine the stops were set on
    struct Kept {
        uint16_t cs, ip;
    };
    std::vector<Kept> breakpoints_;          // the execute breakpoints the windows set
    std::shared_ptr<const debug::Symbols> symbols_;
    int run_to_id_ = 0;                      // the breakpoint of a run to the cursor
    bool break_requested_ = false;
    debug::Stop stop_;
    int64_t found_ = -1;
    uint64_t searches_ = 0;
    uint64_t serial_ = 0;
};

}  // namespace volarion::shell
