// The debugger windows' pictures of display memory, made from a copy of RAM
// and ports: tile rows in each format, palettes in colour and mono mode,
// a map with mirrored, transparent and banked tiles, and why each sprite
// is drawn or not. Also the fades a debugger stop puts on the sound.
#include <gtest/gtest.h>

#include <vector>

#include "host/debug_pictures.h"
#include "host/sound_fade.h"
#include "volarion/debug.h"

namespace volarion::host {
namespace {

struct Display {
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000, 0);
    std::vector<uint8_t> ports = std::vector<uint8_t>(256, 0);
    Model model = Model::color;
    DisplayMemory memory() const { return {model, ram, ports}; }
    void word(uint32_t at, uint16_t v) {
        ram[at] = static_cast<uint8_t>(v);
        ram[at + 1] = static_cast<uint8_t>(v >> 8);
    }
};

TEST(DebugPictures, TilePixelsInEachFormat) {
    // One row of tile 3 of bank 1, row 2, written in each format's layout;
    // the pixels it must give from left to right.
    struct Case {
        TileFormat format;
        uint32_t row_address;
        std::vector<uint8_t> bytes;
        const char* pixels;
    } cases[] = {
        // Planes: bit 7 is the leftmost pixel; plane 0 the low bit.
        {TileFormat::planar2, 0x4000 + 3 * 16 + 2 * 2, {0xF0, 0x3C}, "11332200"},
        {TileFormat::planar4, 0x8000 + 3 * 32 + 2 * 4, {0x80, 0x40, 0x20, 0x11}, "12480008"},
        // Packed: the first pixel in the high bits.
        {TileFormat::packed2, 0x4000 + 3 * 16 + 2 * 2, {0x1B, 0xE4}, "01233210"},
        {TileFormat::packed4, 0x8000 + 3 * 32 + 2 * 4, {0x12, 0x34, 0xAB, 0xF0}, "1234:;?0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(to_string(c.format));
        Display d;
        for (size_t i = 0; i < c.bytes.size(); ++i) d.ram[c.row_address + i] = c.bytes[i];
        EXPECT_EQ(tile_address(c.format, 1, 3) + (c.format == TileFormat::planar2 || c.format == TileFormat::packed2 ? 4 : 8),
                  c.row_address);
        std::string seen;
        for (int x = 0; x < 8; ++x) seen += static_cast<char>('0' + tile_pixel(d.memory(), c.format, 1, 3, x, 2));
        EXPECT_EQ(seen, c.pixels);
        // The other rows of the tile are empty.
        EXPECT_EQ(tile_pixel(d.memory(), c.format, 1, 3, 0, 1), 0);
    }
}

TEST(DebugPictures, PalettesInColourAndMonoMode) {
    Display d;
    d.ports[0x60] = 0xC0;  // colour mode, 4-bit planar
    d.word(0xFE00 + 5 * 32 + 7 * 2, 0x08C3);
    EXPECT_TRUE(colour_mode(d.memory()));
    EXPECT_EQ(display_format(d.memory()), TileFormat::planar4);
    EXPECT_EQ(palette_colours(d.memory(), 5)[7], 0xFF88CC33u);
    d.ports[0x01] = 0x57;  // background: palette 5, colour 7
    EXPECT_EQ(background_colour(d.memory()), 0xFF88CC33u);

    // Mono mode: palette 3's colours 0-3 are pool shades 1, 6, 0, 7; the
    // pool holds shade values 0 (white) to 15 (black).
    for (Model model : {Model::mono, Model::color}) {
        Display m;
        m.model = model;
        m.ports[0x60] = 0x00;
        m.ports[0x1C] = 0x30;  // pool 0: 0, pool 1: 3
        m.ports[0x1F] = 0xF5;  // pool 6: 5, pool 7: 15
        m.ports[0x20 + 3 * 2] = 0x61;
        m.ports[0x21 + 3 * 2] = 0x70;
        const auto c = palette_colours(m.memory(), 3);
        const uint32_t expect[4] = {0xFFCCCCCC, 0xFFAAAAAA, 0xFFFFFFFF, 0xFF000000};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i], expect[i]) << "colour " << i;
        EXPECT_EQ(c[4], 0xFF000000u);
        m.ports[0x01] = 0x07;
        EXPECT_EQ(background_colour(m.memory()), 0xFF000000u);
        EXPECT_EQ(display_format(m.memory()), TileFormat::planar2);
    }
}

