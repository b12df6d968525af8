/*
 * Builds one JSON object as text from a machine's registers, completed frame count, I/O ports and
 * internal RAM, with both byte blocks written as hex strings by one shared helper.
 */
#include "dump.h"

#include <cstdio>

namespace volarion::run {

namespace {

// Appends two digits per byte, high nibble first and without separators: 0x3C becomes "3c", and
// byte i of a block starts at digit 2 * i of its string.
void append_hex(std::string& out, const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    out.reserve(out.size() + 2 * count);
    for (size_t i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
}

}  // namespace

// `extra` goes in unescaped right after the opening brace, so each of its lines must bring its own
// comma; "registers" follows it, which keeps that last comma valid JSON.
std::string dump_json(Machine& machine, const std::string& extra) {
    const Registers r = machine.registers();
    struct Named {
        const char* name;
        uint16_t value;
    };
    const Named registers[] = {{"ax", r.ax}, {"cx", r.cx}, {"dx", r.dx}, {"bx", r.bx}, {"sp", r.sp},
                               {"bp", r.bp}, {"si", r.si}, {"di", r.di}, {"es", r.es}, {"cs", r.cs},
                               {"ss", r.ss}, {"ds", r.ds}, {"ip", r.ip}, {"flags", r.flags}};
    std::string out = "{\n" + extra + "  \"registers\": {";
    char buffer[64];
    bool first = true;
    for (const Named& n : registers) {
        std::snprintf(buffer, sizeof buffer, "%s\"%s\": %u", first ? "" : ", ", n.name, n.value);
        out += buffer;
        first = false;
    }
    std::snprintf(buffer, sizeof buffer, "},\n  \"frames\": %llu,\n  \"ports\": \"",
                  static_cast<unsigned long long>(machine.frames_completed()));
    out += buffer;
    const auto ports = machine.ports();
    append_hex(out, ports.data(), ports.size());
    out += "\",\n  \"ram\": \"";
    const auto ram = machine.internal_ram();
    append_hex(out, ram.data(), ram.size());
    out += "\"\n}\n";
    return out;
}

}  // namespace volarion::run
