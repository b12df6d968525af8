; cartridge: rom=0x02 save=0x01 color
; Keeps its stack in save RAM, whose 8-bit bus makes each word stored wait
; a cycle, and takes the line compare interrupt at line 0, whose entry
; (three words pushed) comes right at the frame's end, where a state is
; taken. The main loop counts its rounds in BX; at each start of VBlank
; (line 144, polled on port 0x02) it adds the count to the 32-bit sum at
; SUM and counts the frame at FRAMES; the handler counts its entries at
; IRQS. A cycle of the entry's waits gained or lost shifts where the
; rounds meet the lines, and the sum with it.
cpu 186
bits 16
org 0

SUM    equ 0x0300
FRAMES equ 0x0304
IRQS   equ 0x0306

start:
    cli
    xor ax, ax
    mov ds, ax
    mov [SUM], ax
    mov [SUM + 2], ax
    mov [FRAMES], ax
    mov [IRQS], ax
    mov word [0x24 * 4], on_line_compare   ; vector base 0x20 + request 4
    mov word [0x24 * 4 + 2], 0xF000
    mov ax, 0x1000
    mov ss, ax
    mov sp, 0x1000          ; the stack in save RAM
    mov al, 0x20
    out 0xB0, al
    xor al, al
    out 0x03, al            ; line compare at line 0
    mov al, 0x10
    out 0xB2, al            ; enable line compare
    mov al, 0xFF
    out 0xB6, al
    sti
    xor bx, bx
    xor dl, dl              ; 1 once a line before VBlank was seen
.loop:
    inc bx
    in al, 0x02
    cmp al, 144
    jb .arm
    test dl, dl
    jz .loop
    xor dl, dl
    add [SUM], bx
    adc word [SUM + 2], 0
    inc word [FRAMES]
    jmp .loop
.arm:
    mov dl, 1
    jmp .loop

on_line_compare:
    push ax
    inc word [IRQS]
    mov al, 0x10
    out 0xB6, al            ; acknowledge
    pop ax
    iret
