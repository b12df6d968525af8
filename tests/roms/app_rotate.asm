; cartridge: rom=0x02 save=0x00
; Lights the LCD's orientation segments (port 0x15) in turn, as games that
; switch between levels held level and held upright do: "held upright"
; (bit 1) for 20 frames, then "held level" (bit 2) for 20 frames, and so on.
; It counts the frames in the RAM word at 0000:0100, so that a test can see
; where a save state or a rewind took the game.
cpu 186
bits 16
org 0

start:
    xor ax, ax
    mov ds, ax
    mov word [0x0100], 0
    mov al, 0x01
    out 0x14, al        ; display on, so that every frame is drawn
    mov bl, 0x02
.again:
    mov al, bl
    out 0x15, al
    mov cx, 20
.frame:
.to_blank:
    in al, 0x02         ; line counter
    cmp al, 144
    jb .to_blank
.to_top:
    in al, 0x02
    cmp al, 144
    jae .to_top
    inc word [0x0100]
    loop .frame
    xor bl, 0x06        ; 0x02 <-> 0x04
    jmp short .again
