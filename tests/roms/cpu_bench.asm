; cartridge: rom=0x02 save=0x00
; A CPU-heavy loop for the interpreter benchmark: moves, stack work, calls,
; short repeated strings, table lookups, port reads and branches, and never
; an idle loop or HLT. The display is off, so the time is the CPU's and the
; scheduler's.
cpu 186
bits 16
org 0

BUF equ 0x4000

start:
    mov ax, 0
    mov ds, ax                   ; the boot code leaves DS at its ROM: data in internal RAM
    cli
    cld
    mov al, 0
    out 0x14, al
    mov sp, 0x2000
.outer:
    mov cx, 200
.inner:
    mov ax, cx
    mov bx, table
    cs xlatb
    mov [BUF], al
    mov si, BUF
    mov di, BUF + 0x100
    push cx
    mov cx, 8
    rep movsb
    mov cx, 4
    mov al, 0x5A
    rep stosb
    pop cx
    push ax
    push bx
    call work
    pop bx
    pop ax
    xchg ax, dx
    add dx, cx
    sub ax, [BUF + 0x300]
    and al, 0x3F
    shl ax, 1
    inc word [BUF + 0x302]
    cmp ax, dx
    adc dx, 0
    lea bx, [bx + si + 4]
    mov [bx + 0x200], dx
    mov dx, [bx + 0x200]
    in al, 0x02
    mov di, BUF
    scasb
    jne .skip
    nop
.skip:
    lahf
    sahf
    clc
    jc .never
    loop .inner
    jmp .outer
.never:
    jmp .never

work:
    push bp
    mov bp, sp
    mov ax, [bp + 4]
    mov [BUF + 0x300], ax
    pusha
    popa
    mov ax, ds
    push ds
    pop es
    pop bp
    ret

    align 16
table:
%assign i 0
%rep 256
    db (i * 13) & 0xFF
%assign i i + 1
%endrep
