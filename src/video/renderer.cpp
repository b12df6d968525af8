// Placeholder: frames are not drawn until the renderer lands.
#include "video/renderer.h"

#include "core/memory.h"
#include "video/display.h"

namespace volarion::video {

void render_frame() { present_frame(core::vertical_game); }

}  // namespace volarion::video
