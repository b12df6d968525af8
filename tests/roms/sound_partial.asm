; cartridge: rom=0x02 save=0x00
; Channel 1 plays the square wave of the tone cartridges (frequency value
; 0x700, volume 15 on both sides) only during lines 10-49 of every frame:
; the program switches it on and off by port 0x90 as the line counter
; passes, from frame 2 on.
cpu 186
bits 16
org 0
%include "sound_common.inc"

start:
    cli
    sound_start
    square_wave 0
    mov ax, 0x700
    out 0x80, ax
    mov al, 0xFF
    out 0x88, al
    wait_line 0
    wait_line 1
frame:
    wait_line 10
    mov al, 0x01
    out 0x90, al
    wait_line 50
    xor al, al
    out 0x90, al
    jmp short frame
