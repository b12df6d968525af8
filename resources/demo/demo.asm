; Volarion demo cartridge (colour, horizontal).
;
; Both tile screens scroll: screen 1 is a field of bevelled blocks drifting
; diagonally (the Y pad steers it), screen 2 carries the title, which a
; window opens from the middle, the help lines and a message scrolling over
; a dark strip at the bottom. A
; ship (four sprites) flies with the X pad and fires with A; eight orbs
; bounce around, half of them passing behind screen 2's letters. B steps
; through the colour schemes of the block field with a burst of noise,
; Start switches the two-voice tune off and on.
;
; The display registers of the top of the picture are written in vertical
; blank, then those of the lower part when the beam reaches it. Between
; them the CPU sleeps: interrupts stay off (IF clear) and HLT waits for
; the line match request (port 0x03 against the line counter), which wakes
; a halted CPU without an interrupt being taken. A request latched before
; the HLT wakes it at once (WSTimingTest's HLT row, run with IF clear on
; the serial send request), so a match just before the HLT is not lost.
cpu 186
bits 16
org 0

; Internal RAM layout
VARS        equ 0x0100
WAVE_RAM    equ 0x0200      ; sound wave area, port 0x8F = 8
STACK_TOP   equ 0x0E00
SPRITE_RAM  equ 0x0E00      ; sprite table, port 0x04 = 7 (x 512)
MAP1        equ 0x1000      ; screen 1 map, port 0x07 bits 0-3 = 2
MAP2        equ 0x1800      ; screen 2 map, port 0x07 bits 4-7 = 3
TILE_RAM    equ 0x4000      ; 4-bit tiles, 32 bytes each
PALETTE_RAM equ 0xFE00

TILE_FONT   equ 0           ; ASCII 32-95
TILE_TITLE  equ 64
TILE_BLOCK  equ 96
TILE_SHIP   equ 100
TILE_ORB    equ 104
TILE_SHOT   equ 105

PRIORITY    equ 0x2000      ; sprite drawn over screen 2

; Variables (DS = 0)
frame       equ VARS + 0x00
bg_x        equ VARS + 0x02
bg_y        equ VARS + 0x04
bg_dx       equ VARS + 0x06
bg_dy       equ VARS + 0x08
ship_x      equ VARS + 0x0A
ship_y      equ VARS + 0x0C
win_open    equ VARS + 0x0E
marquee_x   equ VARS + 0x10
marquee_pos equ VARS + 0x12
keys        equ VARS + 0x14     ; low byte X pad, high byte the button row (Start, A, B)
prev_keys   equ VARS + 0x16
ypad        equ VARS + 0x18
scheme      equ VARS + 0x1A
music_on    equ VARS + 0x1C
song_pos    equ VARS + 0x1E
song_tick   equ VARS + 0x20
vol1        equ VARS + 0x22
vol2        equ VARS + 0x24
zap_time    equ VARS + 0x26
zap_freq    equ VARS + 0x28
noise_time  equ VARS + 0x2A
shot_timer  equ VARS + 0x2C
orbs        equ VARS + 0x40     ; 8 x (x, y, dx, dy) words
ORB_COUNT   equ 8
shots       equ VARS + 0x80     ; 4 x (x, y) words; y = 0: free
SHOT_COUNT  equ 4

; Buttons in the high byte of [keys]
BTN_START   equ 0x02
BTN_A       equ 0x04
BTN_B       equ 0x08

SPLIT_HELP    equ 92            ; line where the lower part's registers are written
SPLIT_MARQUEE equ 124
INT_LINE      equ 0x10          ; line match: port 0xB2 enable, 0xB6 acknowledge

