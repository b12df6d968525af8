; cartridge: rom=0x02 save=0x00
; REP MOVSW over 65535 words.
%define HOG_SETUP cld
%define HOG_REPEAT 0xF3, 0xA5
%include "cpu_hog.inc"
