; cartridge: rom=0x02 save=0x00
; REPNE INSW from port 0x02 over 65535 words.
%define HOG_SETUP mov dx, 0x02
%define HOG_REPEAT 0xF2, 0x6D
%include "cpu_hog.inc"
