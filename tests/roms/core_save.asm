; cartridge: rom=0x02 save=0x01
; Counts its runs in the first byte of save RAM (bank 1) and marks byte 1.
cpu 186
bits 16
org 0

start:
    mov ax, 0x1000
    mov ds, ax
    inc byte [0]
    mov byte [1], 0x5A
.idle:
    jmp short .idle
