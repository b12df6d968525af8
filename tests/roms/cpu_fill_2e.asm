; cartridge: rom=0x02 save=0x00 color
; Internal RAM full of 0x2E bytes, executed.
%define FILL 0x2E
%include "cpu_fill.inc"
