/*
 * Recognises a cartridge patch by its first bytes and applies it to an image in memory. Each
 * format builds its result in a separate buffer and moves it over the image as its last step, so a
 * failure at any point leaves the caller's image untouched. UPS and BPS share a bounded reader and
 * a CRC footer: the footer is checked before a command is read, and the finished buffer is checked
 * against the target CRC before it is handed back. IPS has only its structure to check. A
 * directory search finds the patches named like a cartridge.
 */
#include "patch.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace volarion::host {

namespace {

constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // One step per bit, lowest bit first, so the polynomial is in its bit-reversed form and
        // the register shifts right.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

std::string hex32(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// The top byte is widened to unsigned before its shift; as a promoted int, a value of 0x80 or more
// would be shifted into the sign bit.
uint32_t read_le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// UPS and BPS numbers: 7 bits a byte, low first, the last byte marked by
// bit 7, each continuation adding one more so that no value has two forms.
struct Reader {
    std::span<const uint8_t> data;
    size_t pos = 0;
    size_t end = 0;  // where the commands end (the CRC footer begins)
    bool failed = false;

    uint8_t byte() {
        if (pos >= end) {
            failed = true;
            return 0;
        }
        return data[pos++];
    }
    // Example: 0xFF is 127 in one byte. For 0x00 0x80 the first byte adds 0, shift becomes 128 and
    // is added, and the second byte ends the number at 128. A failure returns 0, which is also a
    // proper value, so callers have to look at failed.
    uint64_t number() {
        uint64_t value = 0, shift = 1;
        for (int i = 0; i < 10; ++i) {
            const uint8_t x = byte();
            if (failed) return 0;
            value += (x & 0x7F) * shift;
            if (x & 0x80) return value;
            shift <<= 7;
            value += shift;
        }
        failed = true;  // longer than any 64-bit number
        return 0;
    }
};

// Sizes beyond this are not cartridge images (the largest is 16 MB).
constexpr uint64_t kMaxTarget = 64u << 20;

// The three CRCs that end a UPS or BPS patch: of the source, of the target
// and of the patch up to its own CRC.
bool check_footer(std::span<const uint8_t> patch, const std::vector<uint8_t>& source, const char* format,
                  uint32_t& target_crc, std::string& error) {
    // Needs a patch of at least 12 bytes; both callers refuse shorter ones before they get here.
    const uint8_t* f = patch.data() + patch.size() - 12;
    const uint32_t patch_crc = read_le32(f + 8);
    const uint32_t actual_patch = crc32(patch.first(patch.size() - 4));
    // The patch's own CRC comes first: until it matches, the other two CRCs in the footer may be
    // damaged themselves, and a bad download would be reported as a patch for another cartridge.
    if (patch_crc != actual_patch) {
        error = std::string(format) + " patch is damaged: its CRC-32 is " + hex32(actual_patch) + ", it says " +
                hex32(patch_crc);
        return false;
    }
    const uint32_t source_crc = read_le32(f);
    const uint32_t actual = crc32(source);
    if (source_crc != actual) {
        error = std::string(format) + " patch is for another cartridge: made for an image with CRC-32 " +
                hex32(source_crc) + ", this one has " + hex32(actual);
        // An image that already has the target's CRC is what this patch produces, so the message
        // can say so.
        if (actual == read_le32(f + 4)) error += " (the image is already patched)";
        return false;
    }
    target_crc = read_le32(f + 4);
    return true;
}

// Catches a patch whose commands are all well formed but whose result is not the image it was made
// to give.
bool check_target(const std::vector<uint8_t>& target, uint32_t target_crc, const char* format, std::string& error) {
    const uint32_t actual = crc32(target);
    if (actual != target_crc) {
        error = std::string(format) + " patch made an image with CRC-32 " + hex32(actual) + " instead of " +
                hex32(target_crc) + "; not applied";
        return false;
    }
    return true;
}

bool apply_ips(std::span<const uint8_t> p, std::vector<uint8_t>& image, std::string& error) {
    std::vector<uint8_t> out = image;
    // Past the five bytes of "PATCH", which apply_patch has matched before it calls this.
    size_t pos = 5;
    auto damaged = [&](const char* why) {
        error = "IPS patch is damaged: " + std::string(why) + " at byte " + std::to_string(pos);
        return false;
    };
    for (;;) {
        if (pos + 3 > p.size()) return damaged("it ends before its EOF mark");
        const uint32_t offset = uint32_t(p[pos]) << 16 | p[pos + 1] << 8 | p[pos + 2];
        // Tested before the rest of a record is asked for, since no length follows the mark.
        if (offset == 0x454F46) {  // "EOF"
            pos += 3;
            break;
        }
        if (pos + 5 > p.size()) return damaged("a record is cut short");
        size_t length = p[pos + 3] << 8 | p[pos + 4];
        pos += 5;
        const uint8_t* bytes = nullptr;
        uint8_t fill = 0;
        if (length == 0) {  // a run: count and the byte repeated
            if (pos + 3 > p.size()) return damaged("a run is cut short");
            length = p[pos] << 8 | p[pos + 1];
            fill = p[pos + 2];
            pos += 3;
        } else {
            if (pos + length > p.size()) return damaged("a record's bytes are cut short");
            bytes = p.data() + pos;
            pos += length;
        }
        // A record may lie past the end: on an image of 0x100 bytes, 4 bytes at offset 0x110 make
        // it 0x114 long, with zeros from 0x100 to 0x10F. The resize has to come before out.begin()
        // is taken, as it can move the buffer.
        if (offset + length > out.size()) out.resize(offset + length, 0);
        if (bytes)
            std::copy(bytes, bytes + length, out.begin() + offset);
        else
            std::fill_n(out.begin() + offset, length, fill);
    }
    // The truncate extension: three more bytes after EOF give the size.
    if (p.size() - pos == 3) {
        // A size above the current one lengthens the image with zeros.
        const uint32_t size = uint32_t(p[pos]) << 16 | p[pos + 1] << 8 | p[pos + 2];
        out.resize(size);
    } else if (p.size() != pos) {
        return damaged("unexpected bytes after the EOF mark");
    }
    image = std::move(out);
    return true;
}

bool apply_ups(std::span<const uint8_t> p, std::vector<uint8_t>& image, std::string& error) {
    // The least a patch can hold: the 4-byte mark, two numbers of one byte or more, and the
    // 12-byte footer.
    if (p.size() < 4 + 2 + 12) {
        error = "UPS patch is damaged: too short";
        return false;
    }
    uint32_t target_crc = 0;
    if (!check_footer(p, image, "UPS", target_crc, error)) return false;
    Reader r{p, 4, p.size() - 12};
    const uint64_t source_size = r.number();
    const uint64_t target_size = r.number();
    // Checked before the buffer is allocated, so a wild size in the header can't ask for more than
    // kMaxTarget bytes.
    if (r.failed || target_size > kMaxTarget) {
        error = "UPS patch is damaged: bad image sizes";
        return false;
    }
    if (source_size != image.size()) {
        error = "UPS patch is for another cartridge: made for an image of " + std::to_string(source_size) +
                " bytes, this one has " + std::to_string(image.size());
        return false;
    }
    std::vector<uint8_t> out(target_size, 0);
    // Starts from the source, cut or padded with zeros to the target's size; the changes below are
    // XORed onto it.
    std::copy_n(image.begin(), std::min<size_t>(image.size(), target_size), out.begin());
    uint64_t at = 0;
    while (r.pos < r.end) {
        // Each change is a distance to skip, then XOR bytes up to a zero, and the zero takes up a
        // position too. From 0, a skip of 4 and the bytes 0x01 0x00 flip a bit at 4, leave 5 alone
        // and end at 6, where the next skip starts. If the number fails, failed stays set and the
        // inner loop stops at its first byte.
        at += r.number();
        for (;;) {
            const uint8_t x = r.byte();
            if (r.failed) break;
            // Positions past the target are still counted, so that the bytes after them are read
            // in step, but nothing is stored there.
            if (at < target_size) out[at] ^= x;
            ++at;
            if (x == 0) break;
        }
        if (r.failed) {
            error = "UPS patch is damaged: a change runs past its end";
            return false;
        }
    }
    if (!check_target(out, target_crc, "UPS", error)) return false;
    image = std::move(out);
    return true;
}

bool apply_bps(std::span<const uint8_t> p, std::vector<uint8_t>& image, std::string& error) {
    if (p.size() < 4 + 3 + 12) {
        error = "BPS patch is damaged: too short";
        return false;
    }
    uint32_t target_crc = 0;
    if (!check_footer(p, image, "BPS", target_crc, error)) return false;
    Reader r{p, 4, p.size() - 12};
    const uint64_t source_size = r.number();
    const uint64_t target_size = r.number();
    const uint64_t metadata = r.number();
    if (r.failed || target_size > kMaxTarget || metadata > r.end - r.pos) {
        error = "BPS patch is damaged: bad header";
        return false;
    }
    if (source_size != image.size()) {
        error = "BPS patch is for another cartridge: made for an image of " + std::to_string(source_size) +
                " bytes, this one has " + std::to_string(image.size());
        return false;
    }
    // The metadata is passed over unread; its length was held against the bytes left in the header
    // check.
    r.pos += metadata;
    std::vector<uint8_t> out(target_size, 0);
    // The two copy positions are separate from at and from each other, and keep their values from
    // one command to the next.
    uint64_t at = 0, source_rel = 0, target_rel = 0;
    auto damaged = [&](const char* why) {
        error = "BPS patch is damaged: " + std::string(why);
        return false;
    };
    while (r.pos < r.end) {
        const uint64_t data = r.number();
        if (r.failed) return damaged("a command is cut short");
        // The low two bits choose the command and the rest is the length less one: 13 is command 1
        // with 13 >> 2 = 3, so 4 bytes from the patch.
        const uint64_t length = (data >> 2) + 1;
        // at never passes target_size, because of this very test, so the subtraction can't wrap.
        if (length > target_size - at) return damaged("a command writes past the image's end");
        switch (data & 3) {
        case 0:  // the source's bytes at the same place
            if (at + length > image.size()) return damaged("a command reads past the source's end");
            std::copy_n(image.begin() + at, length, out.begin() + at);
            at += length;
            break;
        case 1:  // bytes from the patch
            if (length > r.end - r.pos) return damaged("new bytes are cut short");
            std::copy_n(p.begin() + r.pos, length, out.begin() + at);
            r.pos += length;
            at += length;
            break;
        case 2:
        case 3: {  // a copy from the source or from what was already written
            // Bit 0 is the sign and the rest the distance from where the last copy of this kind
            // ended: 4 moves 2 forward, 5 moves 2 back.
            const uint64_t d = r.number();
            if (r.failed) return damaged("a copy is cut short");
            const bool from_source = (data & 3) == 2;
            uint64_t& rel = from_source ? source_rel : target_rel;
            const uint64_t step = d >> 1;
            if (d & 1) {
                if (step > rel) return damaged("a copy starts before the image");
                rel -= step;
            } else {
                rel += step;
            }
            if (from_source) {
                // rel is compared first, so that the subtraction after it can't wrap.
                if (rel > image.size() || length > image.size() - rel)
                    return damaged("a copy reads past the source's end");
                std::copy_n(image.begin() + rel, length, out.begin() + at);
                rel += length;
                at += length;
            } else {
                // Only the start needs testing: rel and at advance together, so a copy that starts
                // behind at stays behind it. With at 10, rel 9 and length 4, byte 9 is repeated
                // four times.
                if (rel >= at) return damaged("a copy reads what is not written yet");
                // Byte by byte: the copy may overlap what it writes.
                for (uint64_t i = 0; i < length; ++i) out[at++] = out[rel++];
            }
            break;
        }
        }
    }
    if (at != target_size) return damaged("it ends before the image is complete");
    if (!check_target(out, target_crc, "BPS", error)) return false;
    image = std::move(out);
    return true;
}

}  // namespace

// Inverting on the way in undoes the inversion of an earlier result, so crc32(b, crc32(a)) is the
// CRC of a followed by b. No bytes give crc back unchanged.
uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc) {
    crc = ~crc;
    for (uint8_t b : bytes) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

PatchFormat patch_format(std::span<const uint8_t> p) {
    auto starts = [&](const char* magic, size_t n) { return p.size() >= n && std::equal(magic, magic + n, p.begin()); };
    if (starts("PATCH", 5)) return PatchFormat::ips;
    if (starts("UPS1", 4)) return PatchFormat::ups;
    if (starts("BPS1", 4)) return PatchFormat::bps;
    return PatchFormat::unknown;
}

const char* patch_format_name(PatchFormat format) {
    switch (format) {
    case PatchFormat::ips: return "IPS";
    case PatchFormat::ups: return "UPS";
    case PatchFormat::bps: return "BPS";
    case PatchFormat::unknown: break;
    }
    return "unknown";
}

bool is_patch_extension(const std::string& extension) {
    std::string e = extension;
    // tolower is undefined for negative values, which a plain char can hold for bytes above 0x7F.
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e == ".ips" || e == ".ups" || e == ".bps";
}

bool apply_patch(std::span<const uint8_t> patch, std::vector<uint8_t>& image, std::string& error) {
    switch (patch_format(patch)) {
    case PatchFormat::ips: return apply_ips(patch, image, error);
    case PatchFormat::ups: return apply_ups(patch, image, error);
    case PatchFormat::bps: return apply_bps(patch, image, error);
    case PatchFormat::unknown: break;
    }
    error = "not an IPS, UPS or BPS patch (it starts with neither PATCH, UPS1 nor BPS1)";
    return false;
}

std::vector<std::string> patches_beside(const std::string& cartridge_path) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    const fs::path cart(cartridge_path);
    const std::string stem = cart.stem().string();
    fs::path folder = cart.parent_path();
    std::error_code ec;
    // A bare file name has no folder: the current one is searched, and the names found are given
    // back bare too.
    const bool here = folder.empty();
    // A folder that can't be opened gives an empty list, and an error part way ends the search
    // with what was found so far.
    for (fs::directory_iterator it(here ? fs::path(".") : folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.stem().string() != stem || !is_patch_extension(p.extension().string())) continue;
        // Has its own error code: in ec, one file whose type can't be read would end the whole
        // search.
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        found.push_back(here ? p.filename().string() : (folder / p.filename()).string());
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace volarion::host
