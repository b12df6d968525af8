; cartridge: rom=0x02 save=0x10
; A cartridge with a 128-byte EEPROM for the front-end tests: at start it
; reads EEPROM word 0 into RAM 0x0100, then writes that word plus one into
; EEPROM word 1, so that the save the front end loads shows in both places.
cpu 186
bits 16
org 0

start:
    cli
    xor ax, ax
    mov ds, ax
    mov ax, 0x0180          ; start bit 8, read, word 0
    out 0xC6, ax
    mov al, 0x10
    out 0xC8, al
    in ax, 0xC4
    mov [0x0100], ax
    mov bx, ax
    mov ax, 0x0130          ; enable writes
    out 0xC6, ax
    mov al, 0x40
    out 0xC8, al
    lea ax, [bx + 1]
    out 0xC4, ax
    mov ax, 0x0141          ; write word 1
    out 0xC6, ax
    mov al, 0x20
    out 0xC8, al
.idle:
    jmp short .idle
