; cartridge: rom=0x02 save=0x00
; A divide by zero enters interrupt 0 with the address after the division
; on the stack; the handler returns there.
cpu 186
bits 16
org 0
%include "cpu_common.inc"

PUSHED_IP   equ RESULTS + 0x00
RESUMED     equ RESULTS + 0x02
FLAGS_IN    equ RESULTS + 0x04
EXPECTED_IP equ RESULTS + 0x06

start:
    mov ax, 0
    mov ds, ax                   ; the boot code leaves DS at its ROM: data in internal RAM
    cli
    set_vector 0, on_divide_error
    mov word [EXPECTED_IP], after_div
    mov word [PUSHED_IP], 0xFFFF
    mov ax, 0x1234
    mov cl, 0
    div cl
after_div:
    mov word [RESUMED], 0x600D
.idle:
    jmp .idle

on_divide_error:
    push bp
    mov bp, sp
    mov ax, [bp + 2]
    mov [PUSHED_IP], ax
    pushf
    pop ax
    mov [FLAGS_IN], ax
    pop bp
    iret

