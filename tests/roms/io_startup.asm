; cartridge: rom=0x02 save=0x00 color
; The state the boot code hands over, stored before anything changes it:
; at RESULTS the registers AX, CX, DX, BX, SP, BP, SI, DI, ES, CS, SS, DS
; and the flags, a word each (SS is the boot code's, so the first stores go
; through SS: the stack lies in internal RAM); at RESULTS + 0x20 + port
; what ports 0x00-0xBF read, before any port is written. 0xD0E at
; RESULTS + 0x1E once done.
cpu 186
bits 16
org 0

RESULTS     equ 0x3000

start:
    mov [ss:RESULTS + 0x00], ax
    mov [ss:RESULTS + 0x02], cx
    mov [ss:RESULTS + 0x04], dx
    mov [ss:RESULTS + 0x06], bx
    mov [ss:RESULTS + 0x08], sp
    mov [ss:RESULTS + 0x0A], bp
    mov [ss:RESULTS + 0x0C], si
    mov [ss:RESULTS + 0x0E], di
    mov [ss:RESULTS + 0x10], es
    mov [ss:RESULTS + 0x12], cs
    mov [ss:RESULTS + 0x14], ss
    mov [ss:RESULTS + 0x16], ds
    pushf
    pop word [ss:RESULTS + 0x18]
    mov ax, ss
    mov ds, ax
    mov di, RESULTS + 0x20
    xor dx, dx
.port:
    in al, dx
    mov [di], al
    inc di
    inc dx
    cmp dx, 0xC0
    jb .port
    mov word [RESULTS + 0x1E], 0xD0E
.idle:
    jmp short .idle
