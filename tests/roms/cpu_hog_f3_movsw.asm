; cartridge: rom=0x02 save=0x00
; REPNC MOVSW with CF clear: MOVS leaves CF alone, so all 65535 words.
%define HOG_SETUP clc
%define HOG_REPEAT 0x64, 0xA5
%include "cpu_hog.inc"
