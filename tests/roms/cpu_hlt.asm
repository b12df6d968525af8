; cartridge: rom=0x02 save=0x00
; HLT ends every slice after the instruction that follows it: BX counts the
; slices of the main loop; a vertical-blank handler counts frames.
cpu 186
bits 16
org 0
%include "cpu_common.inc"

COUNT equ RESULTS

start:
    cli
    mov word [COUNT], 0
    set_vector 0x16, on_vblank     ; base 0x10 + request 6
    mov al, 0x10
    out 0xB0, al
    mov al, 0x40
    out 0xB2, al
    mov bx, 0
    sti
.loop:
    hlt
    bump_bx
    jmp .loop

on_vblank:
    push ax
    mov ax, [COUNT]
    xchg ax, bx
    bump_bx
    xchg ax, bx
    mov [COUNT], ax
    mov al, 0x40
    out 0xB6, al
    pop ax
    iret