start:
    cli
    cld
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, STACK_TOP

    xor al, al
    out 0x00, al                ; all layers off while setting up
    mov al, 0xE0
    out 0x60, al                ; colour mode, 4 bits per pixel, packed
    mov al, 0x32
    out 0x07, al                ; maps at 0x1000 and 0x1800
    mov al, SPRITE_RAM / 512
    out 0x04, al
    xor al, al
    out 0x05, al
    mov al, ORB_COUNT + SHOT_COUNT + 4
    out 0x06, al
    out 0x01, al                ; background colour (hidden under screen 1)
    mov al, WAVE_RAM / 64
    out 0x8F, al

    ; Tiles, palettes and waves from the cartridge into internal RAM.
    push cs
    pop ds
    mov si, font_tiles
    mov di, TILE_RAM + TILE_FONT * 32
    mov cx, FONT_TILES_SIZE / 2
    rep movsw
    mov si, title_tiles
    mov di, TILE_RAM + TILE_TITLE * 32
    mov cx, TITLE_TILES_SIZE / 2
    rep movsw
    mov si, block_tiles
    mov di, TILE_RAM + TILE_BLOCK * 32
    mov cx, BLOCK_TILES_SIZE / 2
    rep movsw
    mov si, sprite_tiles
    mov di, TILE_RAM + TILE_SHIP * 32
    mov cx, SPRITE_TILES_SIZE / 2
    rep movsw
    mov si, palettes
    mov di, PALETTE_RAM
    mov cx, 256
    rep movsw
    mov si, waves
    mov di, WAVE_RAM
    mov cx, 32
    rep movsw
    mov si, orb_start
    mov di, orbs
    mov cx, ORB_COUNT * 4
    rep movsw
    xor ax, ax
    mov ds, ax

    call build_maps
    xor ax, ax
    call apply_scheme

    ; Start values
    mov word [bg_dx], 1
    mov word [bg_dy], 1
    mov word [ship_x], 104
    mov word [ship_y], 100
    mov word [music_on], 1
    mov word [zap_freq], 1000

    ; Sound: frequencies, sweep for the zap, noise mode, then all channels on
    ; (channel 3 sweeping, channel 4 as noise); volumes start at 0.
    mov ax, 1000
    out 0x84, ax
    mov ax, 1800
    out 0x86, ax
    mov al, 24
    out 0x8C, al                ; sweep amount
    xor al, al
    out 0x8D, al                ; sweep step every 32 lines
    mov al, 0x13
    out 0x8E, al                ; noise taps 3, the noise register runs
    xor al, al
    out 0x88, al
    out 0x89, al
    out 0x8A, al
    out 0x8B, al
    mov al, 0xCF
    out 0x90, al
    mov al, 0x0F
    out 0x91, al                ; speaker (shift 3) and headphone outputs on
    mov al, INT_LINE
    out 0xB2, al                ; the line match may wake the CPU (IF stays clear)
    mov al, 1
    out 0x14, al                ; the LCD on: the console starts with it off

main_loop:
    call wait_vblank
    call top_registers
    call read_keys
    call update_ship
    call update_shots
    call update_orbs
    call write_sprites
    call update_background
    call update_marquee
    call update_music
    call update_effects
    inc word [frame]

    mov ah, SPLIT_HELP
    call wait_line
    ; Lower part: screen 2 unscrolled and unclipped for the help lines.
    xor al, al
    out 0x13, al
    out 0x08, al
    out 0x09, al
    mov al, 223
    out 0x0A, al
    mov al, 143
    out 0x0B, al

    mov ah, SPLIT_MARQUEE
    call wait_line
    ; The message runs over a dark strip: screen 1 off, the background
    ; colour showing.
    mov ax, [marquee_x]
    out 0x12, al
    mov al, 0x26
    out 0x00, al
    mov al, 3 * 16
    out 0x01, al
    jmp main_loop

; Waits for the vertical blank (line 144 and after).
wait_vblank:
    mov ah, 144
    mov al, ah
    out 0x03, al                ; the line to wake at
.check:
    mov al, INT_LINE
    out 0xB6, al                ; an older match is forgotten
    in al, 0x02
    cmp al, ah
    jae .done
    hlt
    jmp .check
.done:
    ret

; Waits until the beam is on visible line AH or below it.
wait_line:
    mov al, ah
    out 0x03, al
.check:
    mov al, INT_LINE
    out 0xB6, al
    in al, 0x02
    cmp al, 144
    jae .sleep                  ; in the blank: line AH comes in the next frame
    cmp al, ah
    jae .done
.sleep:
    hlt
    jmp .check
.done:
    ret

; Display registers for the top of the next frame.
top_registers:
    mov al, 0x27                ; screens 1 and 2, sprites, screen 2 inside the window
    out 0x00, al
    mov ax, [bg_x]
    out 0x10, al
    mov ax, [bg_y]
    out 0x11, al
    xor al, al
    out 0x12, al
    ; The title bobs gently.
    mov bx, [frame]
    shr bx, 2
    and bx, 15
    mov al, [cs:bob_table + bx]
    out 0x13, al
    ; The title window opens from the middle: columns 112 - w .. 111 + w.
    ; While w is 0 the left column lies beyond the right and nothing shows.
    mov ax, [win_open]
    cmp ax, 112
    jae .open
    add ax, 2
    mov [win_open], ax
