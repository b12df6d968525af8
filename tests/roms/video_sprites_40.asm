; cartridge: rom=0x02 save=0x00
; Forty sprites on lines 64-71, all of one solid black tile on a white
; background: sprites 0-7 right of the picture (x = 232), 8-31 side by side
; over columns 0-191, 32-39 over columns 192-223. The console draws the
; first 32 sprites of the table that a line's Y covers, so 32-39 are left
; out and columns 192-223 stay white.
cpu 186
bits 16
org 0

SPRITES     equ 0x1E00               ; port 0x04 = 0x0F: the table at 0x0F * 512
TILE1       equ 0x2010               ; tile 1 of the 2-bit tiles

start:
    mov al, 1
    out 0x14, al                ; the LCD on: the console starts with it off
    cli
    mov ax, 0
    mov ds, ax
    mov es, ax
    cld
    ; tile 1: every pixel colour 3 (both planes set)
    mov di, TILE1
    mov ax, 0xFFFF
    mov cx, 8
    rep stosw
    ; pool shade 0 white (shade 0), pool shade 7 black (shade 15);
    ; sprite palette 0 (palette 8): colour 3 is pool shade 7
    mov al, 0x00
    out 0x1C, al
    mov al, 0xF0
    out 0x1F, al
    mov al, 0x70
    out 0x31, al
    mov al, 0
    out 0x01, al                     ; background: pool shade 0
    ; the sprite table
    mov di, SPRITES
    xor bx, bx
.entry:
    mov ax, 1                        ; tile 1, palette 8, no flags
    stosw
    mov al, 64                       ; y
    stosb
    mov al, 232                      ; x for sprites 0-7
    cmp bx, 8
    jb .x_done
    mov al, bl
    sub al, 8
    shl al, 3                        ; sprites 8-31: (i - 8) * 8
    cmp bx, 32
    jb .x_done
    mov al, bl
    sub al, 32
    shl al, 2
    add al, 192                      ; sprites 32-39: 192 + (i - 32) * 4
.x_done:
    stosb
    inc bx
    cmp bx, 40
    jb .entry
    mov al, 0x0F
    out 0x04, al
    mov al, 0
    out 0x05, al
    mov al, 40
    out 0x06, al
    mov al, 0x04
    out 0x00, al                     ; sprites on
.spin:
    hlt
    jmp .spin
