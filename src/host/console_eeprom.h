// The console's own EEPROM as the front ends keep it: one file per console
// model, and the owner area the console's settings menu fills in.
//
// The owner area as public hardware documentation describes it (documented,
// not measured by any test program here): 0x60-0x6F the name, 16
// characters in the console's codes (0x00 space, 0x01-0x0A the digits 0-9,
// 0x0B-0x24 the letters A-Z, then a few symbols); 0x70-0x71 the birth year
// in BCD (0x70 the century, 0x71 the year in it); 0x72 the month and 0x73
// the day in BCD; 0x74 sex (1 male, 2 female); 0x75 blood type (1 A, 2 B,
// 3 O, 4 AB); 0 means not set. A new owner has every byte 0: no name, no
// birthday and nothing else set (chosen, unverified).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "volarion/machine.h"

namespace volarion::host {

inline constexpr size_t kOwnerName = 0x60;
inline constexpr size_t kOwnerNameLength = 16;
inline constexpr size_t kOwnerBirthYear = 0x70;
inline constexpr size_t kOwnerBirthMonth = 0x72;
inline constexpr size_t kOwnerBirthDay = 0x73;
inline constexpr size_t kOwnerSex = 0x74;
inline constexpr size_t kOwnerBloodType = 0x75;

struct Owner {
    std::string name;      // A-Z, 0-9 and spaces (the console's own characters), up to 16
    int birth_year = 0;    // 0: not set
    int birth_month = 0;   // 1-12, 0: not set
    int birth_day = 0;     // 1-31, 0: not set
    int sex = 0;           // 1 male, 2 female, 0 not set
    int blood_type = 0;    // 1 A, 2 B, 3 O, 4 AB, 0 not set
};

// The owner area of an EEPROM image (at least 0x76 bytes).
Owner read_owner(std::span<const uint8_t> eeprom);
// Writes the owner area; characters the console has not become spaces, a
// value out of its range becomes 0 (not set).
void write_owner(std::span<uint8_t> eeprom, const Owner& owner);

// The file of each model's console EEPROM in a folder.
std::string console_eeprom_file(const std::string& folder, Model model);

// Fills `eeprom` from the file at path. A missing file is created from the
// bytes as they are (the defaults). A file that cannot be read or has
// another size is kept as PATH.bak and a new one is made from the
// defaults. Returns what to tell the user (empty when nothing happened
// worth saying); never fails the start.
std::string load_console_eeprom(const std::string& path, std::span<uint8_t> eeprom);
// Writes the whole EEPROM to its file (a temporary file renamed over it);
// false with the reason in error.
bool save_console_eeprom(const std::string& path, std::span<const uint8_t> eeprom, std::string& error);

}  // namespace volarion::host
