; cartridge: rom=0x02 save=0x00 color
; Moves everything a save state no longer holds but derives after a load:
; each frame, in VBlank, it writes palette RAM, the shade pool and a mono
; palette port; every 8 frames it switches the display between the colour
; and the monochrome mode (so the palettes in use change between palette
; RAM and the shades); every 4 frames it moves the sound's wave area (port
; 0x8F) between two areas holding different waves, and rewrites the wave
; in play; and it moves a sprite
; each frame, which the display copies at line 140. Screen 1 shows tiles
; of palettes 0-3 in all four colours. The frame count is at 0x0300.
cpu 186
bits 16
org 0

start:
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, 0x2000
    mov word [0x0300], 0
    mov word [0x0302], 3
    ; Tile 1 at 0x2010: rows of colours 0, 1, 2, 3 in two-pixel runs.
    mov di, 0x2010
    mov cx, 8
.tile:
    mov word [di], 0xCC33 ; plane 0 0x33, plane 1 0xCC
    add di, 2
    loop .tile
    ; Screen 1's map at 0x1000: tile 1 everywhere, palettes 0-3 by column.
    mov di, 0x1000
    xor bx, bx
.map:
    mov ax, bx
    and ax, 3
    shl ax, 9
    or ax, 1
    mov [di], ax
    add di, 2
    inc bx
    cmp bx, 32 * 19
    jb .map
    mov al, 0x02
    out 0x07, al            ; screen 1 map at 0x1000
    ; Sprite table at 0x0E00 (port 0x04 = 7): one sprite, tile 1, palette 8.
    mov al, 7
    out 0x04, al
    xor al, al
    out 0x05, al
    mov al, 1
    out 0x06, al
    mov word [0x0E00], 0x0001
    mov word [0x0E02], 0x2020
    ; Two wave areas: at 3 * 64 a square wave, at 4 * 64 a saw.
%assign i 0
%rep 16
    mov byte [0x00C0 + i], (i < 8) * 0xFF
    mov byte [0x0100 + i], i * 0x11
%assign i i + 1
%endrep
    mov al, 3
    out 0x8F, al
    mov al, 0x00
    out 0x80, al
    mov al, 0x06
    out 0x81, al            ; channel 1 frequency value 0x600
    mov al, 0xAA
    out 0x88, al
    mov al, 0x0F
    out 0x91, al            ; speaker and headphone outputs on
    mov al, 0x01
    out 0x90, al            ; channel 1 on
    mov al, 0x80
    out 0x60, al            ; colour mode, 2 bits planar
    mov al, 0x05
    out 0x00, al            ; screen 1 and sprites
    mov al, 1
    out 0x14, al            ; the LCD on
frame:
    ; Wait for line 144 (VBlank), then for it to pass.
.wait:
    in al, 0x02
    cmp al, 144
    jne .wait
    mov bx, [0x0300]
    ; Channel 1's wave in play (its area in 0x0302) is rewritten: the
    ; sound runs up to each write's cycle first, so where the wave area is
    ; decides what is heard.
    mov ax, [0x0302]
    shl ax, 6
    mov di, ax
    imul ax, bx, 0x37
    mov cx, 16
    cld
    rep stosb
    ; Palette RAM: palette (frame & 3) colour 1 gets frame * 0x111.
    mov si, bx
    and si, 3
    shl si, 5
    mov ax, bx
    imul ax, ax, 0x111
    mov [0xFE02 + si], ax
    ; The shade pool's first port and mono palette 0's second port.
    mov al, bl
    out 0x1C, al
    imul ax, bx, 0x13
    out 0x21, al
    ; Every 8 frames: the other display mode.
    test bl, 7
    jnz .same_mode
    in al, 0x60
    xor al, 0x80
    out 0x60, al
.same_mode:
    ; Every 4 frames: the other wave area (3 or 4).
    mov ax, bx
    shr ax, 2
    and ax, 1
    add al, 3
    out 0x8F, al
    mov [0x0302], ax
    ; The sprite moves right and down.
    mov al, bl
    mov [0x0E03], al
    shr al, 1
    mov [0x0E02], al
    inc word [0x0300]
.vblank:
    in al, 0x02
    cmp al, 144
    je .vblank
    jmp frame
