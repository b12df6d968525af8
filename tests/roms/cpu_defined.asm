; cartridge: rom=0x02 save=0x00
; Results the V30MZ defines: the flags word with its fixed bits, NEG, ADC and
; SBB overflow and auxiliary carry, the flags of shifts and rotates by one,
; IMUL's flags, POP SP, signed BOUND, IDIV range faults and ENTER's copied
; frame pointers.
; Each check logs the observed and the expected word; FAILS counts the
; mismatches and DONE is set once every check has run.
cpu 186
bits 16
org 0
%include "cpu_common.inc"

LOG_PTR  equ RESULTS + 0x00   ; next free log entry
FAILS    equ RESULTS + 0x02
DONE     equ RESULTS + 0x04   ; 0xD0E when finished
ENTRY_FL equ RESULTS + 0x06   ; flags pushed by INT 0x40
BOUNDS5  equ RESULTS + 0x08   ; interrupts 5 taken
DIVERRS  equ RESULTS + 0x0A   ; interrupts 0 taken
SAVED_SP equ RESULTS + 0x0C
LIMITS   equ RESULTS + 0x10   ; BOUND's two words
LOG      equ RESULTS + 0x20   ; entries of observed word, expected word

; Logs AX against the expected word %1.
%macro expect 1
    mov di, [LOG_PTR]
    mov [di], ax
    mov word [di + 2], %1
    add word [LOG_PTR], 4
    cmp ax, %1
    je %%ok
    inc word [FAILS]
%%ok:
%endmacro

; Loads the flags word %1.
%macro flags 1
    push word %1
    popf
%endmacro

; AX := the flags word.
%macro read_flags 0
    pushf
    pop ax
%endmacro

