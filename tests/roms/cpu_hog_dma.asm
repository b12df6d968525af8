; cartridge: rom=0x02 save=0x00 color
; A 32 KB general DMA restarted in a loop.
%define HOG_DMA
%include "cpu_hog.inc"