TEST(DebugPictures, MapsDrawEachEntryAsTheDisplayDoes) {
    Display d;
    d.ports[0x60] = 0xE0;  // colour, 4-bit packed
    d.ports[0x07] = 0x31;  // screen 1 at 0x0800, screen 2 at 0x1800
    d.ports[0x01] = 0x01;  // background: palette 0 colour 1
    d.word(0xFE02, 0x0F00);                // palette 0 colour 1: red
    d.word(0xFE20 + 2 * 2, 0x00F0);        // palette 1 colour 2: green
    // Tile 5 of bank 1: its top-left pixel colour 2, the rest transparent.
    d.ram[0x8000 + 5 * 32] = 0x20;
    // Screen 2, map (1, 2): tile 5, palette 1, bank 1, mirrored both ways.
    d.word(0x1800 + (2 * 32 + 1) * 2, 5 | 1 << 9 | 1 << 13 | 1 << 14 | 1 << 15);
    std::vector<uint32_t> out(size_t(kMapSize) * kMapSize);
    d.ports[0x12] = 16;  // screen 2 scroll x, y
    d.ports[0x13] = 250;
    draw_map(d.memory(), 1, false, out);
    EXPECT_EQ(map_address(d.memory(), 1), 0x1800u);
    EXPECT_EQ(out[size_t(2 * 8 + 7) * kMapSize + 1 * 8 + 7], 0xFF00FF00u);  // the pixel, mirrored to the far corner
    EXPECT_EQ(out[size_t(2 * 8) * kMapSize + 1 * 8], 0xFFFF0000u);          // transparent: the background
    // In a 2-bit mode bit 13 chooses no bank, and colour 0 shows in
    // palettes without bit 2.
    d.ports[0x60] = 0x80;
    d.word(0xFE20, 0x000F);  // palette 1 colour 0: blue
    draw_map(d.memory(), 1, true, out);
    EXPECT_EQ(out[size_t(2 * 8) * kMapSize + 1 * 8], 0xFF0000FFu);
    // The frame of what the scroll shows: from (16, 250), wrapping round.
    EXPECT_EQ(out[size_t(250) * kMapSize + 16], kOutlineColour);
    EXPECT_EQ(out[size_t((250 + 143) & 255) * kMapSize + 16 + 223], kOutlineColour);
    EXPECT_NE(out[size_t(251) * kMapSize + 17], kOutlineColour);
}

