; cartridge: rom=0x02 save=0x00 color
; HLT halts the CPU until an interrupt request is pending. With IF clear the
; vertical-blank request wakes it and it goes on after the HLT without taking
; the interrupt; then, with IF set, the main loop waits with HLT and counts
; one step (BX) per frame, while the vertical-blank handler counts the frames.
; The line timer runs all the while.
cpu 186
bits 16
org 0
%include "cpu_common.inc"

COUNT      equ RESULTS + 0x00   ; vertical-blank interrupts taken
WOKE_LINE  equ RESULTS + 0x02   ; line counter right after the first HLT
WOKE_IRQ   equ RESULTS + 0x03   ; port 0xB4 then
MASKED     equ RESULTS + 0x04   ; 0x5A0F once execution went on with IF clear

start:
    mov ax, 0
    mov ds, ax                   ; the boot code leaves DS at its ROM: data in internal RAM
    cli
    mov word [COUNT], 0
    mov word [MASKED], 0
    set_vector 0x16, on_vblank     ; base 0x10 + request 6
    mov al, 0x10
    out 0xB0, al
    mov al, 0xFF
    out 0xA4, al
    out 0xA5, al                   ; line timer reload 0xFFFF
    mov al, 0x01
    out 0xA2, al                   ; line timer on: counts every line
    mov al, 0xFF
    out 0xB6, al                   ; nothing pending
    mov al, 0x40
    out 0xB2, al                   ; vertical blank enabled

    hlt                            ; IF clear: woken, not interrupted
    in al, 0x02
    mov [WOKE_LINE], al
    in al, 0xB4
    mov [WOKE_IRQ], al
    mov word [MASKED], 0x5A0F
    mov al, 0x40
    out 0xB6, al                   ; acknowledge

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
