; cartridge: rom=0x02 save=0x00
; Switches the display off at once and stays idle: no frame is drawn.
cpu 186
bits 16
org 0

start:
    xor al, al
    out 0x14, al
spin:
    jmp short spin
