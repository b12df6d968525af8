; cartridge: rom=0x02 save=0x01
; A monochrome cartridge for the front-end tests. At start it counts its runs
; in save RAM byte 0 and copies save RAM byte 2 plus one into byte 3 (so a
; save the front end loads shows). Each frame it reads the three key rows
; into RAM 0x0100 (the key_state layout) and counts frames at 0x0102. While
; A is held it lights the "held upright" orientation segment (port 0x15 bit
; 1), while B is held the "held level" one (bit 2). The picture is only the
; background: pool shade 4 on the upper half, pool shade 2 on the lower (with
; the start-up pool, greys 8 and 2).
cpu 186
bits 16
org 0

KEYS    equ 0x0100
FRAMES  equ 0x0102

start:
    mov al, 1
    out 0x14, al                ; the LCD on: the console starts with it off
    cli
    xor ax, ax
    mov ds, ax
    mov word [KEYS], 0
    mov word [FRAMES], 0
    mov ax, 0x1000
    mov es, ax              ; save RAM (bank 1)
    inc byte [es:0]
    mov al, [es:2]
    inc al
    mov [es:3], al
    xor al, al
    out 0x60, al            ; monochrome
    out 0x00, al            ; no screens, no sprites: only the background

frame:
    ; lines 0-71 get pool shade 4, lines 72-143 pool shade 2
.blank:
    in al, 0x02
    cmp al, 144
    jae .blank
    mov al, 4
    out 0x01, al
.top:
    in al, 0x02
    cmp al, 72
    jb .top
    mov al, 2
    out 0x01, al
.bottom:
    in al, 0x02
    cmp al, 144
    jb .bottom

    mov al, 0x10
    out 0xB5, al
    in al, 0xB5
    and al, 0x0F
    mov bl, al              ; Y pad, bits 0-3
    mov al, 0x20
    out 0xB5, al
    in al, 0xB5
    and al, 0x0F
    shl al, 4
    or bl, al               ; X pad, bits 4-7
    mov al, 0x40
    out 0xB5, al
    in al, 0xB5
    and al, 0x0F
    mov bh, al              ; button row: Start, A, B in bits 9-11
    mov [KEYS], bx
    inc word [FRAMES]

    test bh, 0x04           ; A
    jz .no_a
    mov al, 0x02
    out 0x15, al
.no_a:
    test bh, 0x08           ; B
    jz .no_b
    mov al, 0x04
    out 0x15, al
.no_b:
    jmp frame
