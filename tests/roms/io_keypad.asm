; cartridge: rom=0x02 save=0x00
; The keypad's three rows and the key interrupt. Each frame, at line 150, it
; selects each row of port 0xB5 alone and stores what bits 0-3 read: the Y
; pad row at RESULTS + 0, the X pad row at + 1, the button row at + 2, as one
; record of four bytes per frame from LOG (frames 0-63). The key interrupt
; handler counts its deliveries at KEY_IRQS and notes the frame at which each
; came in KEY_FRAMES (up to eight).
cpu 186
bits 16
org 0
%include "cpu_common.inc"

FRAME       equ RESULTS + 0x00   ; frames seen so far (word)
KEY_IRQS    equ RESULTS + 0x02   ; key interrupts delivered (word)
KEY_FRAMES  equ RESULTS + 0x10   ; frame of each key interrupt, 8 words
LOG         equ RESULTS + 0x100  ; per frame: Y row, X row, button row, 0

start:
    mov ax, 0
    mov ds, ax                   ; the boot code leaves DS at its ROM: data in internal RAM
    cli
    mov word [FRAME], 0
    mov word [KEY_IRQS], 0
    set_vector 0x21, on_key            ; base 0x20 + request 1 (key)
    mov al, 0x20
    out 0xB0, al
    mov al, 0xFF
    out 0xB6, al
    mov al, 0x02
    out 0xB2, al                       ; only the key interrupt
    sti

.frame:
    wait_line 150
    mov bx, [FRAME]
    cmp bx, 64
    jae .next
    shl bx, 2
    mov al, 0x10
    out 0xB5, al
    in al, 0xB5
    and al, 0x0F
    mov [LOG + bx], al
    mov al, 0x20
    out 0xB5, al
    in al, 0xB5
    and al, 0x0F
    mov [LOG + bx + 1], al
    mov al, 0x40
    out 0xB5, al
    in al, 0xB5
    and al, 0x0F
    mov [LOG + bx + 2], al
.next:
    inc word [FRAME]
    wait_line 10
    jmp .frame

on_key:
    push ax
    push bx
    mov bx, [KEY_IRQS]
    cmp bx, 8
    jae .full
    shl bx, 1
    mov ax, [FRAME]
    mov [KEY_FRAMES + bx], ax
.full:
    inc word [KEY_IRQS]
    mov al, 0x02
    out 0xB6, al
    pop bx
    pop ax
    iret
