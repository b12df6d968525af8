; cartridge: rom=0x02 save=0x00 color
; Internal RAM full of 0x26 bytes, executed.
%define FILL 0x26
%include "cpu_fill.inc"
