; cartridge: rom=0x02 save=0x00
; REP LODSB over 65535 bytes.
%define HOG_SETUP cld
%define HOG_REPEAT 0xF3, 0xAC
%include "cpu_hog.inc"
