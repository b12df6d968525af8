; cartridge: rom=0x02 save=0x00
; The instruction mix games spend their time in, for the interpreter
; benchmark: word loads and stores, ALU on registers, rotates and shifts,
; short conditional branches, nearly all 1-cycle instructions. Screen 1 is
; on over a map of patterned tiles, so that every frame has something to
; draw. The loop never idles or halts.
cpu 186
bits 16
org 0

MAP equ 0x0800                  ; screen 1 map (port 0x07 = 1)
TILES equ 0x2000                ; 2-bit tile data
SRC equ 0x1000
DST equ 0x1400

start:
    cli
    cld
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, 0x2000
    ; Tiles 0-511: every byte a different pattern.
    mov di, TILES
    mov cx, 0x1000
    mov ax, 0x5A3C
.tiles:
    stosw
    add ax, 0x1357
    loop .tiles
    ; Map entries 0-1023 name tiles 0-511 in turn.
    mov di, MAP
    mov cx, 1024
    xor ax, ax
.map:
    stosw
    inc ax
    and ax, 0x01FF
    loop .map
    mov al, 0x01
    out 0x07, al                ; screen 1 map at MAP
    out 0x00, al                ; screen 1 on
    mov bx, 0x1234
.outer:
    mov si, SRC
    mov di, DST
    mov cx, 256
.inner:
    mov ax, [si]
    mov dx, [si + 2]
    add ax, bx
    xor dx, ax
    rol ax, 1
    shr dx, 1
    adc bx, dx
    or bp, ax
    cmp ax, dx
    jb .below
    inc bp
.below:
    mov [di], ax
    mov [di + 2], dx
    add si, 4
    add di, 4
    dec cx
    jnz .inner
    jmp .outer
