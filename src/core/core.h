// The emulated console's records, one set per Machine: the CPU, memory and
// ports, the scheduler, the keypad, video, the sound block and sound DMA. Instruction handlers and hardware blocks reach them through the
// reference they are given; nothing of the machine lives at namespace scope.
//
// The blocks the CPU does not reach on every instruction (the interrupt
// controller, the timers, DMA, the keypad, the EEPROMs, the banks, the sound
// block, the LCD's palettes and maps, the display's picture) live in one
// allocation the Core owns, named here only: a file that uses a block
// includes the block's header, and a change to that header rebuilds its
// users alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "cpu/cpu.h"
#include "io/system.h"
#include "sound/wave_area.h"

namespace volarion::io {
struct Banks;
struct DisplayTiming;
struct Eeproms;
struct GeneralDma;
struct InterruptController;
struct Keypad;
struct Lcd;
struct Serial;
struct SoundDma;
struct Timers;
}  // namespace volarion::io
namespace volarion::sound {
struct Sound;
}
namespace volarion::video {
struct VideoState;
}

namespace volarion::core {

inline constexpr uint32_t kBankSize = 0x10000;
// The mono console's internal RAM: 0x0000-0x3FFF. What the rest of the 64 KB
// reads there is not measured by any public test program; Volarion reads
// kMonoOpenBus (the value the console's absent ports read) and drops
// stores (unverified).
inline constexpr uint32_t kMonoRamBytes = 0x4000;
inline constexpr uint8_t kMonoOpenBus = 0x90;

// The 20-bit address space (internal RAM, cartridge ROM and save blocks),
// the I/O port array and the bus's waits. What the display derives from RAM
// and the ports lives in its block (io/lcd.h), the sound block's wave area
// in sound/wave_area.h.
struct Memory {
    // Pointer to the 64 KB block each of the 16 banks reads from.
    uint8_t* bank_base[16] = {};
    uint8_t internal_ram[kBankSize] = {};
    // End of the RAM a store may write without side effects: palette RAM
    // (0xFE00) on the colour console, the end of its 16 KB on the mono one.
    uint32_t plain_ram_end = 0xFE00;
    // The cycles a CPU access of a byte and of a word waits in each bank for
    // the cartridge's bus (io/system.h update_bus_waits: port 0xA0 and the
    // 8-bit save RAM; derived, never saved), and the waits of data accesses
    // the CPU has not yet counted (the run loop counts them at the end of
    // each run to the next event, a table-run instruction at once).
    uint8_t byte_wait[16] = {};
    uint8_t word_wait[16] = {};
    int32_t pending_wait = 0;
    // Stands for every unmapped ROM or save bank; reads 0xFF.
    uint8_t unmapped_bank[kBankSize] = {};
    // Every I/O port, indexed by the full 16-bit port number. One extra
    // byte at 0x10000 so that a word read at port 0xFFFF takes 0 for its
    // high byte.
    uint8_t io_ports[0x10001] = {};
};

// The cartridge's files: the save file's name and what the last load said.
struct CartridgeFiles {
    // Name of the save file; empty when the cartridge has no save memory.
    std::string save_path;
    std::string load_error;
    // Notes of the last load that did not stop it.
    std::vector<std::string> load_warnings;
};

// A DMA transfer as the debugger's trace reports it: a general DMA copy
// (source, destination in internal RAM, length in bytes) or one byte of the
// sound DMA (its source, the port it goes to, the bytes it has left after).
struct DmaTransfer {
    enum class Kind : uint8_t { general, sound };
    Kind kind = Kind::general;
    bool stopped = false;     // general: the source stops the transfer, nothing is copied
    uint32_t source = 0;      // linear address of the first byte read
    uint32_t dest = 0;        // general: offset in internal RAM; sound: the port
    uint32_t length = 0;      // general: bytes copied; sound: bytes left after this one
    uint8_t value = 0;        // sound: the byte sent
    int32_t cpu_wait = 0;     // CPU cycles the transfer takes from the CPU
    uint64_t cycle = 0;       // the cycle counter when it happens
};

// Called by the DMA blocks for each transfer while set: the debugger sets it
// while its trace asks for DMA lines. Debugging wiring, not console state:
// never saved. Unset, a transfer pays one test of the pointer.
struct DmaObserver {
    void (*notify)(void* context, const DmaTransfer& transfer) = nullptr;
    void* context = nullptr;
};

struct Core {
    // Until a cartridge is loaded every bank reads the unmapped block, so a
    // stray read never dereferences a null pointer (core.cpp).
    Core();
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

private:
    struct Blocks;
    std::unique_ptr<Blocks> blocks_;

public:

    cpu::CpuState cpu{};
    Clock clock;
    Memory mem;
    CartridgeFiles cart;
    io::SystemState system;
    // The sound block's wave area: here, not in the sound block's
    // allocation, because the bus tests every RAM store against it.
    sound::WaveArea wave_area;
    // The blocks of the allocation (each in its own header).
    io::InterruptController& irq;
    io::Timers& timers;
    io::Keypad& keypad;
    io::Serial& serial;
    io::GeneralDma& dma;
    io::SoundDma& sound_dma;
    io::Eeproms& eeprom;
    io::Banks& banks;
    sound::Sound& sound;
    video::VideoState& video;
    io::DisplayTiming& display;
    io::Lcd& lcd;
    DmaObserver dma_observer;
};

// VOLARION_NO_DEBUGGER (the VOLARION_DEBUGGER=OFF build, which measures
// what the unused debug interface costs) compiles the test out.
inline void report_dma([[maybe_unused]] const Core& hw, [[maybe_unused]] const DmaTransfer& transfer) {
#ifndef VOLARION_NO_DEBUGGER
    if (hw.dma_observer.notify) [[unlikely]]
        hw.dma_observer.notify(hw.dma_observer.context, transfer);
#endif
}

// Every port to 0: the port array and the registers of the blocks that
// keep their own (a block's start-up values follow from its table).
void clear_ports(Core& hw);

// The cycle counter, also while the CPU runs (from the budget it has left).
inline uint64_t now(const Core& hw) {
    return hw.clock.budget_end - static_cast<uint64_t>(static_cast<int64_t>(hw.cpu.cycles_left));
}
// Ends the CPU's budget after the instruction that runs, keeping the time:
// the run loop looks at the interrupt requests again before the next one.
// A write that can raise a request or let one through calls it.
inline void end_budget(Core& hw) {
    if (hw.cpu.cycles_left > 0) {
        hw.clock.budget_end -= static_cast<uint64_t>(hw.cpu.cycles_left);
        hw.cpu.cycles_left = 0;
    }
}

}  // namespace volarion::core
