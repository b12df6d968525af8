#include "dump.h"

#include <cstdio>

#include "core/memory.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"

namespace volarion::run {

namespace {

void append_hex(std::string& out, const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    out.reserve(out.size() + 2 * count);
    for (size_t i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
}

}  // namespace

std::string dump_json() {
    struct Named {
        const char* name;
        int id;
    };
    static constexpr Named kRegisters[] = {{"ax", 2},  {"cx", 3},  {"dx", 4},  {"bx", 5},  {"sp", 6},
                                           {"bp", 7},  {"si", 8},  {"di", 9},  {"es", 11}, {"cs", 12},
                                           {"ss", 13}, {"ds", 14}, {"ip", 1},  {"flags", 10}};
    std::string out = "{\n  \"registers\": {";
    char buffer[64];
    bool first = true;
    for (const Named& r : kRegisters) {
        std::snprintf(buffer, sizeof buffer, "%s\"%s\": %u", first ? "" : ", ", r.name, cpu::cpu_get_reg(r.id));
        out += buffer;
        first = false;
    }
    std::snprintf(buffer, sizeof buffer, "},\n  \"frames\": %llu,\n  \"ports\": \"",
                  static_cast<unsigned long long>(core::frames_completed.load()));
    out += buffer;
    append_hex(out, core::io_ports, 0x100);
    out += "\",\n  \"ram\": \"";
    append_hex(out, core::internal_ram, sizeof core::internal_ram);
    out += "\"\n}\n";
    return out;
}

}  // namespace volarion::run
