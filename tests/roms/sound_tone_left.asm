; cartridge: rom=0x02 save=0x00 color
; Sound channel 1 plays a square wave at volume 15 on the left, 0 on the right.
TONE_CHANNELS equ 0x01
TONE_VOLUME equ 0xF0
%include "sound_tone.inc"
