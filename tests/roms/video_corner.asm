; cartridge: rom=0x02 save=0x00 vertical color
; Draws a known picture for the screenshot tests: colour mode, 2 bits per
; pixel; screen 1 is red everywhere (tile 0, colour 0 of palette 0) except
; its top-left tile, which is green (palette 1); screen 1 is scrolled by 0.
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
    out 0x60, al            ; colour mode, 2 bits planar
    mov al, 0x02
    out 0x07, al            ; screen 1 map at 0x1000
    mov word [0xFE00], 0x0F00   ; palette 0 colour 0: red
    mov word [0xFE20], 0x00F0   ; palette 1 colour 0: green
    mov word [0x1000], 1 << 9   ; map (0, 0): tile 0 in palette 1
    xor al, al
    out 0x10, al
    out 0x11, al
    mov al, 0x01
    out 0x00, al            ; screen 1 on
spin:
    jmp short spin
