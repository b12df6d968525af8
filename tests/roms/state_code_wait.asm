; cartridge: rom=0x02 save=0x00 color
; Runs from slow 16-bit ROM (port 0xA0 = 0x0C: each code word fetched waits
; 3 cycles), in a loop of short instructions that share their code words,
; so that whether the word the CPU stopped in had its wait counted already
; moves every later instruction by 3 cycles. The loop counts its rounds in
; BX; at each start of VBlank (line 144, polled on port 0x02) it adds the
; count to the 32-bit sum at SUM and counts the frame at FRAMES. A cycle
; gained or lost anywhere shifts where the rounds meet the lines, and the
; sum with it.
cpu 186
bits 16
org 0

SUM    equ 0x0300
FRAMES equ 0x0304

start:
    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x2000
    mov [SUM], ax
    mov [SUM + 2], ax
    mov [FRAMES], ax
    mov al, 0x0C
    out 0xA0, al            ; slow 16-bit ROM
    xor bx, bx
    xor dl, dl              ; 1 once a line before VBlank was seen
.loop:
    inc bx
    nop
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
