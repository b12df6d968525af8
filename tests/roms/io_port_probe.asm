; cartridge: rom=0x02 save=0x00 color
; Writes 0x00 and then 0xFF to each port 0x00-0xB7 and reads it back after
; each: RESULTS + 2 * port holds what 0x00 left, + 1 what 0xFF left. Each
; port gets its old value back afterwards. On the colour console it probes
; twice: in mono mode (RESULTS) and in colour mode (RESULTS + 0x200, port
; 0x60 bit 7 set first). Interrupts stay off. 0xD0E at RESULTS + 0x400 once
; done.
cpu 186
bits 16
org 0
%include "cpu_common.inc"

start:
    cli
    mov ax, 0
    mov ds, ax
    mov es, ax
    mov di, RESULTS
    call probe
    in al, 0xA0
    test al, 0x02                    ; the colour console?
    jz .done
    mov al, 0x80
    out 0x60, al
    mov di, RESULTS + 0x200
    call probe
    mov al, 0
    out 0x60, al
.done:
    mov word [RESULTS + 0x400], 0xD0E
.idle:
    jmp short .idle

; Probes ports 0x00-0xB7 into [DI], two bytes a port.
probe:
    xor dx, dx
.port:
    cmp dx, 0x60                     ; the display mode: probed by the mode switch itself
    je .next
    in al, dx
    mov bl, al                       ; the old value
    mov al, 0x00
    out dx, al
    nop
    in al, dx
    mov [di], al
    mov al, 0xFF
    out dx, al
    nop
    in al, dx
    mov [di + 1], al
    mov al, bl
    out dx, al
.next:
    add di, 2
    inc dx
    cmp dx, 0xB8
    jb .port
    mov al, 0
    out 0xB2, al                     ; no request enabled, none latched
    mov al, 0xFF
    out 0xB6, al
    ret
