; cartridge: rom=0x02 save=0x00 color
; The console's loudest sound: all four channels play the same square wave
; between levels 15 and 0, in phase, at volume 15 on both sides.
TONE_CHANNELS equ 0x0F
TONE_VOLUME equ 0xFF
%include "sound_tone.inc"