.open:
    mov bl, 112
    sub bl, al
    mov al, bl
    out 0x08, al
    mov al, 111
    add al, [win_open]
    out 0x0A, al
    mov al, 4
    out 0x09, al
    mov al, 43
    out 0x0B, al
    ret

; Reads the X pad, the buttons and the Y pad.
read_keys:
    mov ax, [keys]
    mov [prev_keys], ax
    mov al, 0x20
    out 0xB5, al
    in al, 0xB5
    and al, 0x0F
    mov bl, al
    mov al, 0x40
    out 0xB5, al
    in al, 0xB5
    and al, 0x0F
    mov bh, al
    mov [keys], bx
    mov al, 0x10
    out 0xB5, al
    in al, 0xB5
    and al, 0x0F
    mov [ypad], al
    ret

; Buttons newly pressed this frame, in AH (the button row: Start, A, B).
new_buttons:
    mov ah, [prev_keys + 1]
    not ah
    and ah, [keys + 1]
    ret

update_ship:
    mov al, [keys]
    mov bx, [ship_x]
    mov dx, [ship_y]
    test al, 0x01               ; X1: up
    jz .not_up
    sub dx, 2
.not_up:
    test al, 0x02               ; X2: right
    jz .not_right
    add bx, 2
.not_right:
    test al, 0x04               ; X3: down
    jz .not_down
    add dx, 2
.not_down:
    test al, 0x08               ; X4: left
    jz .not_left
    sub bx, 2
.not_left:
    cmp bx, 0
    jge .x_low
    xor bx, bx
.x_low:
    cmp bx, 208
    jle .x_high
    mov bx, 208
.x_high:
    cmp dx, 48
    jge .y_low
    mov dx, 48
.y_low:
    cmp dx, 106                 ; stays above the message strip
    jle .y_high
    mov dx, 106
.y_high:
    mov [ship_x], bx
    mov [ship_y], dx

    ; A fires, every 8 frames while held.
    cmp word [shot_timer], 0
    je .ready
    dec word [shot_timer]
.ready:
    test byte [keys + 1], BTN_A
    jz .done
    cmp word [shot_timer], 0
    jne .done
    mov si, shots
    mov cx, SHOT_COUNT
.find:
    cmp word [si + 2], 0
    je .fire
    add si, 4
    loop .find
    jmp .done
.fire:
    mov ax, [ship_x]
    add ax, 4
    mov [si], ax
    mov ax, [ship_y]
    sub ax, 6
    mov [si + 2], ax
    mov word [shot_timer], 8
    ; The zap: channel 3 from a low note, the sweep carries it upwards. A
    ; frequency equal to the last one written would not restart the sweep,
    ; so two neighbouring values take turns.
    mov ax, [zap_freq]
    xor ax, 1
    mov [zap_freq], ax
    out 0x84, ax
    mov word [zap_time], 14
.done:
    ret

update_shots:
    mov si, shots
    mov cx, SHOT_COUNT
.next:
    mov ax, [si + 2]
    test ax, ax
    jz .free
    sub ax, 5
    cmp ax, 1
    jge .keep
    xor ax, ax
.keep:
    mov [si + 2], ax
.free:
    add si, 4
    loop .next
    ret

update_orbs:
    mov si, orbs
    mov cx, ORB_COUNT
.next:
    mov ax, [si]
    add ax, [si + 4]
    cmp ax, 216
    jbe .x_ok                   ; negative values compare as large
    neg word [si + 4]
    mov ax, [si]
    add ax, [si + 4]
.x_ok:
    mov [si], ax
    mov ax, [si + 2]
    add ax, [si + 6]
    cmp ax, 136
    jbe .y_ok
    neg word [si + 6]
    mov ax, [si + 2]
    add ax, [si + 6]
.y_ok:
    mov [si + 2], ax
    add si, 8
    loop .next
    ret

; Sprite table: ship (0-3) and shots (4-7) over screen 2, then the orbs.
write_sprites:
    mov di, SPRITE_RAM
    mov bx, [ship_x]
    mov dx, [ship_y]
    mov ax, TILE_SHIP | PRIORITY
    call put_sprite
    add bx, 8
    inc ax
    call put_sprite
    sub bx, 8
    add dx, 8
    inc ax
    call put_sprite
    add bx, 8
    inc ax
    call put_sprite

    mov si, shots
    mov cx, SHOT_COUNT
