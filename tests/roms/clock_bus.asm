; cartridge: rom=0x02 save=0x01 color
; The cartridge bus's waits, measured as clock_timing measures: each form
; runs 1000 times in the measuring loop (three NOPs, IN AL,DX, the form,
; DEC CX, JNZ), timed by the line timer, with port 0xA0's bus bits set for
; it; the lines are kept as words at RESULTS + 2n in the order of the
; table at the end. The loops that read data run from internal RAM, so that
; only their data accesses use the cartridge's bus; the last form runs its
; plain loop from slow ROM. The expected counts follow Volarion's choices
; (tests/core/clock_test.cpp; slow ROM's 3 wait states are unverified).
cpu 186
bits 16
org 0

RESULTS     equ 0x3000
DONE        equ RESULTS + 0x7E   ; 0x600D once every form is measured
RAM_CODE    equ 0x6000           ; where the data forms are copied to run
FAR_PTR     equ 0x5FF0           ; the far call's pointer to them
RUNS        equ 1000
TIMER_LINES equ 350

start:
    cli
    cld
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, 0x2000
    mov word [DONE], 0
    ; The data forms, copied to internal RAM.
    mov si, ram_forms
    mov di, RAM_CODE
    mov cx, ram_forms_end - ram_forms
    cs rep movsb
    mov si, forms
    mov di, RESULTS
.next:
    cs lodsw                     ; the form's offset (in RAM from RAM_CODE up)
    test ax, ax
    jz .done
    mov bx, ax
    cs lodsw                     ; port 0xA0's bus bits for it
    mov dl, al
    cs lodsw                     ; the data segment it reads
    mov bp, ax
    push si
    call measure
    pop si
    jmp .next
.done:
    mov al, 0x04
    out 0xA0, al
    mov word [DONE], 0x600D
.idle:
    hlt
    jmp .idle

; Times the form at BX (at RAM_CODE or above: RAM code, called far in
; segment 0; below: this cartridge's code), with DS = BP and port 0xA0 =
; DL; keeps the lines at [DI], DI += 2.
measure:
    xor al, al
    out 0xA2, al
    mov ax, TIMER_LINES
    out 0xA4, ax
    mov al, dl
    out 0xA0, al
.wait:
    in al, 0x02
    test al, al
    jnz .wait
    mov cx, RUNS
    push di
    push ds
    mov ds, bp
    xor si, si
    mov al, 0x01
    out 0xA2, al
    cmp bx, RAM_CODE
    jb .rom
    mov [ss:FAR_PTR], bx
    mov word [ss:FAR_PTR + 2], 0
    call far [ss:FAR_PTR]
    jmp .timed
.rom:
    call bx
.timed:
    in ax, 0xA8
    pop ds
    pop di
    mov dx, TIMER_LINES
    sub dx, ax
    mov [di], dx
    add di, 2
    mov al, 0x04
    out 0xA0, al
    ret

%macro fill_queue 0
    nop
    nop
    nop
    in al, dx
%endmacro

; The data forms, run from internal RAM (segment 0, IP = RAM_CODE + offset).
align 2
ram_forms:
%macro ram_form 1+
align 2
%%again:
    fill_queue
    %1
    dec cx
    jnz %%again
    retf
%endmacro
read_byte equ RAM_CODE + $ - ram_forms
    ram_form mov al, [si]
read_word equ RAM_CODE + $ - ram_forms
    ram_form mov ax, [si]
write_word equ RAM_CODE + $ - ram_forms
    ram_form mov [si], ax
ram_forms_end:

; The plain loop, run from cartridge ROM.
align 2
rom_loop:
    fill_queue
    dec cx
    jnz rom_loop
    ret

ROM equ 0xF000                   ; this cartridge's last bank
SRAM equ 0x1000
forms:
    dw read_byte, 0x04, ROM      ; 0: fast 16-bit ROM, a byte
    dw read_byte, 0x0C, ROM      ; 1: slow ROM, a byte: 3 more
    dw read_word, 0x0C, ROM      ; 2: slow 16-bit ROM, a word: 3 more
    dw read_word, 0x00, ROM      ; 3: 8-bit ROM, a word in two bus cycles: 1 more
    dw read_word, 0x08, ROM      ; 4: slow 8-bit ROM, a word: 1 + 2 x 3 more
    dw read_byte, 0x04, SRAM     ; 5: save RAM, a byte
    dw read_word, 0x04, SRAM     ; 6: save RAM, a word: 1 more
    dw write_word, 0x04, SRAM    ; 7: a word stored to save RAM: 1 more
    dw rom_loop, 0x04, ROM       ; 8: the plain loop from fast ROM
    dw rom_loop, 0x0C, ROM       ; 9: from slow ROM: 3 each of the code words counted (see run.cpp)
    dw 0
