; cartridge: rom=0x02 save=0x00 color
; Execution in an unmapped bank (all 0xFF).
%include "cpu_fill.inc"