TEST(DebugPictures, EachSpriteSaysWhetherItIsDrawnAndWhyNot) {
    Display d;
    d.ports[0x04] = 0x10;  // the table at 0x2000
    d.ports[0x05] = 1;
    d.ports[0x06] = 40;    // entries 1-40 shown
    d.ports[0x00] = 0x0C;  // sprites on, the sprite window on
    d.ports[0x0C] = 100;   // window columns 100-150, lines 10-60
    d.ports[0x0D] = 10;
    d.ports[0x0E] = 150;
    d.ports[0x0F] = 60;
    auto sprite = [&](int i, uint16_t attributes, uint8_t y, uint8_t x) {
        d.word(0x2000 + i * 4, attributes);
        d.ram[0x2000 + i * 4 + 2] = y;
        d.ram[0x2000 + i * 4 + 3] = x;
    };
    sprite(0, 0, 20, 110);                       // not shown: before the first
    sprite(1, 7 | 3 << 9 | 0xE000, 20, 110);     // inside the window, drawn inside
    sprite(2, 0x1000, 20, 110);                  // inside, but drawn only outside
    sprite(3, 0, 100, 20);                       // outside, drawn only inside
    sprite(4, 0x1000, 58, 148);                  // across the window's corner, drawn outside: drawn
    sprite(5, 0, 150, 20);                       // below the picture
    sprite(6, 0x1000, 255, 20);                  // y -1: on lines 0-6, outside the window
    sprite(7, 0, 10, 224);                       // right of the picture
    // Entries 8-40 all on lines 70-77: the first 32 chosen there are
    // 8-39; 40 is left out.
    for (int i = 8; i <= 40; ++i) sprite(i, 0x1000, 70, 10);
    const auto table = sprite_table(d.memory());
    ASSERT_EQ(table.size(), 128u);
    struct Case {
        int index;
        bool drawn;
        const char* why;
    } cases[] = {
        {0, false, "not among the entries ports 0x05 and 0x06 show"},
        {1, true, ""},
        {2, false, "inside the sprite window, drawn only outside it"},
        {3, false, "outside the sprite window, drawn only inside it"},
        {4, true, ""},
        {5, false, "below the picture"},
        {6, true, ""},
        {7, false, "right of the picture"},
        {39, true, ""},
        {40, false, "32 sprites come first on each of its lines"},
        {41, false, "not among the entries ports 0x05 and 0x06 show"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(table[c.index].drawn, c.drawn);
        EXPECT_EQ(table[c.index].why, c.why);
    }
    const SpriteEntry& s = table[1];
    EXPECT_EQ(s.tile, 7);
    EXPECT_EQ(s.palette, 11);
    EXPECT_TRUE(s.mirror_x && s.mirror_y && s.over_screen2);
    EXPECT_FALSE(s.outside_window);
    EXPECT_EQ(table[6].y, -1);
    // With sprites off, none is drawn.
    d.ports[0x00] = 0x00;
    EXPECT_EQ(sprite_table(d.memory())[1].why, "sprites are off (port 0x00 bit 2)");
}

TEST(DebugPictures, TileSheetsLayTheBankOutThirtyTwoARow) {
    Display d;
    d.model = Model::mono;
    d.ports[0x1C] = 0xF0;  // pool 1: black
    d.ports[0x20 + 2 * 2] = 0x10;  // palette 2 colour 1: pool 1
    // Tile 33 (row 1, column 1): its pixel (3, 4) colour 1.
    d.ram[0x2000 + 33 * 16 + 4 * 2] = 0x10;
    std::vector<uint32_t> out(size_t(kTileSheetWidth) * kTileSheetHeight);
    draw_tile_sheet(d.memory(), TileFormat::planar2, 0, 2, out);
    EXPECT_EQ(out[size_t(8 + 4) * kTileSheetWidth + 8 + 3], 0xFF000000u);
    EXPECT_EQ(out[size_t(8 + 4) * kTileSheetWidth + 8 + 2], 0xFFFFFFFFu);
}

TEST(SoundFade, AStopFallsToSilenceAndTheRestartRisesFromIt) {
    const std::vector<int16_t> tail = fade_out(12000, -8000, 4);
    EXPECT_EQ(tail, (std::vector<int16_t>{9000, -6000, 6000, -4000, 3000, -2000, 0, 0}));
    std::vector<int16_t> start(12, 4000);
    fade_in(start, 4);
    EXPECT_EQ(start, (std::vector<int16_t>{0, 0, 1000, 1000, 2000, 2000, 3000, 3000, 4000, 4000, 4000, 4000}));
    std::vector<int16_t> short_start(2, 100);  // fewer frames than the ramp
    fade_in(short_start, 4);
    EXPECT_EQ(short_start, (std::vector<int16_t>{0, 0}));
}

TEST(PortNames, EachRegisterNamesItsPorts) {
    struct Case {
        uint16_t port;
        const char* name;  // null: no register
        int first;
    } cases[] = {{0x00, "display_control", 0x00}, {0x0F, "sprite_window", 0x0C}, {0x2B, "mono_palettes", 0x20},
                 {0x47, "dma_length", 0x46},      {0xB5, "keypad", 0xB5},         {0x19, nullptr, 0},
                 {0xD0, nullptr, 0},              {0x100, nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const debug::PortName* n = debug::port_name(c.port);
        if (!c.name) {
            EXPECT_EQ(n, nullptr);
            continue;
        }
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->name, c.name);
        EXPECT_EQ(n->first, c.first);
    }
    // No port belongs to two registers.
    int claimed[256] = {};
    for (const debug::PortName& n : debug::port_names())
        for (int k = 0; k < n.count; ++k) ++claimed[n.first + k];
    for (int p = 0; p < 256; ++p) EXPECT_LE(claimed[p], 1) << "port " << p;
}

}  // namespace
}  // namespace volarion::host
