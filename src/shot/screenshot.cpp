#include "shot/screenshot.h"

#include "base/shared.h"
#include "shot/jpeg.h"

namespace Screenshot {

namespace {

Shared<std::string>& MethodText() {
  static Shared<std::string> text;
  return text;
}

Shared<std::string>& ErrorText() {
  static Shared<std::string> text;
  return text;
}

}  // namespace

std::string Method() { return MethodText().Get(); }
std::string LastError() { return ErrorText().Get(); }

bool IsBlackFrame(std::span<const uint8_t> pixels) {
  constexpr size_t kStep = 97 * 4;
  uint64_t sum = 0;
  for (size_t i = 0; i + 2 < pixels.size(); i += kStep) sum += unsigned(pixels[i]) + pixels[i + 1] + pixels[i + 2];
  return sum < 12 * uint64_t(pixels.size() / kStep);
}

std::optional<std::vector<uint8_t>> CaptureGame(std::optional<uint32_t> game) {
  return CaptureGame(game, SystemPlatform());
}

std::optional<std::vector<uint8_t>> CaptureGame(std::optional<uint32_t> game, const Platform& platform) {
  if (!game) return std::nullopt;
  const Foreground fg = platform.foreground();
  if (!fg.client || fg.pid != *game) {
    ErrorText().Set("на переднем плане процесс " + std::to_string(fg.pid) + ", игра " + std::to_string(*game));
    return std::nullopt;
  }
  const Area a = *fg.client;
  if (a.width < kMinSide || a.height < kMinSide) {
    ErrorText().Set("окно " + std::to_string(a.width) + "\u00D7" + std::to_string(a.height));
    return std::nullopt;
  }
  std::optional<ScreenCapture::Pixels> pixels = platform.grab(a.x, a.y, a.width, a.height, kMaxWidth);
  MethodText().Set("dxgi");
  if (!pixels) {
    MethodText().Set("gdi:" + ScreenCapture::LastError());
    pixels = platform.gdi(a.x, a.y, a.width, a.height);
  }
  if (!pixels) {
    ErrorText().Set("StretchBlt");
    return std::nullopt;
  }
  if (IsBlackFrame(pixels->bytes)) {
    ErrorText().Set("чёрный кадр (полноэкранный режим)");
    return std::nullopt;
  }
  return Jpeg::Encode(pixels->bytes, pixels->width, pixels->height, kQuality);
}

}  // namespace Screenshot
