; cartridge: rom=0x02 save=0x00 color
; Repeated string instructions that run out of cycles resume from their
; first prefix in the next slice, also when an interrupt comes in between.
cpu 186
bits 16
org 0
%include "cpu_common.inc"

COUNT       equ RESULTS + 0x00   ; vertical blanks so far
COUNT_START equ RESULTS + 0x02   ; ... when the first copy began
COUNT_END   equ RESULTS + 0x04   ; ... when it ended
CMPS_CX     equ RESULTS + 0x06
CMPS_FLAGS  equ RESULTS + 0x08   ; AH after LAHF
SCAS_CX     equ RESULTS + 0x0A
SCAS_DI     equ RESULTS + 0x0C
DONE        equ RESULTS + 0x0E
COPY1       equ 0x4000           ; 0x8000 bytes copied from ROM
COPY2       equ 0xC000           ; 0x1000 bytes copied from COPY1

start:
    mov ax, 0
    mov ds, ax                   ; the boot code leaves DS at its ROM: data in internal RAM
    cli
    mov word [COUNT], 0
    set_vector 0x56, on_vblank   ; base 0x50 + request 6
    mov al, 0x50
    out 0xB0, al
    mov al, 0x40
    out 0xB2, al
    sti

    ; REP CS: MOVSW, the override after the repeat prefix. DS points
    ; elsewhere, so a lost override would copy the wrong bytes.
    mov ax, 0x1234
    push ax
    pop ds
    mov si, pattern
    mov di, COPY1
    mov cx, 0x4000
    cld
    mov ax, [ss:COUNT]
    mov [ss:COUNT_START], ax
    db 0xF3, 0x2E, 0xA5          ; rep cs movsw
    mov ax, [ss:COUNT]
    mov [ss:COUNT_END], ax

    ; ES: REP MOVSB, the override before the repeat prefix (ES = 0).
    mov si, COPY1
    mov di, COPY2
    mov cx, 0x1000
    db 0x26, 0xF3, 0xA4          ; es rep movsb

    ; REPE CS: CMPSB over the whole copy: runs to the end with ZF set.
    mov si, pattern
    mov di, COPY1
    mov cx, 0x8000
    db 0xF3, 0x2E, 0xA6          ; repe cs cmpsb
    lahf
    mov [ss:CMPS_CX], cx
    mov [ss:CMPS_FLAGS], ah

    ; REPNE SCASB finds the first 0xEE of the pattern.
    mov al, 0xEE
    mov di, COPY1
    mov cx, 0x1000
    repne scasb
    mov [ss:SCAS_CX], cx
    mov [ss:SCAS_DI], di

    push ss
    pop ds
    mov word [DONE], 0xD0E
.idle:
    jmp .idle

; Counts vertical blanks and uses the string unit itself, backwards.
on_vblank:
    push ax
    push bx
    push cx
    push di
    push ds
    push ss
    pop ds
    mov bx, [COUNT]
    bump_bx
    mov [COUNT], bx
    std
    mov di, RESULTS + 0x3F
    mov cx, 16
    mov al, 0x77
    rep stosb                     ; scratch area RESULTS+0x30..0x3F
    mov al, 0x40
    out 0xB6, al
    pop ds
    pop di
    pop cx
    pop bx
    pop ax
    iret

    align 16
pattern:
%assign i 0
%rep 0x8000
    db (i * 7 + 3) & 0xFF
%assign i i + 1
%endrep
