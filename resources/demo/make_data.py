#!/usr/bin/env python3
"""Generates demo_data.inc, the graphics, palettes and music tables of the
demo cartridge (4 bits per pixel, packed: one byte holds two pixels, the
left one in the high nibble). Run it after changing the art below:
    python3 resources/demo/make_data.py > resources/demo/demo_data.inc
"""

# 5 x 7 glyphs, '#' = stroke. Drawn for this demo.
FONT = {
    ' ': ["     "] * 7,
    '!': ["  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "],
    "'": ["  #  ", "  #  ", " #   ", "     ", "     ", "     ", "     "],
    '(': ["   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "],
    ')': [" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "],
    '*': ["     ", "# # #", " ### ", "#####", " ### ", "# # #", "     "],
    '+': ["     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "],
    ',': ["     ", "     ", "     ", "     ", "  #  ", "  #  ", " #   "],
    '-': ["     ", "     ", "     ", " ### ", "     ", "     ", "     "],
    '.': ["     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "],
    '/': ["    #", "   # ", "   # ", "  #  ", " #   ", " #   ", "#    "],
    '0': [" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "],
    '1': ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    '2': [" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"],
    '3': ["#### ", "    #", "    #", " ### ", "    #", "    #", "#### "],
    '4': ["   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "],
    '5': ["#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "],
    '6': [" ### ", "#    ", "#    ", "#### ", "#   #", "#   #", " ### "],
    '7': ["#####", "    #", "   # ", "  #  ", "  #  ", " #   ", " #   "],
    '8': [" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "],
    '9': [" ### ", "#   #", "#   #", " ####", "    #", "    #", " ### "],
    ':': ["     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "],
    '=': ["     ", "     ", "#####", "     ", "#####", "     ", "     "],
    '?': [" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "],
    'A': [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    'B': ["#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "],
    'C': [" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "],
    'D': ["#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "],
    'E': ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    'F': ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "],
    'G': [" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"],
    'H': ["#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    'I': [" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    'J': ["  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "],
    'K': ["#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"],
    'L': ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    'M': ["#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"],
    'N': ["#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"],
    'O': [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    'P': ["#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "],
    'Q': [" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"],
    'R': ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    'S': [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    'T': ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    'U': ["#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    'V': ["#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "],
    'W': ["#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"],
    'X': ["#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"],
    'Y': ["#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "],
    'Z': ["#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"],
}

SHIP = [  # 16 x 16; digits are colour indices of sprite palette 0
    ".......11.......",
    "......1221......",
    "......1221......",
    ".....123321.....",
    ".....123321.....",
    "....12344321....",
    "....12399321....",
    "...1234994321...",
    "..123344443321..",
    ".12333444433321.",
    "1233335555333321",
    "1223355555533221",
    "122.1155551.1221",
    "11...116611...11",
    ".......77.......",
    "......7..7......",
]

ORB = [
    "..1111..",
    ".122221.",
    "12332221",
    "12342221",
    "12222221",
    "12222211",
    ".122211.",
    "..1111..",
]

SHOT = [
    "...11...",
    "..1221..",
    "..1221..",
    "..1331..",
    "..1331..",
    "...11...",
    "...11...",
    "........",
]

# Background: two tiles of a bevelled block (colours 1-4), and a star tile.
BLOCK_A = [
    "33333332",
    "32222221",
    "32222221",
    "32222221",
    "32222221",
    "32222221",
    "32222221",
    "21111111",
]
BLOCK_B = [
    "44444443",
    "45555554",
    "45555554",
    "45566554",
    "45566554",
    "45555554",
    "45555554",
    "34444444",
]


def rgb(r, g, b):
    return (r << 8) | (g << 4) | b


def tile_bytes(rows):
    out = []
    for row in rows:
        px = [int(c, 16) if c not in '. ' else 0 for c in row]
        for i in range(0, 8, 2):
            out.append((px[i] << 4) | px[i + 1])
    return out


def glyph_cell(ch):
    """8x8 cell: stroke colour 1 at (1..5, 0..6), shadow colour 2 one pixel down-right."""
    g = FONT[ch]
    cell = [[0] * 8 for _ in range(8)]
    for y in range(7):
        for x in range(5):
            if g[y][x] == '#':
                for sx, sy in ((x + 2, y + 1),):
                    if cell[sy][sx] == 0:
                        cell[sy][sx] = 2
    for y in range(7):
        for x in range(5):
            if g[y][x] == '#':
                cell[y][x + 1] = 1
    return [''.join('%x' % v for v in r) for r in cell]


def big_letter(ch):
    """16x16 letter from the 5x7 glyph scaled by 2 (at 2..11, 1..14), with a
    colour gradient down the letter (colours 1-7) and a shadow (colour 15)."""
    g = FONT[ch]
    cell = [[0] * 16 for _ in range(16)]
    for y in range(14):
        for x in range(10):
            if g[y // 2][x // 2] == '#':
                sx, sy = x + 4, y + 2
                if sy < 16 and sx < 16:
                    cell[sy][sx] = 15
    for y in range(14):
        for x in range(10):
            if g[y // 2][x // 2] == '#':
                cell[y + 1][x + 2] = 1 + min(6, y // 2)
    tiles = []
    for ty in (0, 8):
        for tx in (0, 8):
            tiles.append([''.join('%x' % cell[ty + r][tx + c] for c in range(8)) for r in range(8)])
    return tiles  # top-left, top-right, bottom-left, bottom-right


def sprite_quads(rows):
    tiles = []
    for ty in (0, 8):
        for tx in (0, 8):
            tiles.append([rows[ty + r][tx:tx + 8] for r in range(8)])
    return tiles


def db_lines(label, data, comment=None):
    lines = []
    if comment:
        lines.append('; ' + comment)
    lines.append(label + ':')
    for i in range(0, len(data), 16):
        lines.append('    db ' + ', '.join('0x%02X' % b for b in data[i:i + 16]))
    return lines


def dw_lines(label, data):
    lines = [label + ':']
    for i in range(0, len(data), 8):
        lines.append('    dw ' + ', '.join('0x%04X' % w for w in data[i:i + 8]))
    return lines


def main():
    out = ['; Generated by make_data.py; do not edit.', '']
    # Font: ASCII 32..95 at tiles 0..63 (missing glyphs are blank).
    font = []
    for code in range(32, 96):
        ch = chr(code)
        font += tile_bytes(glyph_cell(ch)) if ch in FONT else [0] * 32
    out += db_lines('font_tiles', font, 'Tiles 0-63: ASCII 32-95, stroke colour 1, shadow colour 2')
    out.append('FONT_TILES_SIZE equ %d' % len(font))
    out.append('')

    title = "VOLARION"
    big = []
    for ch in title:
        for t in big_letter(ch):
            big += tile_bytes(t)
    out += db_lines('title_tiles', big, 'Tiles 64-95: the title letters, 2 x 2 tiles each')
    out.append('TITLE_TILES_SIZE equ %d' % len(big))
    out.append('TITLE_LETTERS equ %d' % len(title))
    out.append('')

    bg = tile_bytes(BLOCK_A) + tile_bytes(BLOCK_B)
    out += db_lines('block_tiles', bg, 'Tiles 96-97: background blocks')
    out.append('BLOCK_TILES_SIZE equ %d' % len(bg))
    out.append('')

    spr = []
    for t in sprite_quads(SHIP):
        spr += tile_bytes(t)
    spr += tile_bytes(ORB) + tile_bytes(SHOT)
    out += db_lines('sprite_tiles', spr, 'Tiles 100-103: ship (2 x 2), 104: orb, 105: shot')
    out.append('SPRITE_TILES_SIZE equ %d' % len(spr))
    out.append('')

    # Palettes 0-15, 16 colours each.
    pal = [[0] * 16 for _ in range(16)]
    pal[0][1] = rgb(15, 15, 15)  # text
    pal[0][2] = rgb(1, 1, 4)     # text shadow
    # Title gradient: gold to orange to magenta.
    grad = [rgb(15, 15, 8), rgb(15, 14, 5), rgb(15, 12, 3), rgb(15, 10, 2), rgb(15, 7, 2), rgb(14, 4, 4), rgb(12, 2, 7)]
    for i, c in enumerate(grad):
        pal[1][1 + i] = c
    pal[1][15] = rgb(2, 0, 4)
    # Text in yellow for the prompt line.
    pal[2][1] = rgb(15, 15, 4)
    pal[2][2] = rgb(3, 1, 0)
    # Palette 3 colour 0: the dark strip behind the scrolling message.
    pal[3][0] = rgb(2, 0, 4)
    # Sprite palette 0 (palette 8): ship.
    pal[8][1:10] = [rgb(2, 3, 6), rgb(5, 8, 12), rgb(9, 12, 15), rgb(14, 15, 15), rgb(3, 10, 14),
                    rgb(15, 6, 2), rgb(15, 13, 3), rgb(0, 0, 0), rgb(15, 2, 6)]
    # Sprite palettes 1-4 (palettes 9-12): orbs in four hues.
    hues = [(15, 4, 6), (4, 15, 8), (6, 8, 15), (15, 12, 3)]
    for k, (r, g, b) in enumerate(hues):
        pal[9 + k][1] = rgb(r // 4, g // 4, b // 4)
        pal[9 + k][2] = rgb(r * 2 // 3, g * 2 // 3, b * 2 // 3)
        pal[9 + k][3] = rgb(r, g, b)
        pal[9 + k][4] = rgb(15, 15, 15)
    # Sprite palette 5 (palette 13): shots.
    pal[13][1] = rgb(15, 8, 0)
    pal[13][2] = rgb(15, 15, 6)
    pal[13][3] = rgb(15, 15, 15)
    words = [w for p in pal for w in p]
    out += dw_lines('palettes', words)
    out.append('')

    # Background colour schemes: palettes 4-7 (colours 1-6), one gradient band
    # each; B steps through the schemes.
    def band(base, k):
        r, g, b = base
        f = 0.40 + 0.22 * k
        c = lambda v, m: max(0, min(15, int(round(v * f * m))))
        return [rgb(c(r, .22), c(g, .22), c(b, .22)), rgb(c(r, .34), c(g, .34), c(b, .34)),
                rgb(c(r, .46), c(g, .46), c(b, .46)), rgb(c(r, .40), c(g, .40), c(b, .40)),
                rgb(c(r, .52), c(g, .52), c(b, .52)), rgb(c(r, .66), c(g, .66), c(b, .66))]
    schemes = [(4, 6, 15), (12, 4, 14), (3, 12, 9), (15, 8, 3)]
    sch = []
    for base in schemes:
        for k in range(4):
            sch += band(base, k) + [0] * 2  # 8 words per band
    out += dw_lines('schemes', sch)
    out.append('SCHEME_COUNT equ %d' % len(schemes))
    out.append('')

    # Music: frequency register values f = 2048 - 96000 / Hz (a wave of 32
    # steps played at 3,072,000 / (2048 - f) steps a second). 0 = rest.
    names = {'C': -9, 'D': -7, 'E': -5, 'F': -4, 'G': -2, 'A': 0, 'B': 2}

    def freq(note):
        if note == '-':
            return 0
        n, octave = note[:-1], int(note[-1])
        semis = names[n[0]] + (1 if '#' in n else 0) + 12 * (octave - 4)
        hz = 440.0 * 2 ** (semis / 12.0)
        return 2048 - int(round(96000.0 / hz))

    melody = ("E5 - G5 - A5 - G5 E5 D5 - E5 - G5 - - - "
              "A5 - C6 - B5 - A5 G5 A5 - G5 - E5 - - - "
              "E5 - G5 - A5 - B5 - C6 - B5 - A5 G5 E5 - "
              "D5 - E5 - G5 - E5 D5 C5 - D5 - E5 - - - ").split()
    bass = ("A2 - A3 - A2 - A3 - F2 - F3 - F2 - F3 - "
            "C3 - C4 - C3 - C4 - G2 - G3 - G2 - G3 - "
            "A2 - A3 - A2 - A3 - F2 - F3 - F2 - F3 - "
            "G2 - G3 - G2 - G3 - A2 - A3 - E3 - E2 - ").split()
    assert len(melody) == len(bass) == 64
    out += dw_lines('melody', [freq(n) for n in melody])
    out += dw_lines('bassline', [freq(n) for n in bass])
    out.append('SONG_STEPS equ %d' % len(melody))
    out.append('')

    # Waves: 32 4-bit steps, low nibble first.
    def wave(samples):
        return [(samples[2 * i] & 15) | ((samples[2 * i + 1] & 15) << 4) for i in range(16)]
    square = [15 if i < 12 else 0 for i in range(32)]           # a bright pulse for the melody
    tri = [abs(16 - i) * 15 // 16 for i in range(32)]            # a soft triangle for the bass
    saw = [i // 2 for i in range(32)]                            # saw for the zap
    out += db_lines('waves', wave(square) + wave(tri) + wave(saw) + wave(tri))
    print('\n'.join(out))


main()
