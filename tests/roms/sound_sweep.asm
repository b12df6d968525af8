; cartridge: rom=0x02 save=0x00
; Channel 3's sweep: with channel 3 and its sweep on (port 0x90 = 0x44), the
; frequency register (ports 0x84/0x85, read back) changes by the signed
; amount of port 0x8C every (port 0x8D + 1) x 32 lines. For each case of the
; table the program writes the frequency 0x400, waits for the register to
; change, then measures the change and the lines to the next one:
; RESULTS + 4k holds case k's change (a word), RESULTS + 4k + 2 its lines.
; Then, at RESULTS + 0x40: the register after a frame with channel 3 off and
; the sweep bit on (0x400: unchanged); at 0x42, after 100 lines in which the
; sweep time is written again every line (0x400: each write restarts the
; period); at 0x44, with the sound test bit (port 0x95 bit 1) that steps the
; sweep every cycle and an amount of 1, the register read by an IN right
; after an OUT of 0 and a DAA (WSHWTest measured 16 on the console: 6 cycles
; from the OUT's write and 10 of the DAA). DONE becomes 1 at the end.
cpu 186
bits 16
org 0
%include "sound_common.inc"

CASES     equ 6
OFF       equ RESULTS + 0x40
REWRITTEN equ RESULTS + 0x42
FAST      equ RESULTS + 0x44
DONE      equ RESULTS + 0x46
LINE      equ RESULTS + 0x48

; Waits until ports 0x84/0x85 read other than BX; leaves the value in AX.
%macro wait_change 0
%%again:
    in ax, 0x84
    cmp ax, bx
    je %%again
%endmacro

start:
    cli
    sound_start
    mov byte [DONE], 0
    xor al, al
    out 0x8A, al            ; channel 3 silent: only its register matters
    xor si, si
case:
    mov al, [cs:sweep_times + si]
    out 0x8D, al
    mov al, [cs:amounts + si]
    out 0x8C, al
    mov bx, 0x400
    mov ax, bx
    out 0x84, ax
    mov al, 0x44
    out 0x90, al            ; channel 3 on, sweeping
    wait_change
    mov bx, ax
    in al, 0x02
    mov [LINE], al
    wait_change
    mov di, si
    shl di, 2
    sub ax, bx
    mov [RESULTS + di], ax
    in al, 0x02
    xor ah, ah
    sub al, [LINE]
    jnc .positive
    add al, 159             ; the line counter wrapped at the frame's end
.positive:
    mov [RESULTS + di + 2], ax
    xor al, al
    out 0x90, al
    inc si
    cmp si, CASES
    jb case

    ; Channel 3 off, sweep bit on: nothing changes for a frame.
    mov al, 1
    out 0x8C, al
    xor al, al
    out 0x8D, al
    mov ax, 0x400
    out 0x84, ax
    mov al, 0x40
    out 0x90, al
    mov cx, 160
.frame:
    in al, 0x02
    mov dl, al
.same_line:
    in al, 0x02
    cmp al, dl
    je .same_line
    loop .frame
    in ax, 0x84
    mov [OFF], ax

    ; Channel 3 on and sweeping, but the sweep time written at every line.
    mov ax, 0x400
    out 0x84, ax
    mov al, 0x44
    out 0x90, al
    mov cx, 100
.line:
    in al, 0x02
    mov dl, al
.wait_line:
    in al, 0x02
    cmp al, dl
    je .wait_line
    xor al, al
    out 0x8D, al
    loop .line
    in ax, 0x84
    mov [REWRITTEN], ax

    ; The sound test bit: a sweep step every cycle.
    mov al, 0x02
    out 0x95, al
    xor ax, ax
    out 0x84, ax
    daa
    in ax, 0x84
    mov [FAST], ax
    xor al, al
    out 0x95, al
    out 0x90, al
    mov byte [DONE], 1
spin:
    hlt
    jmp short spin

; The cases: sweep time (port 0x8D) and amount (port 0x8C).
sweep_times: db 0, 1, 3, 7, 0, 2
amounts:     db 1, 1, 1, 1, 16, 0xFD
