; cartridge: rom=0x02 save=0x00 color
; Known colours for the colour conversion tests: colour mode, 2 bits per
; pixel; screen 1's first four tiles of its top row show colour 0 of
; palettes 0-3: white (0xFFF), black (0x000), 0x8C3 and 0x1E7; the rest of
; the screen is palette 0's white.
cpu 186
bits 16
org 0

start:
    mov al, 1
    out 0x14, al                ; the LCD on: the console starts with it off
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov al, 0x80
    out 0x60, al                ; colour mode, 2 bits planar
    mov al, 0x02
    out 0x07, al                ; screen 1 map at 0x1000
    mov word [0xFE00], 0x0FFF   ; palette 0 colour 0: white
    mov word [0xFE20], 0x0000   ; palette 1 colour 0: black
    mov word [0xFE40], 0x08C3   ; palette 2 colour 0: red 8, green 12, blue 3
    mov word [0xFE60], 0x01E7   ; palette 3 colour 0: red 1, green 14, blue 7
    mov word [0x1002], 1 << 9   ; map (1, 0): tile 0 in palette 1
    mov word [0x1004], 2 << 9   ; map (2, 0): palette 2
    mov word [0x1006], 3 << 9   ; map (3, 0): palette 3
    xor al, al
    out 0x10, al
    out 0x11, al
    mov al, 0x01
    out 0x00, al                ; screen 1 on
spin:
    jmp short spin
