; cartridge: rom=0x02 save=0x00
; A game's value for the cheat search: the presses of A are counted in
; internal RAM 0x0321 (one at each frame where A is down and was up the
; frame before, read from port 0xB5's button row), beside bytes that change
; by themselves: the frame count in the word at 0x0300 and A's state at the
; last frame in 0x0320.
cpu 186
bits 16
org 0

start:
    xor ax, ax
    mov ds, ax
    mov word [0x0300], 0
    mov byte [0x0320], 0
    mov byte [0x0321], 0
.frame:
.to_blank:
    in al, 0x02         ; line counter
    cmp al, 144
    jb .to_blank
    inc word [0x0300]
    mov al, 0x40        ; the button row: bit 2 is A
    out 0xB5, al
    in al, 0xB5
    and al, 0x04
    mov bl, [0x0320]
    mov [0x0320], al
    test al, al
    jz .to_top
    test bl, bl
    jnz .to_top
    inc byte [0x0321]
.to_top:
    in al, 0x02
    cmp al, 144
    jae .to_top
    jmp .frame
