#include "app/game_shot.h"

#include "shot/screenshot.h"
#include "steam/game.h"

namespace Program {

ShotPicture GameShot() {
  ShotPicture picture;
  if (auto jpeg = Screenshot::CaptureGame(Checks::FindGame())) picture.jpeg = std::string(jpeg->begin(), jpeg->end());
  picture.method = Screenshot::Method();
  return picture;
}

}  // namespace Program
