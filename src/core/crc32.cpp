/*
 * Computes a CRC-32 four bytes at a time from tables built at compile time, then finishes the last
 * bytes singly.
 */
#include "core/crc32.h"

#include <array>

namespace volarion::core {

namespace {

// Slicing by four: table k gives the CRC of a byte followed by k zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 4> make_tables() {
    std::array<std::array<uint32_t, 256>, 4> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Eight shifts, low bit first: i = 0x80 reaches 1 after seven, and the eighth gives
        // 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 4; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}
constexpr auto kTables = make_tables();

}  // namespace

uint32_t crc32(std::span<const uint8_t> bytes) {
    uint32_t c = 0xFFFFFFFFu;
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    for (; n >= 4; n -= 4, p += 4) {
        c ^= static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
             (static_cast<uint32_t>(p[3]) << 24);
        // p[0] sits in the low byte with three more bytes after it, hence table 3; p[3] comes last
        // and takes table 0.
        c = kTables[3][c & 0xFF] ^ kTables[2][(c >> 8) & 0xFF] ^ kTables[1][(c >> 16) & 0xFF] ^ kTables[0][c >> 24];
    }
    for (; n > 0; --n, ++p) c = kTables[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    // Empty input gives 0.
    return c ^ 0xFFFFFFFFu;
}

}  // namespace volarion::core
