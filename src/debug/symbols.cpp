// Addresses and symbol tables: plain text, NASM map files and ELF symbol
// tables (those through libelf, in symbols_elf.cpp).

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <system_error>

#include "volarion/debug.h"

namespace volarion::debug {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values other than EOF, and a plain char may be negative
    // for bytes from 0x80 up, hence the detour through unsigned char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A hex number of at most max_digits digits (after an optional 0x).
bool parse_hex(std::string_view s, uint32_t max_value, uint32_t& out) {
    // from_chars does not accept a 0x prefix in base 16, so it is removed here. A bare "0x" keeps
    // its prefix and fails below, where parsing stops at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    // Eight hex digits just fill 32 bits, so v cannot overflow. Leading zeros count too: nine
    // digits are refused whatever their value.
    if (s.empty() || s.size() > 8) return false;
    uint32_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    // The whole text must have been used, so "12G4" fails at the G and is not read as 12. The
    // caller's out is left alone on failure.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > max_value) return false;
    out = v;
    return true;
}

// The result is a view into the caller's text, not a copy, and is valid only as long as that text
// is.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

// Reads three forms, all in hex: rom:BANK:OFFSET, SEG:OFF and a plain linear address. The rom form
// is tried first because it contains a colon as well and would otherwise be taken for a segment.
// On failure error is set and out keeps its old value; on success error is not touched.
bool parse_address(std::string_view text, Address& out, std::string& error) {
    const std::string_view t = trim(text);
    // The lower-case copy lets "ROM:" match; messages still quote the text as typed. The views
    // taken below point into this string.
    const std::string l = lower(t);
    auto bad = [&](const std::string& why) {
        error = "bad address '" + std::string(t) + "': " + why;
        return false;
    };
    if (t.empty()) return bad("empty");
    if (l.rfind("rom:", 0) == 0) {
        const std::string_view rest = std::string_view(l).substr(4);
        const size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return bad("expected rom:BANK:OFFSET (hex)");
        uint32_t bank = 0, off = 0;
        if (!parse_hex(rest.substr(0, colon), 0x3FF, bank)) return bad("the bank is not a hex number of 0-3FF");
        if (!parse_hex(rest.substr(colon + 1), 0xFFFF, off)) return bad("the offset is not a hex number of 0-FFFF");
        out = Address{};
        out.kind = Address::Kind::rom;
        // Banks are 64 KB, so rom:3:1234 becomes 0x31234.
        out.rom_offset = bank * 0x10000 + off;
        return true;
    }
    const size_t colon = l.find(':');
    if (colon != std::string::npos) {
        uint32_t seg = 0, off = 0;
        if (!parse_hex(std::string_view(l).substr(0, colon), 0xFFFF, seg))
            return bad("the segment is not a hex number of 0-FFFF");
        if (!parse_hex(std::string_view(l).substr(colon + 1), 0xFFFF, off))
            return bad("the offset is not a hex number of 0-FFFF");
        // Starting from a fresh Address clears fields left over from an earlier parse into the
        // same object.
        out = Address{};
        out.kind = Address::Kind::segmented;
        out.segment = static_cast<uint16_t>(seg);
        out.offset = static_cast<uint16_t>(off);
        // The sum wraps at 20 bits: FFFF:0010 gives 0x100000, which becomes 0.
        out.linear = (seg * 16 + off) & 0xFFFFF;
        return true;
    }
    uint32_t v = 0;
    if (!parse_hex(l, 0xFFFFF, v)) return bad("expected a hex linear address of 0-FFFFF, SEG:OFF or rom:BANK:OFFSET");
    out = Address{};
    out.linear = v;
    return true;
}

std::string format_segmented(uint16_t segment, uint16_t offset) {
    char b[16];
    std::snprintf(b, sizeof b, "%04X:%04X", segment, offset);
    return b;
}

// Writes the forms that parse_address reads, so the text can be entered again, as long as a ROM
// address has a bank of at most 3FF.
std::string to_string(const Address& a) {
    char b[32];
    switch (a.kind) {
        case Address::Kind::segmented:
            return format_segmented(a.segment, a.offset);
        case Address::Kind::rom:
            std::snprintf(b, sizeof b, "rom:%X:%04X", a.rom_offset >> 16, a.rom_offset & 0xFFFF);
            return b;
        default:
            std::snprintf(b, sizeof b, "%05X", a.linear);
            return b;
    }
}

// Rebuilds the whole index for one symbol. The loaders append all of theirs first and index once,
// which is the way to go for many symbols.
void Symbols::add(const Symbol& s) {
    symbols_.push_back(s);
    index();
}

// The maps hold positions in symbols_, so this must run after each change to it. Segmented symbols
// are filed by their linear address, next to the plain ones. Entries with equal keys stay in
// insertion order, which containing() relies on to prefer the first loaded.
void Symbols::index() {
    by_linear_.clear();
    by_rom_.clear();
    for (size_t i = 0; i < symbols_.size(); ++i) {
        const Address& a = symbols_[i].address;
        if (a.kind == Address::Kind::rom)
            by_rom_.emplace(a.rom_offset, i);
        else
            by_linear_.emplace(a.linear, i);
    }
}

// Matches the exact name, including case; of several symbols with one name the first loaded is
// returned.
const Symbol* Symbols::find(std::string_view name) const {
    for (const Symbol& s : symbols_)
        if (s.name == name) return &s;
    return nullptr;
}

// Looks for the nearest symbol at or below the address, both by linear address and by ROM offset.
// A negative rom_offset means that there is no ROM position, and only the linear map is searched.
const Symbol* Symbols::containing(uint32_t linear, int64_t rom_offset, uint32_t* distance) const {
    auto nearest = [&](const std::multimap<uint32_t, size_t>& m, uint32_t at, uint32_t& d) -> const Symbol* {
        // upper_bound finds the first symbol beyond the address, so the one before it is the
        // nearest at or below. With symbols at 0x100 and 0x180, address 0x17F gives 0x100 and a
        // distance of 0x7F. If the result is begin(), no symbol lies low enough.
        auto it = m.upper_bound(at);
        if (it == m.begin()) return nullptr;
        --it;
        // Within the same 64 KB: a bank or a segment's reach.
        if ((it->first >> 16) != (at >> 16)) return nullptr;
        d = at - it->first;
        // Of several symbols at one address the first loaded names it.
        return &symbols_[m.equal_range(it->first).first->second];
    };
    uint32_t rom_d = 0, lin_d = 0;
    const Symbol* r = rom_offset >= 0 ? nearest(by_rom_, static_cast<uint32_t>(rom_offset), rom_d) : nullptr;
    const Symbol* l = nearest(by_linear_, linear, lin_d);
    // The closer of the two names the address.
    if (r && (!l || rom_d <= lin_d)) {
        // Equal distances end up here too, so a ROM symbol wins a tie.
        if (distance) *distance = rom_d;
        return r;
    }
    // Without a symbol the caller's distance keeps its old value.
    if (l && distance) *distance = lin_d;
    return l;
}

// Gives "main" at the symbol itself, "main+0x1c" 28 bytes further on, and an empty string when no
// symbol is near.
std::string Symbols::describe(uint32_t linear, int64_t rom_offset) const {
    uint32_t d = 0;
    const Symbol* s = containing(linear, rom_offset, &d);
    if (!s) return "";
    if (d == 0) return s->name;
    char b[16];
    std::snprintf(b, sizeof b, "+0x%x", d);
    return s->name + b;
}

bool Symbols::load_text(std::string_view text, std::string& error) {
    // Symbols are collected here and joined to symbols_ only after the last line has parsed, so a
    // bad line leaves the table as it was.
    std::vector<Symbol> loaded;
    int line_no = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++line_no;
        // The comment is cut before anything else is looked at, so a name cannot contain # or ;.
        const size_t comment = line.find_first_of("#;");
        if (comment != std::string_view::npos) line = line.substr(0, comment);
        // Also removes the carriage return of files with CRLF line ends.
        line = trim(line);
        if (line.empty()) {
            if (end == text.size()) break;
            continue;
        }
        const size_t space = line.find_first_of(" \t");
        if (space == std::string_view::npos) {
            error = "line " + std::to_string(line_no) + ": expected ADDRESS NAME";
            return false;
        }
        Symbol s;
        std::string why;
        if (!parse_address(line.substr(0, space), s.address, why)) {
            error = "line " + std::to_string(line_no) + ": " + why;
            return false;
        }
        s.name = std::string(trim(line.substr(space)));
        if (s.name.find_first_of(" \t") != std::string::npos) {
            error = "line " + std::to_string(line_no) + ": a name has no spaces";
            return false;
        }
        loaded.push_back(std::move(s));
        if (end == text.size()) break;
    }
    symbols_.insert(symbols_.end(), loaded.begin(), loaded.end());
    index();
    return true;
}

