; cartridge: rom=0x02 save=0x00 color
; Internal RAM full of 0x64 bytes, executed: one-byte no-operations on the
; V30MZ (the older NEC chips' REPNC prefix), so the CPU runs through RAM.
%define FILL 0x64
%include "cpu_fill.inc"
