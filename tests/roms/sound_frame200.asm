; cartridge: rom=0x02 save=0x00 color
; Frames of 200 lines (port 0x16 = 199) with channel 1 playing.
cpu 186
bits 16
org 0
%include "sound_common.inc"

start:
    cli
    sound_start
    mov al, 199
    out 0x16, al
    square_wave 0
    mov ax, 0x700
    out 0x80, ax
    mov al, 0xFF
    out 0x88, al
    mov al, 0x01
    out 0x90, al
spin:
    hlt
    jmp short spin
