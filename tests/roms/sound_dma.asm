; cartridge: rom=0x02 save=0x00 color
; Sound DMA feeds channel 2's voice (port 0x90 = 0x22, both sides full) from
; a 64-byte ramp in internal RAM (0, 4, ... 252) with repeat, 40 frames at
; each rate: 24, 12, 6 and 4 kHz (port 0x52 = 0x8B, 0x8A, 0x89, 0x88).
; Then a transfer of 1000 bytes at 24 kHz without repeat: the length
; register after 100 lines goes to RESULTS (a word, 20 bits in three bytes
; 0x4E-0x50), the source then to RESULTS + 4; once 0x52 bit 7 has cleared,
; the length goes to RESULTS + 8 and the source to RESULTS + 12; DONE
; becomes 1.
cpu 186
bits 16
org 0
%include "sound_common.inc"

RAMP   equ 0x2000
DONE   equ RESULTS + 0x10

start:
    cli
    sound_start
    mov al, 0x80
    out 0x60, al            ; colour mode, where the sound DMA's registers read back
    mov byte [DONE], 0
    mov di, RAMP
    xor al, al
    mov cx, 64
.fill:
    stosb
    add al, 4
    loop .fill
    mov al, 0x0A
    out 0x94, al
    mov al, 0x22
    out 0x90, al
    xor si, si
rate:
    mov ax, RAMP
    out 0x4A, ax
    xor al, al
    out 0x4C, al
    mov ax, 64
    out 0x4E, ax
    xor al, al
    out 0x50, al
    mov al, [cs:controls + si]
    out 0x52, al
    wait_lines 40 * 159
    xor al, al
    out 0x52, al
    inc si
    cmp si, 4
    jb rate

    ; 1000 bytes once, at 24 kHz.
    mov ax, RAMP
    out 0x4A, ax
    xor al, al
    out 0x4C, al
    mov ax, 1000
    out 0x4E, ax
    xor al, al
    out 0x50, al
    wait_line 0
    mov al, 0x83
    out 0x52, al
    wait_lines 100
    in ax, 0x4E
    mov [RESULTS], ax
    in al, 0x50
    mov [RESULTS + 2], al
    in ax, 0x4A
    mov [RESULTS + 4], ax
    in al, 0x4C
    mov [RESULTS + 6], al
.running:
    in al, 0x52
    test al, 0x80
    jnz .running
    in ax, 0x4E
    mov [RESULTS + 8], ax
    in al, 0x50
    mov [RESULTS + 10], al
    in ax, 0x4A
    mov [RESULTS + 12], ax
    in al, 0x4C
    mov [RESULTS + 14], al
    mov byte [DONE], 1
spin:
    hlt
    jmp short spin

controls: db 0x8B, 0x8A, 0x89, 0x88
