; cartridge: rom=0x02 save=0x07
; A save type code no cartridge uses: the game runs without save memory.
cpu 186
bits 16
org 0

start:
    jmp short start
