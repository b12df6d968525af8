// volarion-mkcart: turns a flat binary assembled at offset 0 of segment
// 0xF000 into a cartridge image. The binary's last 64 KB (or all of it, when
// shorter) becomes the cartridge's last bank; the tool adds the reset jump
// at 0xFFF0 (JMP FAR F000:0000), the 10-byte footer and its checksum, and
// pads the front of the image with 0xFF up to the declared ROM size, or to
// --banks banks, each padding bank then filled with its own bank number.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Sizes are counted in banks of this many bytes, both for the ROM size codes and for --banks.
constexpr size_t kBank = 0x10000;

int usage() {
    std::fprintf(stderr,
                 "usage: volarion-mkcart [--rom-size CODE] [--save CODE] [--vertical] [--color]\n"
                 "                       [--developer N] [--cart-id N] [--banks N] INPUT.bin OUTPUT.ws\n"
                 "  --rom-size CODE  footer ROM size code: 0 (128 KB), 1 (256 KB), 2 (512 KB), 3 (1 MB),\n"
                 "                   4 (2 MB), 5 (3 MB), 6 (4 MB), 7 (6 MB), 8 (8 MB), 9 (16 MB)\n"
                 "  --banks N        make the image N banks of 64 KB, whatever the size code says\n"
                 "  --save CODE      footer save type: 0 none, 1 (8 KB SRAM), 2 (32 KB SRAM),\n"
                 "                   0x10 (128-byte EEPROM), 0x20 (2 KB EEPROM)\n"
                 "  --vertical       the game is held upright\n"
                 "  --color          the game needs a WonderSwan Color\n");
    return 1;
}

// Base 0 lets strtoul take decimal, 0x hex or leading-0 octal: 0x10 gives 16 and 010 gives 8. Text
// without digits, or with anything after them, fails; out is written only on success.
bool parse_number(const char* text, unsigned max, unsigned& out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || v > max) return false;
    out = static_cast<unsigned>(v);
    return true;
}

// Gives the number of 64 KB banks for a footer size code: code 3 is 16 banks, or 1 MB. An unknown
// code gives 0, which main reports as an error.
size_t rom_blocks(unsigned code) {
    switch (code) {
        case 0x00: return 2;
        case 0x01: return 4;
        case 0x02: return 8;
        case 0x03: return 16;
        case 0x04: return 32;
        case 0x05: return 48;
        case 0x06: return 64;
        case 0x07: return 96;
        case 0x08: return 128;
        case 0x09: return 256;
        default: return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    unsigned rom_code = 0x02, save_code = 0, developer = 0, cart_id = 0, banks = 0;
    bool vertical = false, color = false;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the option's number by advancing the loop's own i, so the loop does not read it
        // again as a file. A missing or bad number ends the program here.
        auto value = [&](unsigned max, unsigned& out) {
            if (i + 1 >= argc || !parse_number(argv[++i], max, out)) {
                std::fprintf(stderr, "volarion-mkcart: %s needs a number up to %u\n", arg.c_str(), max);
                std::exit(1);
            }
        };
        if (arg == "--rom-size") value(0xFF, rom_code);
        else if (arg == "--save") value(0xFF, save_code);
        else if (arg == "--developer") value(0xFF, developer);
        else if (arg == "--cart-id") value(0xFF, cart_id);
        else if (arg == "--banks") value(256, banks);
        else if (arg == "--vertical") vertical = true;
        else if (arg == "--color") color = true;
        else if (arg.size() > 1 && arg[0] == '-') return usage();
        else files.push_back(argv[i]);
    }
    if (files.size() != 2) return usage();
    // --banks changes only the length of the image, and 0 counts as not given. The size code still
    // goes into the footer, so it must be a known one either way.
    const size_t blocks = banks != 0 ? banks : rom_blocks(rom_code);
    if (rom_blocks(rom_code) == 0) {
        std::fprintf(stderr, "volarion-mkcart: unknown ROM size code 0x%02X\n", rom_code);
        return 1;
    }

    std::ifstream in(files[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "volarion-mkcart: %s: cannot open\n", files[0]);
        return 1;
    }
    std::vector<uint8_t> code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A short binary is padded at its end, so its first byte stays at offset 0, where the reset
    // jump lands.
    if (code.size() < kBank) code.resize(kBank, 0xFF);
    // The upper bound also keeps the front padding's unsigned subtraction from wrapping. With size
    // code 0 the ROM has 2 banks: 131072 bytes pass, 196608 are too many and 100000 are not whole
    // banks.
    if (code.size() % kBank != 0 || code.size() > blocks * kBank) {
        std::fprintf(stderr, "volarion-mkcart: %s: %zu bytes is neither at most 64 KB nor whole banks within the ROM\n",
                     files[0], code.size());
        return 1;
    }
    uint8_t* top = code.data() + code.size() - 16;
    // The jump and footer replace these 16 bytes, so the binary must have left them at 0xFF.
    for (int i = 0; i < 16; ++i) {
        if (top[i] != 0xFF) {
            std::fprintf(stderr, "volarion-mkcart: %s: code reaches offset 0xFFF0 of the last bank\n", files[0]);
            return 1;
        }
    }
    // The jump holds its offset before its segment, each low byte first. The last two bytes stay 0
    // until the checksum is known.
    const uint8_t header[16] = {0xEA, 0x00, 0x00, 0x00, 0xF0,  // JMP FAR F000:0000
                                0x00,
                                static_cast<uint8_t>(developer), static_cast<uint8_t>(color ? 1 : 0),
                                static_cast<uint8_t>(cart_id), 0x00,
                                static_cast<uint8_t>(rom_code), static_cast<uint8_t>(save_code),
                                static_cast<uint8_t>((vertical ? 1 : 0) | 0x04), 0x00, 0x00, 0x00};
    std::memcpy(top, header, sizeof header);

    std::vector<uint8_t> image(blocks * kBank - code.size(), 0xFF);
    // With --banks 4 and a one-bank binary, banks 0 to 2 hold the bytes 0, 1 and 2, and the code
    // is bank 3.
    if (banks != 0)
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i / kBank);
    image.insert(image.end(), code.begin(), code.end());
    uint16_t sum = 0;
    // The sum wraps at 16 bits and covers padding, code and footer, but not its own two bytes. It
    // is stored low byte first: 0x1234 becomes 0x34, 0x12.
    for (size_t i = 0; i + 2 < image.size(); ++i) sum = static_cast<uint16_t>(sum + image[i]);
    image[image.size() - 2] = static_cast<uint8_t>(sum);
    image[image.size() - 1] = static_cast<uint8_t>(sum >> 8);

    // The output is opened only after every check on the input, so a refused input leaves an
    // existing file as it was.
    std::ofstream out(files[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) {
        std::fprintf(stderr, "volarion-mkcart: %s: cannot write\n", files[1]);
        return 1;
    }
    return 0;
}
