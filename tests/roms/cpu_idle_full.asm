; cartridge: rom=0x02 save=0x00
; Idle loops run pass by pass: LOCK turns the skip off.
%define IDLE_SKIP_OFF
%include "cpu_idle.inc"
