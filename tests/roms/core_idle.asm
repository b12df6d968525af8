; cartridge: rom=0x02 save=0x00 color
; The smallest program: lights the LCD (the console starts with it off),
; then spins on a jump to itself.
cpu 186
bits 16
org 0

start:
    mov al, 1
    out 0x14, al
.idle:
    jmp short .idle
