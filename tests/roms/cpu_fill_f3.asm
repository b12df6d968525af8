; cartridge: rom=0x02 save=0x00 color
; Internal RAM full of 0xF3 bytes, executed.
%define FILL 0xF3
%include "cpu_fill.inc"
