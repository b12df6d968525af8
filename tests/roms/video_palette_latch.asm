; cartridge: rom=0x02 save=0x00
; Rewrites a mono palette and the shade pool as soon as the line counter
; shows a line: screen 1 is tile 0 everywhere, all colour 3 of palette 0,
; which port 0x21's high nibble sends to a shade-pool entry. From line 31
; seen it names entry 6 instead of 7, from line 63 seen entry 6 gets
; another shade (port 0x1F), from line 99 seen both are put back. The
; display takes a line's palettes as the counter turns to it, so the frame
; shows four bands: lines 0-31 entry 7's shade, 32-63 entry 6's first
; shade, 64-99 its second, 100-143 entry 7's again.
cpu 186
bits 16
org 0

start:
    cli
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, 0x2000
    mov di, 0x0800              ; screen 1's map: every entry tile 0, palette 0
    mov cx, 0x0400
    rep stosw
    mov di, 0x2000              ; tile 0: every pixel colour 3
    mov ax, 0xFFFF
    mov cx, 8
    rep stosw
    mov al, 0x01
    out 0x07, al                ; screen 1's map at 0x0800
    xor al, al
    out 0x10, al                ; no scroll
    out 0x11, al
    out 0x1C, al                ; shade-pool entries 0 and 1: white
    out 0x20, al                ; palette 0 colours 0 and 1: entry 0
    mov al, 1
    out 0x00, al                ; screen 1 on, nothing else
    out 0x14, al                ; the LCD on
frame:
    call first_colours
    mov bl, 31
    call wait_line
    mov al, 0x60
    out 0x21, al                ; colour 3: entry 6
    mov bl, 63
    call wait_line
    mov al, 0x73
    out 0x1F, al                ; entry 6: shade 3
    mov bl, 99
    call wait_line
    call first_colours
    mov bl, 150
    call wait_line
    jmp frame

; Colour 3 of palette 0 from entry 7 (shade 7), entry 6 shade 15 (black).
first_colours:
    mov al, 0x70
    out 0x21, al
    mov al, 0x7F
    out 0x1F, al
    ret

; Returns as soon as the line counter reads BL.
wait_line:
    in al, 0x02
    cmp al, bl
    jne wait_line
    ret
