; cartridge: rom=0x02 save=0x00 color
; Rewrites palette RAM as soon as the line counter shows a line: colour
; mode, no screen on, the background palette 0 colour 0, red until line 31
; is seen, blue from then until line 99 is seen, red again after. The
; display takes a line's palettes as the counter turns to it, so lines
; 32-99 are blue and the rest red.
cpu 186
bits 16
org 0

start:
    cli
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, 0x2000
    mov al, 0x80
    out 0x60, al                ; colour mode
    xor al, al
    out 0x00, al                ; no screen, no sprites
    out 0x01, al                ; background: palette 0 colour 0
    mov al, 1
    out 0x14, al                ; the LCD on
frame:
    mov word [0xFE00], 0x0F00   ; red
    mov bl, 31
    call wait_line
    mov word [0xFE00], 0x000F   ; blue
    mov bl, 99
    call wait_line
    mov word [0xFE00], 0x0F00   ; red
    mov bl, 150
    call wait_line
    jmp frame

; Returns as soon as the line counter reads BL.
wait_line:
    in al, 0x02
    cmp al, bl
    jne wait_line
    ret
