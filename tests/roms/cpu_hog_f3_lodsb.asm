; cartridge: rom=0x02 save=0x00
; REPC LODSB with CF set: LODS leaves CF alone, so all 65535 bytes.
%define HOG_SETUP stc
%define HOG_REPEAT 0x65, 0xAC
%include "cpu_hog.inc"
