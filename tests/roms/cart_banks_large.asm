; cartridge: rom=0x02 banks=16
; A 1 MB image whose footer declares 512 KB: all 16 banks load, ending at entry
; 255, and repeat every 16 entries below.
%include "cart_banks.inc"
