; cartridge: rom=0x02 save=0x00 color
; Hyper Voice on the headphones: sound DMA (target Hyper Voice, 24 kHz,
; repeat: port 0x52 = 0x9B) feeds it a 64-byte signed ramp (-128, -124, ...
; 124) from internal RAM; port 0x6A = 0x88 (on, every sample, signed, no
; shift). 40 frames with port 0x6B = 0x00 (both sides), then 40 with 0x20
; (the left side only).
cpu 186
bits 16
org 0
%include "sound_common.inc"

RAMP   equ 0x2000

start:
    cli
    sound_start
    mov di, RAMP
    mov al, 0x80
    mov cx, 64
.fill:
    stosb
    add al, 4
    loop .fill
    mov ax, RAMP
    out 0x4A, ax
    xor al, al
    out 0x4C, al
    mov ax, 64
    out 0x4E, ax
    xor al, al
    out 0x50, al
    out 0x6B, al
    mov al, 0x88
    out 0x6A, al
    mov al, 0x9B
    out 0x52, al
    wait_lines 40 * 159
    mov al, 0x20
    out 0x6B, al
spin:
    hlt
    jmp short spin
