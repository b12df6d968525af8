; cartridge: rom=0x02 save=0x00 color
; Internal RAM full of 0xF2 bytes, executed.
%define FILL 0xF2
%include "cpu_fill.inc"
