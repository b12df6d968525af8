// The machine's blocks in save-state sections (see serialize.h and
// Machine::save_state): the CPU, memory, save memory, scheduler, video,
// sound block and sound DMA, each with its checks. Loading fills the blocks
// and, when every check passed and every section ended where its length
// says, recomputes what they derive; a failed reader leaves the blocks
// half-filled, and the caller puts the machine back as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/serialize.h"
#include "volarion/machine.h"

namespace volarion::core {

struct Core;

void serialize_machine(Core& hw, StateWriter& w);
void serialize_machine(Core& hw, StateReader& r);

// The Machine's side of a state (machine.cpp): its header and own section
// around serialize_machine, and the field walk tests take the extremes from.
struct StateAccess {
    static void write(Machine::State& s, StateWriter& w);
    // Reads a state's body (without its checksum) into the machine; false
    // with the reader's reason when any check failed.
    static bool read(Machine::State& s, std::span<const uint8_t> body, std::string& error);
    // Every scalar of the machine's state as the writer lays it out.
    static std::vector<StateField> fields(const Machine& m);
    // The checksum a state ends with, over all its bytes before it.
    static uint32_t checksum(std::span<const uint8_t> body);

private:
    template <class Io>
    static void serialize_view(Machine::State& s, Io& io);
};

}  // namespace volarion::core
