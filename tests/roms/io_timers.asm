; cartridge: rom=0x02 save=0x00 color
; The line timer (ports 0xA2, 0xA4/0xA5, counter 0xA8/0xA9) as the console
; runs it. For each case of the table at CASES, from line 20 of a frame:
; the reload value is written, then up to three phases each write the
; control port (bit 0 on, bit 1 repeat) and wait a number of lines. Then
; RESULTS + 4 * case holds the counter (word) and what port 0xB4 reads
; (byte: 0x80 when the line timer's request was raised). The timer is
; turned off and every request acknowledged before each case; only the
; line timer's request is enabled and the CPU takes no interrupt.
; RESULTS + 0x40 holds the number of cases run, 0xD0E at + 0x42 once done.
cpu 186
bits 16
org 0
%include "cpu_common.inc"

CASE_BYTES equ 8
START_LINE equ 20

start:
    cli
    mov ax, 0
    mov ds, ax
    mov es, ax
    mov word [RESULTS + 0x40], 0
    mov al, 0x80
    out 0xB2, al                     ; only the line timer's request
    mov si, cases
    mov di, RESULTS
.case:
    cmp si, cases_end
    jae .done
    mov al, 0
    out 0xA2, al                     ; timer off
    mov al, 0xFF
    out 0xB6, al                     ; acknowledge everything
    mov bl, START_LINE
    call wait_for_line
    mov ax, [cs:si]                  ; the reload value
    out 0xA4, ax
    mov cx, 3
    push si
    add si, 2
.phase:
    mov al, [cs:si]                  ; control
    mov ah, [cs:si + 1]              ; lines
    cmp ah, 0
    je .next_phase
    out 0xA2, al
    add bl, ah
    call wait_for_line
.next_phase:
    add si, 2
    loop .phase
    pop si
    in ax, 0xA8
    mov [di], ax
    in al, 0xB4
    mov [di + 2], al
    add di, 4
    add si, CASE_BYTES
    inc word [RESULTS + 0x40]
    jmp .case
.done:
    mov al, 0
    out 0xA2, al
    mov word [RESULTS + 0x42], 0xD0E
.idle:
    jmp .idle

; Waits until the line counter reads BL (the line after BL's start when it
; is already there: a case never starts in the middle of its first line).
wait_for_line:
    in al, 0x02
    cmp al, bl
    je wait_for_line
.again:
    in al, 0x02
    cmp al, bl
    jne .again
    ret

; reload value (word), then three (control, lines) phases; 0 lines: none.
cases:
    dw 0                             ; 0: a counter at 0 does not count, on and repeating
    db 0x03, 60, 0, 0, 0, 0
    dw 300                           ; 1: off: the count is not written back
    db 0x00, 60, 0, 0, 0, 0
    dw 300                           ; 2: on, repeating: it counts
    db 0x03, 60, 0, 0, 0, 0
    dw 300                           ; 3: on, one shot: it counts
    db 0x01, 60, 0, 0, 0, 0
    dw 300                           ; 4: off and repeating: not written back
    db 0x02, 60, 0, 0, 0, 0
    dw 300                           ; 5: on 20 lines, off 20, on 40: no reload
    db 0x01, 20, 0x00, 20, 0x01, 40
    dw 1                             ; 6: a count of 1 fires even while off
    db 0x00, 2, 0, 0, 0, 0
    dw 3                             ; 7: one shot: stops at 0 after firing
    db 0x01, 10, 0, 0, 0, 0
    dw 3                             ; 8: repeating: 0 fetches the reload value
    db 0x03, 4, 0, 0, 0, 0
cases_end:
