; cartridge: rom=0x02 save=0x01
; Copies the ROM byte at `value` (offset 0x200 of the last bank, read through
; CS = 0xF000) into internal RAM 0x0100 over and over, so that a patch or a
; cheat on that byte shows in a dump; marks save RAM byte 0 with 0x5A so
; that a run writes a save file.
cpu 186
bits 16
org 0

start:
    mov ax, 0x1000
    mov es, ax
    mov byte [es:0], 0x5A
    xor ax, ax
    mov ds, ax
.copy:
    cs mov al, [value]
    mov [0x0100], al
    jmp short .copy

    times 0x200 - ($ - $$) db 0
value:
    db 0x11