.shot:
    mov bx, [si]
    mov dx, [si + 2]
    test dx, dx
    jnz .visible
    mov dx, 0xF0                ; below the picture: never drawn
.visible:
    mov ax, TILE_SHOT | (5 << 9) | PRIORITY
    call put_sprite
    add si, 4
    loop .shot

    mov si, orbs
    xor cx, cx
.orb:
    mov bx, [si]
    mov dx, [si + 2]
    mov ax, cx
    and ax, 3
    inc ax                      ; sprite palettes 1-4
    shl ax, 9
    or ax, TILE_ORB
    test cl, 1
    jz .behind                  ; even orbs pass behind the letters
    or ax, PRIORITY
.behind:
    call put_sprite
    add si, 8
    inc cx
    cmp cx, ORB_COUNT
    jb .orb
    ret

; One sprite entry at DI: attribute AX, top line DL, left column BL.
put_sprite:
    mov [di], ax
    mov [di + 2], dl
    mov [di + 3], bl
    add di, 4
    ret

update_background:
    ; The Y pad steers the drift of the block field.
    mov al, [ypad]
    test al, al
    jz .drift
    xor bx, bx
    xor dx, dx
    test al, 0x01               ; Y1: up
    jz .n1
    dec dx
.n1:
    test al, 0x02               ; Y2: right
    jz .n2
    inc bx
.n2:
    test al, 0x04               ; Y3: down
    jz .n3
    inc dx
.n3:
    test al, 0x08               ; Y4: left
    jz .n4
    dec bx
.n4:
    mov [bg_dx], bx
    mov [bg_dy], dx
.drift:
    mov ax, [bg_dx]
    add [bg_x], ax
    mov ax, [bg_dy]
    add [bg_y], ax

    ; B: next colour scheme, with a burst of noise.
    call new_buttons
    test ah, BTN_B
    jz .no_b
    mov ax, [scheme]
    inc ax
    cmp ax, SCHEME_COUNT
    jb .scheme_ok
    xor ax, ax
.scheme_ok:
    mov [scheme], ax
    call apply_scheme
    mov word [noise_time], 12
.no_b:
    call new_buttons
    test ah, BTN_START
    jz .no_start
    xor word [music_on], 1
.no_start:
    ret

; Copies colour scheme AX (4 bands of 8 colours) into colours 1-8 of
; palettes 4-7.
apply_scheme:
    mov [scheme], ax
    shl ax, 6                   ; 64 bytes per scheme
    add ax, schemes
    mov si, ax
    mov di, PALETTE_RAM + 4 * 32 + 2
    push ds
    push cs
    pop ds
    mov bx, 4
.band:
    mov cx, 8
    rep movsw
    add di, 32 - 16
    dec bx
    jnz .band
    pop ds
    ret

; The message enters from the right, one character per 8 pixels of scroll.
update_marquee:
    mov ax, [marquee_x]
    test al, 7
    jnz .scroll
    shr ax, 3
    add ax, 29
    and ax, 31
    shl ax, 1
    mov di, ax
    add di, MAP2 + 16 * 64
    mov bx, [marquee_pos]
    mov al, [cs:marquee_text + bx]
    test al, al
    jnz .char
    xor bx, bx
    mov al, [cs:marquee_text]
.char:
    inc bx
    mov [marquee_pos], bx
    xor ah, ah
    sub al, 32
    or ax, 2 << 9               ; yellow
    mov [di], ax
.scroll:
    inc word [marquee_x]
    ret

; Two voices: melody on channel 1, bass on channel 2, a step every 9 frames,
; each note plucked (loud at its start, then fading).
update_music:
    cmp word [music_on], 0
    jne .playing
    mov word [vol1], 0
    mov word [vol2], 0
    jmp .volumes
.playing:
    dec word [song_tick]
    jns .decay
    mov word [song_tick], 8
    mov bx, [song_pos]
    shl bx, 1
    mov ax, [cs:melody + bx]
    mov dx, [cs:bassline + bx]
    test ax, ax
    jz .no_melody
    out 0x80, ax
    mov word [vol1], 15
