; cartridge: rom=0x02 save=0x00 color
; REPNE OUTSW to ports 0x47 and 0x48: every element writes 0x80 into the
; DMA length's high byte and starts a 32 KB general DMA.
%define HOG_SETUP mov dx, 0x47
%define HOG_REPEAT 0xF2, 0x6F
%include "cpu_hog.inc"
