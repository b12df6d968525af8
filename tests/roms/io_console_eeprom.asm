; cartridge: rom=0x02 save=0x00 color
; The console EEPROM (2 KB on the colour console, ports 0xBA-0xBE): reads
; the owner area (words 0x30-0x3A, bytes 0x60-0x75) into RESULTS + 0x00, the
; count a previous run left in word 0x20 into RESULTS + 0x20, and writes the
; count plus one back, as a sequel reads what its predecessor left. 0xD0E
; at RESULTS + 0x30 once done.
cpu 186
bits 16
org 0
%include "cpu_common.inc"

READ        equ 0x1800               ; start bit 12, opcode 2, 10 address bits
WRITE       equ 0x1400
ENABLE      equ 0x1300               ; opcode 0, 11: writes enabled

start:
    cli
    mov ax, 0
    mov ds, ax
    mov word [RESULTS + 0x30], 0
    mov bx, 0x30                     ; owner area, word by word
    mov di, RESULTS
.owner:
    mov ax, READ
    or ax, bx
    out 0xBC, ax
    mov al, 0x10                     ; read
    out 0xBE, al
    in ax, 0xBA
    mov [di], ax
    add di, 2
    inc bx
    cmp bx, 0x3B
    jb .owner
    mov ax, READ | 0x20
    out 0xBC, ax
    mov al, 0x10
    out 0xBE, al
    in ax, 0xBA
    mov [RESULTS + 0x20], ax
    mov bx, ax
    mov ax, ENABLE
    out 0xBC, ax
    mov al, 0x40                     ; a short command
    out 0xBE, al
    lea ax, [bx + 1]
    out 0xBA, ax
    mov ax, WRITE | 0x20
    out 0xBC, ax
    mov al, 0x20                     ; write
    out 0xBE, al
    mov word [RESULTS + 0x30], 0xD0E
.idle:
    jmp short .idle
