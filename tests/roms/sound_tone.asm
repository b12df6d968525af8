; cartridge: rom=0x02 save=0x00
; Plays a square wave on sound channel 1: waveform in the wave area at
; 0x00C0, frequency value 0x700 (a 12000 Hz sample rate, so a 375 Hz tone
; over the 32 wave steps), full volume on both sides, channel 1 enabled.
cpu 186
bits 16
org 0

start:
    cli
    xor ax, ax
    mov ds, ax
    mov al, 3
    out 0x8F, al            ; wave area at 3 * 64
    mov bx, 0x00C0
    mov cx, 8
high_half:                  ; steps 0-15 at level 15
    mov byte [bx], 0xFF
    inc bx
    loop high_half
    mov cx, 8
low_half:                   ; steps 16-31 at level 0; byte 15 uploads the wave
    mov byte [bx], 0x00
    inc bx
    loop low_half
    mov al, 0x00
    out 0x80, al
    mov al, 0x07
    out 0x81, al            ; frequency value 0x700
    mov al, 0xFF
    out 0x88, al            ; volume 15 left, 15 right
    mov al, 0x01
    out 0x90, al            ; channel 1 on
spin:
    jmp short spin
