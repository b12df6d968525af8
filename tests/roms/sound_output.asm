; cartridge: rom=0x02 save=0x00
; Channel 1's square wave at volume 15 left, 5 right, with the outputs that
; port 0x91 selects, 40 frames each: 0x08 (headphones: stereo), 0x01 (the
; speaker only, which plugged-in headphones cut: silence), 0x00 (nothing).
cpu 186
bits 16
org 0
%include "sound_common.inc"

start:
    cli
    sound_start
    square_wave 0
    mov ax, 0x700
    out 0x80, ax
    mov al, 0xF5
    out 0x88, al
    mov al, 0x01
    out 0x90, al
    xor si, si
phase:
    mov al, [cs:outputs + si]
    out 0x91, al
    wait_lines 40 * 159
    inc si
    cmp si, 3
    jb phase
spin:
    hlt
    jmp short spin

outputs: db 0x08, 0x01, 0x00
