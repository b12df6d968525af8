; cartridge: rom=0x02 save=0x00
; A CPU-heavy loop for the interpreter benchmark: moves, stack work, calls,
; short repeated strings, table lookups, port reads and branches, and never
; an idle loop or HLT.
cpu 186
bits 16
org 0

BUF equ 0x4000

start:
    cli
    cld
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
