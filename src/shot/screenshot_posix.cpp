// Without Windows there is no foreground window and no screen to copy.
#include "shot/screenshot.h"

namespace Screenshot {

std::optional<ScreenCapture::Pixels> CaptureGdi(int, int, int, int) { return std::nullopt; }

const Platform& SystemPlatform() {
  static const Platform platform{[] { return Foreground{}; }, ScreenCapture::Grab, CaptureGdi};
  return platform;
}

}  // namespace Screenshot
