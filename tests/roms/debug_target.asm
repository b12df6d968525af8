; cartridge: rom=0x02 save=0x00
; Known code at known addresses for the debugger's tests: a loop that
; increments a word in RAM and calls a subroutine (which calls another), and
; a VBlank handler. Offsets in segment 0xF000, the image's last bank (bank 7).
;   0000 start       set-up: stack, the VBlank vector 0x26, IF set
;   0040 loop_top    inc word [COUNTER]
;   0044             call sub_one
;   0047             nop
;   0048             jmp loop_top
;   0080 sub_one     inc word [CALLS]; call sub_two; ret (0087)
;   00A0 sub_two     an undefined opcode (0x63), then ret (00A1)
;   00C0 vblank      counts VBLANKS, acknowledges, IRET
cpu 186
bits 16
org 0

COUNTER     equ 0x0200
CALLS       equ 0x0202
VBLANKS     equ 0x0204

start:
    cli
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, 0x2000
    mov word [0x26 * 4], vblank
    mov word [0x26 * 4 + 2], 0xF000
    mov al, 0x20
    out 0xB0, al                ; vector base 0x20: VBlank (request 6) is 0x26
    mov al, 0xFF
    out 0xB6, al
    mov al, 0x40
    out 0xB2, al                ; VBlank only
    sti
    jmp loop_top

    times 0x40 - ($ - $$) db 0x90
loop_top:
    inc word [COUNTER]
    call sub_one
    nop
    jmp loop_top

    times 0x80 - ($ - $$) db 0x90
sub_one:
    inc word [CALLS]
    call sub_two
    ret

    times 0xA0 - ($ - $$) db 0x90
sub_two:
    db 0x63                     ; undefined: a one-byte no-operation
    ret

    times 0xC0 - ($ - $$) db 0x90
vblank:
    push ax
    inc word [VBLANKS]
    mov al, 0x40
    out 0xB6, al
    pop ax
    iret
