; cartridge: rom=0x02 save=0x00
; Frames as long as port 0x16 says: 200 lines (0x16 = 199) until ten
; VBlanks have been counted, then 100 lines (0x16 = 99), which never reach
; line 144 and so have no VBlank. The VBlank count is kept at COUNT.
cpu 186
bits 16
org 0

COUNT       equ 0x3000
IRQ_BASE    equ 0x20

start:
    mov al, 1
    out 0x14, al                ; the LCD on: the console starts with it off
    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x2000
    mov word [COUNT], 0
    mov word [(IRQ_BASE + 6) * 4], on_vblank
    mov word [(IRQ_BASE + 6) * 4 + 2], cs
    mov al, IRQ_BASE
    out 0xB0, al
    mov al, 199
    out 0x16, al
    mov al, 0x40
    out 0xB2, al
    sti
.long_frames:
    hlt
    cmp word [COUNT], 10
    jb .long_frames
    mov al, 99
    out 0x16, al
.idle:
    hlt
    jmp .idle

on_vblank:
    inc word [COUNT]
    push ax
    mov al, 0x40
    out 0xB6, al
    pop ax
    iret
