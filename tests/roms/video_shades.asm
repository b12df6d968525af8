; cartridge: rom=0x02 save=0x00
; The two ends of the monochrome shades for the colour conversion tests:
; mono mode, 2 bits per pixel; screen 1's top-left tile shows the darkest
; shade (palette 1's colour 0: shade pool entry 1, shade 15) and the rest of
; the screen the lightest (palette 0's colour 0: pool entry 0, shade 0).
cpu 186
bits 16
org 0

start:
    mov al, 1
    out 0x14, al                ; the LCD on: the console starts with it off
    xor ax, ax
    mov ds, ax
    mov es, ax
    out 0x60, al                ; mono mode, 2 bits planar
    mov al, 0x02
    out 0x07, al                ; screen 1 map at 0x1000
    mov al, 0xF0
    out 0x1C, al                ; shade pool: entry 0 shade 0, entry 1 shade 15
    xor al, al
    out 0x20, al                ; palette 0 colour 0: pool entry 0
    inc al
    out 0x22, al                ; palette 1 colour 0: pool entry 1
    mov word [0x1000], 1 << 9   ; map (0, 0): tile 0 in palette 1
    xor al, al
    out 0x10, al
    out 0x11, al
    mov al, 0x01
    out 0x00, al                ; screen 1 on
spin:
    jmp short spin
