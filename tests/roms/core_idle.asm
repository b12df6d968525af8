; cartridge: rom=0x02 save=0x00 color
; The smallest program: spin on a jump to itself.
cpu 186
bits 16
org 0

start:
    jmp short start