.no_melody:
    test dx, dx
    jz .no_bass
    mov ax, dx
    out 0x82, ax
    mov word [vol2], 14
.no_bass:
    mov ax, [song_pos]
    inc ax
    and ax, SONG_STEPS - 1
    mov [song_pos], ax
    jmp .volumes
.decay:
    cmp word [vol1], 2
    jbe .bass_decay
    dec word [vol1]
.bass_decay:
    test word [frame], 1
    jz .volumes
    cmp word [vol2], 3
    jbe .volumes
    dec word [vol2]
.volumes:
    mov ax, [vol1]
    call both_sides
    out 0x88, al
    mov ax, [vol2]
    call both_sides
    out 0x89, al
    ret

; AL = AL in both the left (bits 4-7) and the right (bits 0-3) volume.
both_sides:
    and al, 0x0F
    mov ah, al
    shl al, 4
    or al, ah
    ret

; The zap on channel 3 and the noise burst on channel 4 fade out.
update_effects:
    mov ax, [zap_time]
    test ax, ax
    jz .zap_volume
    dec word [zap_time]
    cmp ax, 12
    jbe .zap_volume
    mov ax, 12
.zap_volume:
    call both_sides
    out 0x8A, al
    mov ax, [noise_time]
    test ax, ax
    jz .noise_volume
    dec word [noise_time]
.noise_volume:
    call both_sides
    out 0x8B, al
    ret

; Fills both maps: the block field on screen 1 (16-pixel checks in bands of
; 32 lines that darken and brighten through palettes 4-7), the texts on
; screen 2.
build_maps:
    mov di, MAP1
    xor bx, bx                  ; map row
.row:
    xor dx, dx                  ; map column
.col:
    mov ax, bx
    shr ax, 1
    mov cx, dx
    shr cx, 1
    add ax, cx
    and ax, 1
    add ax, TILE_BLOCK
    mov si, bx
    shr si, 2
    and si, 7
    mov cl, [cs:band_table + si]
    xor ch, ch
    shl cx, 9
    or ax, cx
    mov [di], ax
    add di, 2
    inc dx
    cmp dx, 32
    jb .col
    inc bx
    cmp bx, 32
    jb .row

    ; Title: 8 letters of 2 x 2 tiles in map rows 1-2 from column 6.
    mov di, MAP2 + 1 * 64 + 6 * 2
    mov ax, TILE_TITLE | (1 << 9)
    mov cx, TITLE_LETTERS
.letter:
    mov [di], ax
    inc ax
    mov [di + 2], ax
    inc ax
    mov [di + 64], ax
    inc ax
    mov [di + 66], ax
    inc ax
    add di, 4
    loop .letter

    mov si, subtitle
    mov di, MAP2 + 4 * 64 + 3 * 2
    xor dx, dx
    call print
    mov si, help1
    mov di, MAP2 + 12 * 64 + 2 * 2
    mov dx, 2 << 9
    call print
    mov si, help2
    mov di, MAP2 + 13 * 64 + 3 * 2
    mov dx, 2 << 9
    call print
    ret

; Writes the zero-terminated text at CS:SI into the map at DI, palette DX.
print:
    mov al, [cs:si]
    test al, al
    jz .done
    inc si
    xor ah, ah
    sub al, 32
    or ax, dx
    mov [di], ax
    add di, 2
    jmp print
.done:
    ret

subtitle:     db "WONDERSWAN COLOR DEMO", 0
help1:        db "X MOVE  A ZAP  B COLOURS", 0
help2:        db "Y DRIFT  START MUSIC", 0
marquee_text: db "WELCOME TO VOLARION!  TWO SCROLLING SCREENS, A WINDOW, SPRITES "
              db "AND FOUR SOUND CHANNELS...  PRESS A TO ZAP, B FOR NEW COLOURS.    ", 0

band_table:   db 4, 5, 6, 7, 7, 6, 5, 4
bob_table:    db 0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 2, 2, 1, 1, 0, 0

; x, y, dx, dy of each orb
orb_start:
    dw  20,  30,  1,  1
    dw 190,  20, -1,  1
    dw  60, 100,  2, -1
    dw 150, 120, -2, -1
    dw 100,  60,  1, -2
    dw  10, 130,  2,  1
    dw 200,  90, -1, -2
    dw 120,  10,  2,  2

%include "demo_data.inc"

%if ($ - $$) > 0xFFF0
%error "the demo no longer fits below the reset jump"
%endif
