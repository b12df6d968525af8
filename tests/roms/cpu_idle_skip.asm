; cartridge: rom=0x02 save=0x00
; Idle loops with the idle-loop skip in force.
%include "cpu_idle.inc"
