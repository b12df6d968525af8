; cartridge: rom=0x02 save=0x00 color
; Internal RAM full of 0x64 bytes, executed.
%define FILL 0x64
%include "cpu_fill.inc"
