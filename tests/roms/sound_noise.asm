; cartridge: rom=0x02 save=0x00
; Channel 4's noise register, read at ports 0x92/0x93 as it runs, for each
; of the eight tap settings of port 0x8E. Each setting starts with the reset
; bit: the register reads 0 at once. Then, at each of 64 steps of channel 4
; (one every 512 cycles), the value read must be the last one shifted left
; by one, 15 bits kept, with bit 0 set when bit 7 and the setting's tap bit
; were equal (taps 14, 10, 13, 4, 8, 6, 9, 11 for settings 0-7). The count
; of steps that matched for setting m goes to RESULTS + 2m; RESULTS + 0x10 +
; 2m holds what the register read right after the reset; DONE becomes 1 at
; the end.
cpu 186
bits 16
org 0
%include "cpu_common.inc"

STEPS     equ 64
MATCHED   equ RESULTS + 0x00
AFTER_RST equ RESULTS + 0x10
DONE      equ RESULTS + 0x20
LEFT      equ RESULTS + 0x22   ; steps left of the current setting
TAP       equ RESULTS + 0x24

start:
    cli
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov byte [DONE], 0
    mov ax, 0x800 - 0x200
    out 0x86, ax            ; channel 4: a step every 512 cycles
    mov al, 0x88
    out 0x90, al            ; channel 4 on, as noise
    xor si, si              ; the tap setting
setting:
    mov al, [cs:taps + si]
    mov [TAP], al
    mov ax, si
    or al, 0x18             ; run the register and clear it
    out 0x8E, al
    in ax, 0x92
    mov di, si
    shl di, 1
    mov [AFTER_RST + di], ax
    mov word [MATCHED + di], 0
    mov word [LEFT], STEPS
    xor bx, bx              ; the value last read
.wait:
    in ax, 0x92
    cmp ax, bx
    je .wait
    ; The value expected after bx.
    mov dx, bx
    mov cl, [TAP]
    shr dx, cl
    mov bp, bx
    shr bp, 7
    xor dx, bp
    and dx, 1
    xor dx, 1               ; 1 when the two bits are equal
    shl bx, 1
    or bx, dx
    and bx, 0x7FFF
    cmp ax, bx
    jne .next
    inc word [MATCHED + di]
    dec word [LEFT]
    jnz .wait
.next:
    inc si
    cmp si, 8
    jb setting
    mov byte [DONE], 1
spin:
    hlt
    jmp short spin

taps: db 14, 10, 13, 4, 8, 6, 9, 11
