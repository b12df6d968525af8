/*
 * Converts the owner area between EEPROM bytes and an Owner, and keeps the whole EEPROM in a file.
 * Loading expects the caller to have put the defaults in the buffer already, because it overwrites
 * them only with a file of exactly the right size and otherwise writes them out as the new file.
 */
#include "host/console_eeprom.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "volarion/files.h"

namespace volarion::host {

namespace {

// One decimal digit a nibble: 0x84 gives 8 * 10 + 4 = 84, and to_bcd turns 84 back into 0x84.
int from_bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }
uint8_t to_bcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

// Codes outside the digits and letters, the symbols among them, read as a space.
char from_code(uint8_t c) {
    if (c >= 0x01 && c <= 0x0A) return static_cast<char>('0' + (c - 0x01));
    if (c >= 0x0B && c <= 0x24) return static_cast<char>('A' + (c - 0x0B));
    return ' ';
}
uint8_t to_code(char ch) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (ch >= '0' && ch <= '9') return static_cast<uint8_t>(0x01 + (ch - '0'));
    if (ch >= 'A' && ch <= 'Z') return static_cast<uint8_t>(0x0B + (ch - 'A'));
    return 0x00;
}

}  // namespace

Owner read_owner(std::span<const uint8_t> e) {
    Owner o;
    // The blood type is the last byte of the area, so this one test covers every access below.
    if (e.size() <= kOwnerBloodType) return o;
    // All 16 codes are read, then the padding is dropped from the end; spaces inside the name
    // stay.
    for (size_t i = 0; i < kOwnerNameLength; ++i) o.name += from_code(e[kOwnerName + i]);
    while (!o.name.empty() && o.name.back() == ' ') o.name.pop_back();
    // Bytes 0x19 and 0x84 give 19 * 100 + 84 = 1984.
    o.birth_year = from_bcd(e[kOwnerBirthYear]) * 100 + from_bcd(e[kOwnerBirthYear + 1]);
    o.birth_month = from_bcd(e[kOwnerBirthMonth]);
    o.birth_day = from_bcd(e[kOwnerBirthDay]);
    o.sex = e[kOwnerSex] <= 2 ? e[kOwnerSex] : 0;
    o.blood_type = e[kOwnerBloodType] <= 4 ? e[kOwnerBloodType] : 0;
    return o;
}

void write_owner(std::span<uint8_t> e, const Owner& o) {
    if (e.size() <= kOwnerBloodType) return;
    // A longer name is cut at 16 characters. A shorter one is padded with 0x00, so nothing of an
    // older name remains.
    for (size_t i = 0; i < kOwnerNameLength; ++i) e[kOwnerName + i] = i < o.name.size() ? to_code(o.name[i]) : 0x00;
    const int year = o.birth_year >= 1 && o.birth_year <= 9999 ? o.birth_year : 0;
    e[kOwnerBirthYear] = to_bcd(year / 100);
    e[kOwnerBirthYear + 1] = to_bcd(year % 100);
    e[kOwnerBirthMonth] = o.birth_month >= 1 && o.birth_month <= 12 ? to_bcd(o.birth_month) : 0;
    e[kOwnerBirthDay] = o.birth_day >= 1 && o.birth_day <= 31 ? to_bcd(o.birth_day) : 0;
    e[kOwnerSex] = static_cast<uint8_t>(o.sex >= 1 && o.sex <= 2 ? o.sex : 0);
    e[kOwnerBloodType] = static_cast<uint8_t>(o.blood_type >= 1 && o.blood_type <= 4 ? o.blood_type : 0);
}

std::string console_eeprom_file(const std::string& folder, Model model) {
    return (std::filesystem::path(folder) / (model == Model::mono ? "console-mono.eeprom" : "console-color.eeprom"))
        .string();
}

bool save_console_eeprom(const std::string& path, std::span<const uint8_t> eeprom, std::string& error) {
    return replace_file(path, std::string(eeprom.begin(), eeprom.end()), error);
}

std::string load_console_eeprom(const std::string& path, std::span<uint8_t> eeprom) {
    std::vector<uint8_t> bytes;
    std::string why;
    bool missing = false;
    // Opened only to tell a missing file from an unreadable one; the bytes are read by the second
    // call.
    if (std::FILE* f = open_regular_file(path, why, missing)) {
        std::fclose(f);
        if (read_regular_file(path, bytes, why) && bytes.size() == eeprom.size()) {
            std::memcpy(eeprom.data(), bytes.data(), bytes.size());
            return {};
        }
        // An empty reason here means the size was wrong, as a failed read has given its own.
        if (why.empty()) why = "has " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(eeprom.size());
    } else if (missing) {
        std::string error;
        if (!save_console_eeprom(path, eeprom, error)) return "console EEPROM: " + error;
        return {};
    }
    // Unreadable or of another size: keep it aside, start from the defaults.
    const std::string kept = path + ".bak";
    std::error_code ec;
    // The rename must come before the save, which would otherwise replace the old file. If it
    // fails nothing is saved, so the old bytes stay in place. The error_code form reports failure
    // without throwing.
    std::filesystem::rename(path, kept, ec);
    std::string message = path + ": " + why + "; ";
    if (ec) return message + "could not be kept as " + kept + " (" + ec.message() + "): the defaults are used and the file is left alone";
    std::string error;
    if (!save_console_eeprom(path, eeprom, error)) return message + "kept as " + kept + "; " + error;
    return message + "kept as " + kept + " and a new one made with the defaults";
}

}  // namespace volarion::host
