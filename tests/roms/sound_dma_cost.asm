; cartridge: rom=0x02 save=0x00 color
; What sound DMA takes from the CPU: a loop counts its rounds from line 0 to
; line 64 (16,384 cycles) with sound DMA off (the count to RESULTS, a
; word), then again while sound DMA sends a 64-byte buffer to channel 2's
; voice at 24 kHz with repeat (to RESULTS + 2): a transfer every 128 cycles
; stalls the CPU, so the second count is smaller by the transfers' share.
; DONE becomes 1.
cpu 186
bits 16
org 0
%include "sound_common.inc"

BUFFER equ 0x2000
DONE   equ RESULTS + 4

start:
    cli
    sound_start
    mov al, 0x80
    out 0x60, al            ; colour mode
    mov byte [DONE], 0
    call measure
    mov [RESULTS], bx

    mov ax, BUFFER
    out 0x4A, ax
    xor al, al
    out 0x4C, al
    mov ax, 64
    out 0x4E, ax
    xor al, al
    out 0x50, al
    mov al, 0x8B            ; run, repeat, 24 kHz
    out 0x52, al
    call measure
    mov [RESULTS + 2], bx
    xor al, al
    out 0x52, al
    mov byte [DONE], 1
spin:
    hlt
    jmp short spin

; BX := the rounds of the loop from the start of line 0 to line 64.
measure:
    wait_line 159 - 1
    wait_line 0
    xor bx, bx
.round:
    inc bx
    in al, 0x02
    cmp al, 64
    jb .round
    ret
