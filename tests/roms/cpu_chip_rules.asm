; cartridge: rom=0x02 save=0x00 color
; The V30MZ's own results where the x86 manuals leave a flag undefined, one
; table per instruction family: shifts and rotates by any count, the
; multiplies (unsigned MUL's ZF by console: set on the colour console's chip,
; cleared on the mono one's), the divides with the multiplier's CF and OF
; that the 16/8 forms repeat, AAM and AAD with any base, the decimal
; adjusts, the undefined opcodes, and the single-step trap. The values are
; those measured on the console (WSCpuTest's cases).
; Each case sets AX, BX, CX, DX and the flags, runs its bytes, and compares
; AX, DX, the six arithmetic flags and whether a divide fault was taken;
; CASES counts the cases, FAILS the mismatches, FIRST names the first
; mismatch (1-based) with what was seen in SEEN_*, DONE is set at the end.
cpu 186
bits 16
org 0
%include "cpu_common.inc"

CASES    equ RESULTS + 0x00
FAILS    equ RESULTS + 0x02
DONE     equ RESULTS + 0x04   ; 0xD0E when finished
FIRST    equ RESULTS + 0x06
SEEN_AX  equ RESULTS + 0x08
SEEN_DX  equ RESULTS + 0x0A
SEEN_FL  equ RESULTS + 0x0C
FAULTED  equ RESULTS + 0x0E
MUL_ZF   equ RESULTS + 0x10   ; ZF of unsigned MUL on this console: 0x40 colour, 0 mono
TRAPS    equ RESULTS + 0x12   ; single-step traps taken
TRAP_IP  equ RESULTS + 0x14   ; return offsets of the first traps
HITS_41  equ RESULTS + 0x20
TEMP     equ RESULTS + 0x22
%define FLAGS6 0x08D5           ; OF SF ZF AF PF CF

%define C 0x001
%define P 0x004
%define A 0x010
%define Z 0x040
%define S 0x080
%define O 0x800
%define MZ 0x8000                 ; in an expected flags word: unsigned MUL's ZF of this console

; check AX, BX, CX, DX, flags in, AX out, DX out, flags out, fault, bytes...
; fault: 0 none; 1 a divide fault, ZF not compared; 2 a divide fault, ZF compared.
%macro check 10+
    inc word [CASES]
    mov byte [FAULTED], 0
    mov ax, %1
    mov bx, %2
    mov cx, %3
    mov dx, %4
    push word %5
    popf
    db %10
    pushf
    mov [SEEN_AX], ax
    mov [SEEN_DX], dx
    pop ax
    and ax, FLAGS6
%if %9 == 1
    and ax, FLAGS6 & ~Z
%endif
    mov [SEEN_FL], ax
    mov ax, (%8) & FLAGS6
%if (%8) & MZ
    or ax, [MUL_ZF]
%endif
%if %9 == 1
    and ax, FLAGS6 & ~Z
%endif
    cmp [SEEN_FL], ax
    jne %%bad
    cmp word [SEEN_AX], %6
    jne %%bad
    cmp word [SEEN_DX], %7
    jne %%bad
    cmp byte [FAULTED], (%9 != 0)
    je %%ok
%%bad:
    call failed
%%ok:
%endmacro

; Prefixes that leave the multiplier's carry set or clear (CX is 0x0400):
; IMUL CX, CX, 0x7F (carries) or IMUL CX, CX, 0 (does not).
%define MULC 0x6B, 0xC9, 0x7F
%define MULNC 0x6B, 0xC9, 0x00

start:
    cli
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, 0x2000
    mov word [CASES], 0
    mov word [FAILS], 0
    mov word [FIRST], 0
    mov word [TRAPS], 0
    mov word [HITS_41], 0
    set_vector 0, on_divide_fault
    set_vector 1, on_trap
    set_vector 0x41, on_int41
    mov word [MUL_ZF], 0
    in al, 0xA0                  ; bit 1: the colour console
    test al, 2
    jz .mono
    mov word [MUL_ZF], Z
.mono:

    ; --- Shifts and rotates: count modulo 32; a count of 0 keeps CF but
    ; writes OF (CF XOR top bit for ROL/RCL/SHL, the two top bits for the
    ; others) and, for the shifts, SF ZF PF, clearing AF.
    check 0x0081, 0, 0,  0, C,         0x0081, 0, C,         0, 0xD2, 0xC0   ; ROL AL,CL by 0
    check 0x0081, 0, 0,  0, 0,         0x0081, 0, O,         0, 0xD2, 0xC0   ; ROL AL,CL by 0
    check 0x0001, 0, 8,  0, C|O,       0x0001, 0, 0,         0, 0xD2, 0xC8   ; ROR AL,CL by 8
    check 0x0080, 0, 9,  0, 0,         0x0080, 0, O,         0, 0xD2, 0xD0   ; RCL AL,CL by 9
    check 0x0001, 0, 1,  0, C,         0x0080, 0, C|O,       0, 0xD2, 0xD8   ; RCR AL,CL by 1
    check 0x0055, 0, 32, 0, C|A|Z,     0x0055, 0, C|O|P,     0, 0xD2, 0xE0   ; SHL AL,CL by 32 = 0
    check 0x0001, 0, 8,  0, 0,         0x0000, 0, C|O|Z|P,   0, 0xD2, 0xE0   ; SHL AL,CL by 8
    check 0x00FF, 0, 9,  0, C,         0x0000, 0, Z|P,       0, 0xD2, 0xE0   ; SHL AL,CL by 9
    check 0x0080, 0, 1,  0, A,         0x0040, 0, O,         0, 0xD2, 0xE8   ; SHR AL,CL by 1
    check 0x00C0, 0, 0,  0, O,         0x00C0, 0, S|P,       0, 0xD2, 0xE8   ; SHR AL,CL by 0
    check 0x0080, 0, 0,  0, 0,         0x0080, 0, O|S,       0, 0xD2, 0xF8   ; SAR AL,CL by 0
    check 0x0081, 0, 20, 0, O|A,       0x00FF, 0, C|S|P,     0, 0xD2, 0xF8   ; SAR AL,CL by 20
    check 0x8000, 0, 17, 0, C|O,       0x0000, 0, Z|P,       0, 0xD3, 0xE8   ; SHR AX,CL by 17
    check 0x8001, 0, 17, 0, 0,         0x0003, 0, C|O,       0, 0xD3, 0xC0   ; ROL AX,CL by 17
    check 0x101A, 0, 0,  0, S|C,       0x1000, 0, S|C,       0, 0xC0, 0xF0, 0x02   ; /6 clears AL
    check 0x501A, 0, 0,  0, Z,         0x0000, 0, Z,         0, 0xC1, 0xF0, 0x03   ; /6 clears AX

    ; --- Multiplies: AF PF SF cleared, CF = OF = the product leaves the
    ; lower half; IMUL sets ZF, unsigned MUL as the console's chip does.
    check 0x0010, 0x10, 0, 0, S|A|P,   0x0100, 0, C|O|MZ,    0, 0xF6, 0xE3   ; MUL BL
    check 0x0003, 0x05, 0, 0, 0,       0x000F, 0, MZ,        0, 0xF6, 0xE3   ; MUL BL
    check 0xFFFF, 0xFFFF, 0, 0, 0,     0x0001, 0xFFFE, C|O|MZ, 0, 0xF7, 0xE3 ; MUL BX
    check 0x00FF, 0x01, 0, 0, C|O|S,   0xFFFF, 0, Z,         0, 0xF6, 0xEB   ; IMUL BL
    check 0x0080, 0x80, 0, 0, 0,       0x4000, 0, C|O|Z,     0, 0xF6, 0xEB   ; IMUL BL
    check 0x0000, 0x0005, 0, 0, 0,     0x000F, 0, Z,         0, 0x6B, 0xC3, 0x03       ; IMUL AX,BX,3
    check 0x0000, 0x0100, 0, 0, 0,     0x0000, 0, C|O|Z,     0, 0x69, 0xC3, 0x00, 0x03 ; IMUL AX,BX,300

    ; --- Divides. The 16/8 DIV takes CF and OF from the last multiply; ZF
    ; is set for a remainder of 0 and an odd quotient; AF PF SF cleared.
    check 9,      3, 0x400, 0, S|P|A,  0x0003, 0, Z,         0, MULNC, 0xF6, 0xF3   ; DIV BL
    check 100,    7, 0x400, 0, 0,      0x020E, 0, C|O,       0, MULC, 0xF6, 0xF3    ; DIV BL, CF OF kept
    check 0x1234, 0, 0x400, 0, 0,      0x1234, 0, C|O,       1, MULC, 0xF6, 0xF3    ; DIV BL by 0
    check 0x0300, 3, 0x400, 0, C|O,    0x0300, 0, 0,         1, MULNC, 0xF6, 0xF3   ; DIV BL too large
    ; IDIV 16/8: SF ZF PF from AL, AF CF OF cleared; magnitudes: -128 faults;
    ; 0x8000 / 0 gives 0x0081 without a fault.
    check 0x8000, 0, 0x400, 0, 0,      0x0081, 0, P|S,       0, MULC, 0xF6, 0xFB    ; IDIV BL
    check 0xFF80, 1, 0x400, 0, 0,      0xFF80, 0, C|O,       1, MULC, 0xF6, 0xFB    ; IDIV -128 faults
    check 0xFF81, 1, 0x400, 0, 0,      0x0081, 0, S|P,       0, MULC, 0xF6, 0xFB    ; IDIV -127
    check 0x0000, 5, 0x400, 0, C|O,    0x0000, 0, Z|P,       0, MULC, 0xF6, 0xFB    ; IDIV 0 / 5
    ; 32/16: CF OF cleared too, ZF for remainder 0 and an odd quotient.
    check 0x7533, 3, 0x400, 0, C|O|S,  0x2711, 0, Z,         0, MULC, 0xF7, 0xF3    ; DIV BX
    check 0x0000, 0, 0x400, 0x8000, 0, 0x8001, 0, Z,         0, MULC, 0xF7, 0xFB    ; IDIV 80000000 / 0
    check 0x8000, 1, 0x400, 0xFFFF, 0, 0x8000, 0xFFFF, 0,    1, MULC, 0xF7, 0xFB    ; IDIV -32768 faults
    check 0x1234, 0, 0x400, 0x0001, 0, 0x1234, 0x0001, 0,    1, MULC, 0xF7, 0xF3    ; DIV BX by 0

    ; --- AAM and AAD with any base. AAM 0 faults: AX kept, CF OF from the
    ; last multiply, ZF set while AL is below 0x40.
    check 0x0023, 0, 0x400, 0, 0,      0x0203, 0, P,         0, 0xD4, 0x10          ; AAM 16
    check 0x00FF, 0, 0x400, 0, C|O|A,  0x2403, 0, P,         0, 0xD4, 0x07          ; AAM 7
    check 0x123F, 0, 0x400, 0, S|A|P,  0x123F, 0, C|O|Z,     2, MULC, 0xD4, 0x00    ; AAM 0, AL 3F
    check 0x1240, 0, 0x400, 0, Z,      0x1240, 0, 0,         2, MULNC, 0xD4, 0x00   ; AAM 0, AL 40
    check 0x80F0, 0, 0, 0, 0,          0x0070, 0, C|O,       0, 0xD5, 0x01          ; AAD 1
    check 0x0C08, 0, 0, 0, 0,          0x0080, 0, A|O|S,     0, 0xD5, 0x0A          ; AAD 10
    check 0x1E00, 0, 0, 0, C,          0x00E0, 0, S,         0, 0xD5, 0x10          ; AAD 16

    ; --- Decimal adjusts: DAA/DAS decide both steps from AL as it was, OF is
    ; the overflow of new AL - old AL; AAA/AAS set AF CF ZF together, SF the
    ; other way, OF cleared, PF set.
    check 0x007A, 0, 0, 0, 0,          0x0080, 0, A|O|S,     0, 0x27   ; DAA
    check 0x009A, 0, 0, 0, O,          0x0000, 0, C|A|Z|P,   0, 0x27   ; DAA
    check 0x0000, 0, 0, 0, A,          0x00FA, 0, A|S|P,     0, 0x2F   ; DAS: no borrow into CF
    check 0x0080, 0, 0, 0, A,          0x007A, 0, A|O,       0, 0x2F   ; DAS
    check 0x010B, 0, 0, 0, S|O,        0x0201, 0, C|A|Z|P,   0, 0x37   ; AAA
    check 0x0035, 0, 0, 0, C|Z|O,      0x0005, 0, S|P,       0, 0x37   ; AAA
    check 0x0302, 0, 0, 0, A,          0x020C, 0, C|A|Z|P,   0, 0x3F   ; AAS
    check 0x0309, 0, 0, 0, C,          0x0309, 0, S|P,       0, 0x3F   ; AAS

    ; --- Undefined opcodes: one-byte no-operations (0x0F, 0x63-0x67, WAIT),
    ; two-byte ones (0xD8-0xDF); the instruction after them runs as itself.
    check 0x0042, 0, 0, 0, 0,          0x0084, 0, O|S|P,     0, 0xF8, 0x0F, 0x12, 0xC0         ; 0F, ADC AL,AL
    check 0x0001, 0, 0, 0, 0,          0x0003, 0, P,         0, 0xF9, 0x64, 0x12, 0xC0         ; 64
    check 0x0080, 0, 0, 0, 0,          0x0000, 0, C|O|Z|P,   0, 0xF8, 0x65, 0x12, 0xC0         ; 65
    check 0x0010, 0, 0, 0, 0,          0x0020, 0, 0,         0, 0xF8, 0x63, 0x66, 0x67, 0x9B, 0xD8, 0xC0, 0x12, 0xC0
    check 0x1200, 0, 0, 0, 0,          0x12FF, 0, C,         0, 0xF9, 0xD6                     ; SALC
    ; LEA CX with the register form C8: [BX + AX]; MOV AX, CX
    check 0x1234, 0x5678, 0, 0, 0,     0x68AC, 0, 0,         0, 0x8D, 0xC8, 0x89, 0xC8
    ; MOV DS, AX through reg field 7 (DS); MOV AX, DS (PUSH/POP DS around it)
    check 0x1234, 0, 0, 0, 0,          0x1234, 0, Z|P,       0, 0x1E, 0x8E, 0xF8, 0x31, 0xC0, 0x8C, 0xD8, 0x1F
    ; FE /6 pushes AX as FF /6 does; then AX = 0, POP AX
    check 0xFE5A, 0, 0, 0, 0,          0xFE5A, 0, Z|P,       0, 0xFE, 0xF0, 0x31, 0xC0, 0x58

    ; --- The single-step trap: after each instruction that began with TF
    ; set, so first after the one after the POPF that set it; not after
    ; an INT (its handler runs without TF), but after the instruction its
    ; IRET returns to; and after the POPF that clears TF.
    push word 0x0100
    popf                         ; TF set: no trap after this POPF
.t1:
    nop                          ; trap 1, returning to .t2
.t2:
    int 0x41                     ; no trap
.t3:
    nop                          ; trap 2 (its handler left untraced)
.t4:
    push word 0x0000             ; trap 3
    popf                         ; TF cleared: trap 4
.t5:
    nop
    mov word [TEMP], 0
    inc word [CASES]
    cmp word [TRAPS], 4
    jne .trap_bad
    cmp word [HITS_41], 1
    jne .trap_bad
    cmp word [TRAP_IP], .t2
    jne .trap_bad
    cmp word [TRAP_IP + 2], .t4
    jne .trap_bad
    cmp word [TRAP_IP + 6], .t5
    je .trap_ok
.trap_bad:
    call failed
.trap_ok:

    mov word [DONE], 0xD0E
.idle:
    hlt
    jmp .idle

; Counts a mismatch and keeps what the first one saw.
failed:
    inc word [FAILS]
    cmp word [FIRST], 0
    jne .kept
    mov ax, [CASES]
    mov [FIRST], ax
    mov ax, [SEEN_AX]
    mov [RESULTS + 0x30], ax
    mov ax, [SEEN_DX]
    mov [RESULTS + 0x32], ax
    mov ax, [SEEN_FL]
    mov [RESULTS + 0x34], ax
.kept:
    ret

on_divide_fault:
    mov byte [FAULTED], 1
    iret

on_int41:
    inc word [HITS_41]
    iret

; Logs the return offset of the first four traps.
on_trap:
    push bx
    push bp
    mov bp, sp
    mov bx, [TRAPS]
    cmp bx, 4
    jae .full
    shl bx, 1
    push ax
    mov ax, [bp + 4]
    mov [TRAP_IP + bx], ax
    pop ax
.full:
    inc word [TRAPS]
    pop bp
    pop bx
    iret
