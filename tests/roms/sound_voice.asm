; cartridge: rom=0x02 save=0x00
; Channel 2 in voice mode (port 0x90 = 0x22): at every line the CPU writes
; the next sample of a rising ramp (0, 16, ... 240, then 0 again) to port
; 0x89. Port 0x94 selects the sides' levels, 40 frames each: 0x0A (both
; full), 0x05 (both half), 0x09 (left full, right half), 0x06 (left half,
; right full).
cpu 186
bits 16
org 0
%include "sound_common.inc"

start:
    cli
    sound_start
    mov al, 0x22
    out 0x90, al
    xor si, si              ; the phase
phase:
    mov al, [cs:levels + si]
    out 0x94, al
    mov bp, 40 * 159        ; lines of the phase
    xor bl, bl              ; the sample
.line:
    in al, 0x02
    mov dl, al
.same:
    in al, 0x02
    cmp al, dl
    je .same
    mov al, bl
    out 0x89, al
    add bl, 16
    dec bp
    jnz .line
    inc si
    and si, 3
    jmp short phase

levels: db 0x0A, 0x05, 0x09, 0x06
