; cartridge: rom=0x02 save=0x00
; Plays a square wave on sound channel 1: waveform in the wave area at
; 0x00C0, frequency value 0x700 (a 12000 Hz sample rate, so a 375 Hz tone
; over the 32 wave steps), full volume on both sides, channel 1 enabled.
cpu 186
bits 16
org 0

start:
    mov ax, 0
    mov ds, ax
    mov al, 3
    out 0x8F, al            ; wave area at 3 * 64
%assign i 0
%rep 16                     ; steps 0-15 at level 15, 16-31 at level 0;
    mov byte [0x00C0 + i], (i < 8) * 0xFF   ; writing byte 15 uploads the wave
%assign i i + 1
%endrep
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
