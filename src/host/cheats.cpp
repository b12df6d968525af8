/*
 * Turns cheat text into Cheat records and back, and searches memory for addresses worth a cheat. A
 * list entry keeps its code as text: read_cheat_list parses it only to check it, and
 * enabled_cheats parses it again to build the records. Both parsers of several items fill a local
 * vector first, so a failure leaves the caller's untouched. CheatSearch needs start() before
 * narrow(), and keeps three vectors in step, one slot per candidate.
 */
#include "cheats.h"

#include <algorithm>
#include <cstdio>

#include "host/text_lines.h"

namespace volarion::host {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The exact length is what enforces five address digits and two value digits. On a bad digit out
// holds a partial number, so callers must use it only after true.
bool hex(std::string_view text, size_t digits, uint32_t& out) {
    if (text.size() != digits) return false;
    out = 0;
    for (char c : text) {
        const int d = hex_digit(c);
        if (d < 0) return false;
        out = out << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

}  // namespace

// For "4A123=00?C3" eq is 5, rest is "00?C3" and q is 2, giving address 0x4A123, value 0x00 and
// compare 0xC3. The cheat is assigned only once every check has passed.
bool parse_cheat(std::string_view code, Cheat& cheat, std::string& error) {
    // Copied before trimming, so the message quotes the code as it was given.
    const std::string text(code);
    auto bad = [&](const std::string& why) {
        error = "cheat '" + text + "': " + why;
        return false;
    };
    code = trim(code);
    if (code.find(':') != std::string_view::npos)
        return bad("a cheat is AAAAA=VV or AAAAA=VV?CC with a 20-bit address of five hex digits, "
                   "not the debugger's SEG:OFF");
    const size_t eq = code.find('=');
    if (eq == std::string_view::npos) return bad("no '=': a cheat is AAAAA=VV or AAAAA=VV?CC");
    uint32_t address = 0, value = 0, compare = 0;
    if (!hex(code.substr(0, eq), 5, address)) return bad("the address must be five hex digits (00000-FFFFF)");
    std::string_view rest = code.substr(eq + 1);
    const size_t q = rest.find('?');
    // Without a '?' q is npos, and substr then takes the whole rest, so trailing characters fail
    // the two-digit test.
    if (!hex(rest.substr(0, q), 2, value)) return bad("the value must be two hex digits");
    const bool rom = q != std::string_view::npos;
    if (rom && !hex(rest.substr(q + 1), 2, compare)) return bad("the byte after '?' must be two hex digits");
    // The address and the '?' must agree: below 0x20000 a cheat writes RAM and has no compare
    // byte, from there up it must have one.
    if (rom && address < 0x20000)
        return bad("?CC is for ROM addresses (20000-FFFFF); RAM and save RAM take AAAAA=VV");
    if (!rom && address >= 0x20000)
        return bad("the address is in ROM: give the byte the ROM holds there, AAAAA=VV?CC");
    cheat = Cheat{address, static_cast<uint8_t>(value), rom, static_cast<uint8_t>(compare)};
    return true;
}

// The mask keeps the address to five digits, which parse_cheat insists on. The longest text is 11
// characters and its terminator.
std::string format_cheat(const Cheat& cheat) {
    char text[24];
    if (cheat.rom)
        std::snprintf(text, sizeof text, "%05X=%02X?%02X", cheat.address & 0xFFFFF, cheat.value, cheat.compare);
    else
        std::snprintf(text, sizeof text, "%05X=%02X", cheat.address & 0xFFFFF, cheat.value);
    return text;
}

// Appends to cheats, and only when every code parses. An empty piece is an error, so empty text
// and a trailing '+' are both refused.
bool parse_cheats(std::string_view codes, std::vector<Cheat>& cheats, std::string& error) {
    std::vector<Cheat> out;
    for (;;) {
        const size_t plus = codes.find('+');
        Cheat c;
        if (!parse_cheat(codes.substr(0, plus), c, error)) return false;
        out.push_back(c);
        if (plus == std::string_view::npos) break;
        codes.remove_prefix(plus + 1);
    }
    cheats.insert(cheats.end(), out.begin(), out.end());
    return true;
}

std::string write_cheat_list(std::span<const CheatEntry> list) {
    std::string out = "# Volarion cheats: on|off, code, name (tab-separated)\n";
    for (const CheatEntry& e : list) {
        std::string name = e.name;
        // A tab or line break in a name would be read back as a field or line end, so each becomes
        // a space.
        for (char& c : name)
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        out += (e.enabled ? "on\t" : "off\t") + e.code + "\t" + name + "\n";
    }
    return out;
}

bool read_cheat_list(std::string_view text, std::vector<CheatEntry>& list, std::string& error) {
    std::vector<CheatEntry> out;
    int number = 0;
    std::string_view line;
    while (next_line(text, line)) {
        ++number;
        if (line.empty() || line.front() == '#') continue;
        const size_t t1 = line.find('\t');
        // With no first tab t2 is npos too. A line with only one tab is accepted and gets an empty
        // name.
        const size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
        const std::string_view state = line.substr(0, t1);
        if (t1 == std::string_view::npos || (state != "on" && state != "off")) {
            error = "line " + std::to_string(number) + ": expected on or off, a tab, the code, a tab and the name";
            return false;
        }
        CheatEntry e;
        e.enabled = state == "on";
        // For "on\t00500=77\tLives" t1 is 2 and t2 is 11, so 8 characters are taken from position
        // 3.
        e.code = std::string(trim(line.substr(t1 + 1, t2 == std::string_view::npos ? t2 : t2 - t1 - 1)));
        e.name = t2 == std::string_view::npos ? std::string() : std::string(line.substr(t2 + 1));
        std::vector<Cheat> check;
        // The parsed codes are thrown away; this only makes sure that enabled_cheats can parse the
        // entry later.
        if (!parse_cheats(e.code, check, error)) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
        out.push_back(std::move(e));
    }
    list = std::move(out);
    return true;
}

std::vector<Cheat> enabled_cheats(std::span<const CheatEntry> list) {
    std::vector<Cheat> out;
    std::string ignored;
    // A code that does not parse adds nothing, since parse_cheats appends all of its codes or
    // none, and its error is dropped.
    for (const CheatEntry& e : list)
        if (e.enabled) parse_cheats(e.code, out, ignored);
    return out;
}

// An address past the end of its span reads as 0, so a later step may pass smaller memory than
// start() saw.
uint8_t CheatSearch::byte_at(uint32_t address, std::span<const uint8_t> ram, std::span<const uint8_t> save) const {
    if (address < 0x10000) return address < ram.size() ? ram[address] : 0;
    const size_t offset = address - 0x10000;
    return offset < save.size() ? save[offset] : 0;
}

// Each area is cut at 64 KB, which keeps save RAM at 0x10000-0x1FFFF, below the ROM addresses. A
// second call begins the search afresh.
void CheatSearch::start(std::span<const uint8_t> ram, std::span<const uint8_t> save) {
    const size_t ram_bytes = std::min<size_t>(ram.size(), 0x10000);
    const size_t save_bytes = std::min<size_t>(save.size(), 0x10000);
    candidates_.clear();
    candidates_.reserve(ram_bytes + save_bytes);
    for (uint32_t a = 0; a < ram_bytes; ++a) candidates_.push_back(a);
    for (uint32_t a = 0; a < save_bytes; ++a) candidates_.push_back(0x10000 + a);
    previous_.resize(candidates_.size());
    for (size_t i = 0; i < candidates_.size(); ++i) previous_[i] = byte_at(candidates_[i], ram, save);
    // No step has been taken yet, so candidates() shows equal previous and current bytes.
    before_ = previous_;
    started_ = true;
}

void CheatSearch::narrow(Compare compare, std::span<const uint8_t> ram, std::span<const uint8_t> save,
                         uint8_t value) {
    if (!started_) return;
    // Survivors are moved down in place. kept never passes i, so no unread slot is overwritten,
    // and order is preserved. With 5 remembered and 4 now, `decreased` keeps the candidate with
    // before_ 5 and previous_ 4, and the next step compares against 4.
    size_t kept = 0;
    for (size_t i = 0; i < candidates_.size(); ++i) {
        const uint8_t old = previous_[i];
        const uint8_t now = byte_at(candidates_[i], ram, save);
        bool keep = false;
        switch (compare) {
        case Compare::same: keep = now == old; break;
        case Compare::changed: keep = now != old; break;
        case Compare::increased: keep = now > old; break;
        case Compare::decreased: keep = now < old; break;
        case Compare::equals: keep = now == value; break;
        }
        if (!keep) continue;
        candidates_[kept] = candidates_[i];
        before_[kept] = old;
        previous_[kept] = now;
        ++kept;
    }
    candidates_.resize(kept);
    previous_.resize(kept);
    before_.resize(kept);
}

std::vector<CheatSearch::Candidate> CheatSearch::candidates(size_t limit) const {
    std::vector<Candidate> out;
    // Slots are in ascending address order because start() fills them so and narrow() keeps their
    // order.
    for (size_t i = 0; i < candidates_.size() && out.size() < limit; ++i)
        out.push_back(Candidate{candidates_[i], before_[i], previous_[i]});
    return out;
}

}  // namespace volarion::host
