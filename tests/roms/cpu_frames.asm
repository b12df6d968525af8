; cartridge: rom=0x02 save=0x00
; A vertical-blank handler counts frames in RAM while the main program idles
; in a jump to itself.
cpu 186
bits 16
org 0
%include "cpu_common.inc"

COUNT equ RESULTS

start:
    mov ax, 0
    mov ds, ax                   ; the boot code leaves DS at its ROM: data in internal RAM
    cli
    mov word [COUNT], 0
    set_vector 0x86, on_vblank     ; base 0x80 + request 6
    mov al, 0x80
    out 0xB0, al
    mov al, 0x40
    out 0xB2, al
    sti
.idle:
    jmp .idle

on_vblank:
    push ax
    push bx
    mov bx, [COUNT]
    bump_bx
    mov [COUNT], bx
    mov al, 0x40
    out 0xB6, al
    pop bx
    pop ax
    iret
