; cartridge: rom=0x02 save=0x00 color
; REPNE OUTSW to ports 0x47 and 0x48: every element writes 0x80 into the
; DMA length's high byte and starts a 32 KB general DMA. A pass is 16
; elements from ROM at linear 0x20000, so that the source, counting on,
; never reaches the save RAM (which stops a DMA).
%define HOG_SETUP call dma_from_rom
%define HOG_COUNT 16
%define HOG_REPEAT 0xF2, 0x6F
%include "cpu_hog.inc"

dma_from_rom:
    xor al, al
    out 0x40, al
    out 0x41, al
    mov al, 0x02
    out 0x42, al
    mov dx, 0x47
    ret
