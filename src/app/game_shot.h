#pragma once
// The picture that the site's screenshot requests get: the game window's.
#include "site/site.h"

namespace Program {

// Screenshot::CaptureGame of the running game, with the method it used.
ShotPicture GameShot();

}  // namespace Program
