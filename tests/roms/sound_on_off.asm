; cartridge: rom=0x02 save=0x00
; Sound channel 1 switched on before its wave is written, then switched off
; and on again a few frames apart: frequency value 0x700, volume 15 on both
; sides, the square wave of the tone cartridges (steps 0-15 at level 15,
; 16-31 at level 0). The channel goes on at once; its wave is written 4
; frames later (counted at line 0), then it goes off for 3 frames after 6
; more, on for 5, off for 3, and on for good, when DONE becomes 1.
cpu 186
bits 16
org 0

DONE equ 0x3000

; Waits until the line counter has come round to line 0 %1 times.
%macro wait_frames 1
    mov cx, %1
%%frame:
%%leave:
    in al, 0x02
    cmp al, 0
    je %%leave
%%reach:
    in al, 0x02
    cmp al, 0
    jne %%reach
    loop %%frame
%endmacro

%macro channel_1 1
    mov al, %1
    out 0x90, al
%endmacro

start:
    mov ax, 0
    mov ds, ax
    mov byte [DONE], 0
    mov al, 3
    out 0x8F, al            ; wave area at 3 * 64
    mov al, 0x00
    out 0x80, al
    mov al, 0x07
    out 0x81, al            ; frequency value 0x700
    mov al, 0xFF
    out 0x88, al            ; volume 15 left, 15 right
    mov al, 0x0F
    out 0x91, al            ; speaker and headphone outputs on
    channel_1 0x01          ; on, with no wave written yet
    wait_frames 4
%assign i 0
%rep 16                     ; writing byte 15 uploads the wave
    mov byte [0x00C0 + i], (i < 8) * 0xFF
%assign i i + 1
%endrep
    wait_frames 6
    channel_1 0x00
    wait_frames 3
    channel_1 0x01
    wait_frames 5
    channel_1 0x00
    wait_frames 3
    channel_1 0x01
    mov byte [DONE], 1
spin:
    jmp short spin
