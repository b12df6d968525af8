// Fuzzes the save-state loader with states whose framing is always right,
// so that the fuzzer reaches the fields inside the sections. The target
// frames its input itself:
//
//   byte 0       bits 0-1: the cartridge (VOLARION_FUZZ_CARTS, '|' between);
//                bits 2-3: frames to run after the load (1-4); bits 4-5: the
//                base state (the cartridge's state after 0, 30 or 200
//                frames)
//   then         the state's scalar fields, each in its own width, in the
//                order the writer lays them out (a field walker lists
//                them); fields the input does not reach keep the base's
//   then         patches of 4 bytes: a 24-bit offset into the state's body
//                (modulo its size) and the byte to put there, which reach
//                the raw blocks (memory, palettes, waves) too
//
// The target puts the fields and patches into the base, the checksum
// behind, and loads the state. A refused state must leave the machine
// exactly as it was; an accepted one runs its frames and must then save a
// state of the same size that loads again. Anything else aborts, and so is
// a finding like a crash or a sanitizer report.
//
// The seeds (fuzz/state_corpus) are the fields of the base states, written
// by the target itself: `volarion_state_fuzz -volarion_seeds=DIR`.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/save_state.h"
#include "volarion/machine.h"

namespace {

using volarion::Machine;

// Magic, version, footer, ROM checksum and size (see Machine::save_state).
constexpr size_t kHeaderBytes = 8 + 4 + 10 + 4 + 8;

std::vector<std::string> cartridge_paths() {
    std::vector<std::string> out;
    std::string all = VOLARION_FUZZ_CARTS;
    for (size_t at = 0; at <= all.size();) {
        const size_t end = std::min(all.find('|', at), all.size());
        if (end > at) out.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

constexpr int kBaseFrames[3] = {0, 30, 200};

struct Cartridge {
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    std::vector<uint8_t> bases[3];  // its states after kBaseFrames frames
    std::vector<volarion::core::StateField> fields;
};

void fail(const char* what) {
    std::fprintf(stderr, "state_fuzz: %s\n", what);
    std::abort();
}

std::vector<Cartridge>& cartridges() {
    static std::vector<Cartridge> carts = [] {
        std::vector<Cartridge> v;
        for (const std::string& path : cartridge_paths()) {
            Cartridge c;
            std::string error;
            if (!c.machine->load(path, error)) fail(error.c_str());
            int ran = 0;
            for (int b = 0; b < 3; ++b) {
                for (; ran < kBaseFrames[b]; ++ran) {
                    c.machine->set_buttons(ran % 20 < 8 ? volarion::button::kA | volarion::button::kX2 : 0);
                    c.machine->run_frame();
                }
                c.bases[b] = c.machine->save_state();
            }
            c.fields = volarion::core::StateAccess::fields(*c.machine);
            v.push_back(std::move(c));
        }
        if (v.empty()) fail("no cartridges");
        return v;
    }();
    return carts;
}

void put_checksum(std::vector<uint8_t>& state) {
    const size_t body = state.size() - 4;
    const uint32_t crc = volarion::core::StateAccess::checksum({state.data(), body});
    for (int i = 0; i < 4; ++i) state[body + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// Writes a seed per cartridge and base state: byte 0, then its fields.
void write_seeds(const std::string& dir) {
    int n = 0;
    for (size_t c = 0; c < cartridges().size(); ++c) {
        const Cartridge& cart = cartridges()[c];
        for (int b = 0; b < 3; ++b) {
            std::vector<uint8_t> seed = {static_cast<uint8_t>(c | (b << 4))};
            for (const auto& f : cart.fields)
                seed.insert(seed.end(), cart.bases[b].begin() + static_cast<std::ptrdiff_t>(f.offset),
                            cart.bases[b].begin() + static_cast<std::ptrdiff_t>(f.offset + f.size));
            const std::string path = dir + "/seed-" + std::to_string(c) + "-" + std::to_string(kBaseFrames[b]);
            std::FILE* out = std::fopen(path.c_str(), "wb");
            if (!out || std::fwrite(seed.data(), 1, seed.size(), out) != seed.size() || std::fclose(out) != 0)
                fail("cannot write a seed");
            ++n;
        }
    }
    std::printf("wrote %d seeds into %s\n", n, dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i) {
        const char* a = (*argv)[i];
        if (std::strncmp(a, "-volarion_seeds=", 16) == 0) {
            write_seeds(a + 16);
            std::exit(0);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<Cartridge>& carts = cartridges();
    Cartridge& cart = carts[(data[0] & 3) % carts.size()];
    Machine& m = *cart.machine;
    const int frames = 1 + ((data[0] >> 2) & 3);
    const std::vector<uint8_t>& base = cart.bases[((data[0] >> 4) & 3) % 3];

    std::vector<uint8_t> state = base;
    size_t at = 1;
    for (const auto& f : cart.fields) {
        if (size - at < f.size) break;
        std::memcpy(state.data() + f.offset, data + at, f.size);
        at += f.size;
    }
    if (at == size || size - at >= 4) {
        const size_t body = state.size() - 4 - kHeaderBytes;
        for (; size - at >= 4; at += 4) {
            const size_t offset = static_cast<size_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16)) % body;
            state[kHeaderBytes + offset] = data[at + 3];
        }
    }
    put_checksum(state);

    std::string error;
    if (!m.load_state(base, error)) fail("the cartridge's own state is refused");
    if (!m.load_state(state, error)) {
        if (error.empty()) fail("a state is refused without a reason");
        if (m.save_state() != base) fail("a refused state changed the machine");
        return 0;
    }
    for (int f = 0; f < frames; ++f) m.run_frame();
    const std::vector<uint8_t> after = m.save_state();
    if (after.size() != base.size() || m.state_size() != base.size())
        fail("an accepted state changed the size of the states after it");
    if (!m.load_state(after, error)) fail("the state saved after an accepted one does not load");
    return 0;
}
