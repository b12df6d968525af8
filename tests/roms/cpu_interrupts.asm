; cartridge: rom=0x02 save=0x00
; Maskable interrupts: vector base from port 0xB0, the highest pending request
; first, a request kept while IF is clear, IRET restoring IF; INT imm8.
cpu 186
bits 16
org 0
%include "cpu_common.inc"

LOG_PTR     equ RESULTS + 0x00   ; next free log byte
LOG         equ RESULTS + 0x10   ; vector numbers in delivery order
PENDING     equ RESULTS + 0x02   ; port 0xB4 seen with IF clear
HANDLER_FL  equ RESULTS + 0x04   ; flags inside the first handler
STACKED_FL  equ RESULTS + 0x06   ; flags pushed by the first delivery
SOFT_INT    equ RESULTS + 0x08   ; 0x5A once INT 0x30 ran
CARRY_AFTER equ RESULTS + 0x09   ; 1 when CF survived INT/IRET
HANDLER_CS  equ RESULTS + 0x0A
DONE        equ RESULTS + 0x0C   ; 0xD0E once the main program finished

start:
    mov ax, 0
    mov ds, ax                   ; the boot code leaves DS at its ROM: data in internal RAM
    cli
    mov word [LOG_PTR], LOG
    set_vector 0x24, on_line_compare   ; base 0x20 + request 4
    set_vector 0x26, on_vblank         ; base 0x20 + request 6
    set_vector 0x30, on_soft
    mov al, 0x20
    out 0xB0, al
    mov al, 100
    out 0x03, al                       ; line compare at line 100
    mov al, 0x50
    out 0xB2, al                       ; enable line compare and vertical blank
    mov al, 0xFF
    out 0xB6, al                       ; nothing pending yet

    wait_line 150                      ; both requests raised, IF still clear
    in al, 0xB4
    mov [PENDING], al

    stc
    int 0x30
    mov al, 0
    jnc .no_carry
    mov al, 1
.no_carry:
    mov [CARRY_AFTER], al

    sti                                ; both are delivered from here on
    mov cx, 40
.spin:
    loop .spin
    cli
    mov al, 0
    out 0xB2, al
    mov word [DONE], 0xD0E
.idle:
    jmp .idle

on_vblank:
    push ax
    push bp
    pushf
    pop ax
    mov [HANDLER_FL], ax
    mov bp, sp
    mov ax, [bp + 8]                   ; flags pushed by the entry
    mov [STACKED_FL], ax
    mov ax, cs
    mov [HANDLER_CS], ax
    mov al, 6
    call log_vector
    mov al, 0x40
    out 0xB6, al                       ; acknowledge
    pop bp
    pop ax
    iret

on_line_compare:
    push ax
    mov al, 4
    call log_vector
    mov al, 0x10
    out 0xB6, al
    pop ax
    iret

on_soft:
    mov byte [SOFT_INT], 0x5A
    iret

; Appends AL to the log.
log_vector:
    push di
    mov di, [LOG_PTR]
    stosb
    mov [LOG_PTR], di
    pop di
    ret
