; cartridge: rom=0x02 save=0x00 color
; The console's timing of instruction forms, measured as the console was
; measured: each form runs 1000 times in a loop timed by the line (HBlank)
; timer, and the lines it takes are kept as a word at RESULTS + 2n, in the
; order of the table at the end. The loop around each form is three NOPs
; and IN AL,DX (which fill the prefetch queue), the form, DEC CX and a JNZ
; back to the loop's even start. The console's counts for these sequences
; are the test's expectations (tests/core/clock_test.cpp).
cpu 186
bits 16
org 0

RESULTS     equ 0x3000
DONE        equ RESULTS + 0x7E   ; 0x600D once every form is measured
SCRATCH     equ 0x4000           ; where the string forms write
RUNS        equ 1000
TIMER_LINES equ 350              ; the line timer's start: more than any form takes
IRQ_BASE    equ 0x20

start:
    cli
    cld
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, 0x2000
    mov word [DONE], 0
    ; INT 3 and the serial send interrupt (request 0) come back through
    ; handlers of our own.
    mov word [3 * 4], on_int3
    mov word [3 * 4 + 2], cs
    mov word [IRQ_BASE * 4], on_serial
    mov word [IRQ_BASE * 4 + 2], cs
    mov al, IRQ_BASE
    out 0xB0, al
    xor al, al
    out 0xB2, al
    out 0xA2, al
    dec al
    out 0xB6, al
    mov si, forms
    mov di, RESULTS
.next:
    cs lodsw
    test ax, ax
    jz .done
    mov bx, ax
    call measure
    jmp .next
.done:
    mov word [DONE], 0x600D
.idle:
    hlt
    jmp .idle

; Times the form routine at BX; keeps the lines it took at [DI], DI += 2.
measure:
    push si
    xor al, al
    out 0xA2, al                 ; line timer off
    mov ax, TIMER_LINES
    out 0xA4, ax
.wait:                           ; from the start of a frame
    in al, 0x02
    test al, al
    jnz .wait
    mov cx, RUNS
    push di
    mov al, 0x01                 ; line timer on, once
    out 0xA2, al
    call bx
    in ax, 0xA8
    pop di
    mov dx, TIMER_LINES
    sub dx, ax
    mov [di], dx
    add di, 2
    pop si
    ret

%macro fill_queue 0
    nop
    nop
    nop
    in al, dx
%endmacro

; A routine that runs its form RUNS times in the measuring loop.
%macro timed 0-1+
align 2
%%again:
    fill_queue
    %1
    dec cx
    jnz %%again
    ret
%endmacro

form_loop:                       ; the loop alone
    timed
form_in_imm:                     ; IN AL,imm8
    timed in al, 0
form_two_registers:              ; MOV AL,[BX+SI]
    and bx, 0xFFFE
    and si, 0xFFFE
    timed mov al, [bx + si]
form_lea_two_registers:          ; LEA AX,[BX+SI]
    and bx, 0xFFFE
    and si, 0xFFFE
    timed lea ax, [bx + si]
form_rotate_by_cl:               ; ROR byte [mem],CL with CL the count's low byte
    timed ror byte [SCRATCH], cl
form_wait:                       ; WAIT
    timed wait
form_int3:                       ; INT 3 into a handler of only IRET
align 2
.again:
    fill_queue
    dec cx
    int3
    jnz .again
    ret
form_rep_movsb_one:              ; REP MOVSB of one byte, BX counting
    mov di, SCRATCH
    mov si, SCRATCH + 0x100
    mov bx, RUNS
align 2
.again:
    fill_queue
    mov cx, 1
    rep movsb
    dec bx
    jnz .again
    ret
form_rep_stosb_all:              ; one REP STOSB of 1000 bytes
    mov di, SCRATCH
    rep stosb
    ret
form_hlt:                        ; HLT with the serial send request pending
    mov al, 0xC0                 ; serial port on, 38400 baud, nothing to send
    out 0xB3, al
    mov al, 0x41                 ; serial send and VBlank requests
    out 0xB2, al
    timed hlt
form_serial_irq:                 ; the serial send interrupt, taken each pass
    mov al, 0xC0
    out 0xB3, al
    mov al, 0x01
    out 0xB2, al
align 2
.again:
    fill_queue
    nop
    sti
    mov al, 0
    dec cx
    jnz .again
    ret

align 2
on_int3:
    iret
align 2
on_serial:                       ; returns with IF clear in the flags
    add sp, 4
    pop ax
    and ah, 0xFD
    push ax
    sub sp, 4
    iret

form_odd_loop:                   ; the loop alone from an odd address
align 2
    nop
.again:
    fill_queue
    dec cx
    jnz .again
    ret
form_second_in_dx:               ; IN AL,DX in the loop of one
    timed in al, dx
form_short_loop:                 ; DEC CX, NOP, NOP, JNZ: no IN to fill the queue
align 2
.again:
    dec cx
    nop
    nop
    jnz .again
    ret
form_shortest_loop:              ; DEC CX, JNZ
align 2
.again:
    dec cx
    jnz .again
    ret
form_call_near:                  ; CALL to POP AX, DEC CX, JNZ
align 2
.again:
    fill_queue
    call .target
align 2
.target:
    pop ax
    dec cx
    jnz .again
    ret

; After the interrupt forms the port and the requests are switched off.
form_quiet:
    cli
    xor al, al
    out 0xB3, al
    out 0xB2, al
    dec al
    out 0xB6, al
    ret

forms:
    dw form_loop, form_in_imm, form_two_registers, form_lea_two_registers, form_rotate_by_cl, form_wait
    dw form_int3, form_rep_movsb_one, form_rep_stosb_all, form_hlt, form_quiet, form_serial_irq, form_quiet
    dw form_odd_loop, form_second_in_dx, form_short_loop, form_shortest_loop, form_call_near, 0
