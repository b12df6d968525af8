// The app's icon and the title picture shown while no game is on screen.
#pragma once

#include <QIcon>
#include <QImage>

namespace volarion::shell {

QIcon app_icon();
// The 201 x 67 title picture.
QImage title_picture();

}  // namespace volarion::shell
