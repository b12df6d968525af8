; cartridge: rom=0x03 banks=6
; A 384 KB image whose footer declares 1 MB: its 6 banks load, ending at entry
; 255, and repeat every 8 entries below; the 2 entries of each period beyond
; the ROM read 0xFF.
%include "cart_banks.inc"
