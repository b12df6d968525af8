; cartridge: rom=0x02 save=0x00 color
; The picture of video_corner.asm on a horizontal cartridge.
%include "video_corner.asm"
