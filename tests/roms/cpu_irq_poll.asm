; cartridge: rom=0x02 save=0x00
; With IF clear, the program polls port 0xB4 for the vertical-blank request.
; The request stays latched when its enable bit is cleared and when 0xB4 is
; written, until it is acknowledged through 0xB6; a request that is not
; enabled is not latched.
cpu 186
bits 16
org 0
%include "cpu_common.inc"

SEEN_LINE  equ RESULTS + 0x00   ; line counter when the poll saw the request
SEEN       equ RESULTS + 0x01   ; port 0xB4 then
DISABLED   equ RESULTS + 0x02   ; 0xB4 after clearing the enable bit
WRITTEN    equ RESULTS + 0x03   ; 0xB4 after writing 0xB4
ACKED      equ RESULTS + 0x04   ; 0xB4 after the acknowledge
NEXT_FRAME equ RESULTS + 0x05   ; 0xB4 after the next vertical blank, not enabled
WORD_READ  equ RESULTS + 0x06   ; IN AX, 0xB3 while the request is latched
DONE       equ RESULTS + 0x08   ; 0xD0E when finished

start:
    mov ax, 0
    mov ds, ax                   ; the boot code leaves DS at its ROM: data in internal RAM
    cli
    mov al, 0xFF
    out 0xB6, al                   ; nothing pending
    mov al, 0x40
    out 0xB2, al                   ; vertical blank enabled
.poll:
    in al, 0xB4
    test al, 0x40
    jz .poll
    mov [SEEN], al
    in al, 0x02
    mov [SEEN_LINE], al
    in ax, 0xB3
    mov [WORD_READ], ax
    mov al, 0x00
    out 0xB2, al                   ; enable cleared: the request stays
    in al, 0xB4
    mov [DISABLED], al
    mov al, 0xFF
    out 0xB4, al
    in al, 0xB4
    mov [WRITTEN], al
    mov al, 0x40
    out 0xB6, al                   ; acknowledged
    in al, 0xB4
    mov [ACKED], al
    wait_line 100
    wait_line 150                  ; past the next vertical blank
    in al, 0xB4
    mov [NEXT_FRAME], al
    mov word [DONE], 0xD0E
.idle:
    jmp .idle
