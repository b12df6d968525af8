; cartridge: rom=0x02 save=0x00 color
; Sound channel 1 plays a square wave at volume 15 on both sides.
TONE_CHANNELS equ 0x01
TONE_VOLUME equ 0xFF
%include "sound_tone.inc"