start:
    mov ax, 0
    mov ds, ax                   ; the boot code leaves DS at its ROM: data in internal RAM
    cli
    mov word [LOG_PTR], LOG
    mov word [FAILS], 0
    mov word [BOUNDS5], 0
    mov word [DIVERRS], 0
    set_vector 0, on_divide_error
    set_vector 5, on_bound
    set_vector 0x40, on_int40

    ; --- The flags word: bits 1 and 12-15 read 1, bits 3 and 5 read 0.
    flags 0x0000
    read_flags
    expect 0xF002
    flags 0xFEFF                ; sets IF (no interrupt is enabled); not TF, which would trace
    read_flags
    expect 0xFED7
    flags 0x0000
    int 0x40
    mov ax, [ENTRY_FL]
    expect 0xF002
    flags 0x0000
    lahf
    mov al, 0
    expect 0x0200

    ; --- NEG as the subtraction from 0.
    flags 0x0000
    mov al, 0x80
    neg al
    read_flags
    expect 0xF883               ; OF SF CF
    flags 0x0811                ; OF AF CF
    mov al, 0x00
    neg al
    read_flags
    expect 0xF046               ; ZF PF
    flags 0x0000
    mov al, 0x01
    neg al
    read_flags
    expect 0xF097               ; SF AF PF CF

    ; --- ADC and SBB with the carry in.
    flags 0x0001
    mov al, 0x00
    adc al, 0x7F
    read_flags
    expect 0xF892               ; OF SF AF
    flags 0x0001
    mov al, 0x03
    adc al, 0x7F
    read_flags
    expect 0xF892               ; OF SF AF
    flags 0x0001
    mov al, 0x94
    adc al, 0x7F
    read_flags
    expect 0xF017               ; AF PF CF
    flags 0x0001
    mov al, 0x00
    adc al, 0x0F
    read_flags
    expect 0xF012               ; AF
    flags 0x0001
    mov al, 0x0D
    sbb al, 0x7F
    read_flags
    expect 0xF097               ; SF AF PF CF
    flags 0x0001
    mov al, 0xFA
    sbb al, 0x7F
    read_flags
    expect 0xF812               ; OF AF
    flags 0x0001
    mov ax, 0x0000
    adc ax, 0x7FFF
    read_flags
    expect 0xF896               ; OF SF AF PF
    flags 0x0001
    mov ax, 0xFFFA
    sbb ax, 0x7FFF
    read_flags
    expect 0xF816               ; OF AF PF

    ; --- OF after a shift or rotate by a count of 1; the shifts clear AF.
    mov cl, 1
    flags 0x0000
    mov al, 0x40
    rol al, cl
    read_flags
    expect 0xF802               ; ROL: top bit XOR CF
    flags 0x0001
    mov al, 0x40
    rcr al, cl
    read_flags
    expect 0xF802               ; RCR: two top bits XOR
    flags 0x0800
    mov al, 0xC0
    shl al, cl
    read_flags
    expect 0xF083               ; SHL: top bit XOR CF clears OF
    flags 0x0000
    mov al, 0x80
    shr al, cl
    read_flags
    expect 0xF802               ; SHR: the old top bit
    flags 0x0800
    mov al, 0x81
    sar al, cl
    read_flags
    expect 0xF087               ; SAR: 0
    flags 0x0000
    mov ax, 0x4000
    db 0xC1, 0xD0, 0x01         ; rcl ax, 1 by immediate count
    read_flags
    expect 0xF802
    flags 0x0000
    mov al, 0x40
    rol al, 1
    read_flags
    expect 0xF802

    ; --- IMUL: CF and OF tell whether the product leaves the lower half; ZF
    ; is set, AF, PF and SF cleared.
    flags 0x0801
    mov al, 0xFF
    mov bl, 0x01
    imul bl
    read_flags
    expect 0xF042               ; -1 fits
    flags 0x0000
    mov ax, 0x4000
    mov bx, 0x0002
    imul bx
    read_flags
    expect 0xF843               ; 0x8000 does not

    ; --- POP SP takes the popped word.
    mov [SAVED_SP], sp
    push word 0x1234
    pop sp
    mov ax, sp
    mov sp, [SAVED_SP]
    expect 0x1234

    ; --- BOUND compares signed.
    mov word [LIMITS], 0x8000
    mov word [LIMITS + 2], 0x0000
    mov ax, 0x0000
    bound ax, [LIMITS]
    mov ax, 0xFFFF
    bound ax, [LIMITS]
    mov ax, [BOUNDS5]
    expect 0                    ; -32768 <= 0, -1 <= 0
    mov ax, 0x0001
    bound ax, [LIMITS]
    mov ax, [BOUNDS5]
    expect 1

    ; --- IDIV divides magnitudes: it faults when the quotient's magnitude
    ; reaches 128 (32768), -128 (-32768) included.
    mov dx, 0xB27B
    mov ax, 0x08D8
    mov bx, 0x33EA
    idiv bx
    mov ax, [DIVERRS]
    expect 1
    mov ax, 200
    mov bl, 1
    idiv bl
    mov ax, [DIVERRS]
    expect 2
    mov ax, 0xFF80
    mov bl, 1
    idiv bl
    expect 0xFF80               ; -128 faults
    mov ax, 0xFF81
    idiv bl
    expect 0x0081               ; -127 fits
    mov dx, 0xFFFF
    mov ax, 0x8000
    mov bx, 1
    idiv bx
    expect 0x8000               ; -32768 faults
    mov ax, [DIVERRS]
    expect 4

    ; --- ENTER copies the enclosing frame pointers from the old frame to
    ; just below the saved BP, pushes the new frame pointer, then reserves
    ; the locals.
    mov bp, 0x1800
    mov word [bp - 2], 0x1111
    mov word [bp - 4], 0x2222
    enter 4, 3
    mov ax, [bp - 2]
    expect 0x1111
    mov ax, [bp - 4]
    expect 0x2222
    mov ax, [bp - 6]
    sub ax, bp
    expect 0                    ; then the new frame pointer
    mov ax, bp
    sub ax, sp
    expect 10                   ; three words and 4 bytes of locals
    leave
    mov ax, bp
    expect 0x1800

    mov word [DONE], 0xD0E
.idle:
    jmp .idle

on_int40:
    push bp
    mov bp, sp
    mov ax, [bp + 6]
    mov [ENTRY_FL], ax
    pop bp
    iret

on_bound:
    inc word [BOUNDS5]
    iret

on_divide_error:
    inc word [DIVERRS]
    iret