// A NASM map file with [map all]: the "-- Symbols" part lists, per section,
// lines of "REAL VIRTUAL NAME" (hex). The real address is the offset in the
// assembled output.
bool Symbols::load_nasm_map(std::string_view text, uint32_t map_base, std::string& error) {
    std::istringstream in{std::string(text)};
    std::string line;
    bool in_symbols = false, saw_header = false;
    std::vector<Symbol> loaded;
    while (std::getline(in, line)) {
        // Must be tested before the general "-- " below, which this heading matches as well and
        // which ends the symbol part.
        if (line.rfind("-- Symbols", 0) == 0) {
            in_symbols = true;
            continue;
        }
        if (line.rfind("-- ", 0) == 0) {
            in_symbols = false;
            continue;
        }
        if (!in_symbols) continue;
        std::istringstream fields(line);
        std::string real, virt, name;
        // Lines with fewer than three fields, such as blank ones, are passed over. The virtual
        // address is read only to get to the name.
        if (!(fields >> real >> virt >> name)) continue;
        // The column header shows that the file has a symbol list. The check after the loop
        // depends on it and not on the number of symbols, so a list without entries still loads.
        if (real == "Real") {
            saw_header = true;
            continue;
        }
        uint32_t offset = 0;
        if (!parse_hex(real, 0xFFFFFFF, offset)) continue;
        Symbol s;
        s.name = name;
        s.address.kind = Address::Kind::rom;
        // With map_base 0x30000, a real address of 1F0 becomes ROM offset 0x301F0, that is
        // rom:3:01F0.
        s.address.rom_offset = map_base + offset;
        loaded.push_back(std::move(s));
    }
    if (!saw_header) {
        error = "not a NASM map file with symbols (assemble with [map all])";
        return false;
    }
    symbols_.insert(symbols_.end(), loaded.begin(), loaded.end());
    index();
    return true;
}

// Chooses the loader by the file's content, not its extension; what is neither ELF nor a NASM map
// is read as plain text. map_base matters only for NASM maps.
bool Symbols::load(const std::string& path, uint32_t map_base, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = path + ": " + (std::filesystem::exists(path, ec) ? "not a regular file" : "no such file");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open leaves failbit set, so it is reported here and not taken for an empty file.
    if (!in.good() && !in.eof()) {
        error = path + ": cannot be read";
        return false;
    }
    std::string why;
    bool ok = false;
    if (bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F') {
        ok = load_elf(path, why);
    } else {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (text.find("- NASM Map file") != std::string_view::npos)
            ok = load_nasm_map(text, map_base, why);
        else
            ok = load_text(text, why);
    }
    // The loaders leave the path out of their messages; it is added here, once for all three.
    if (!ok) error = path + ": " + why;
    return ok;
}

}  // namespace volarion::debug
