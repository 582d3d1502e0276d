// Without Windows there is no desktop duplication.
#include "shot/screen_capture.h"

namespace ScreenCapture {

std::optional<Pixels> Grab(int, int, int, int, int) {
  SetError("нет DXGI");
  return std::nullopt;
}

}  // namespace ScreenCapture
