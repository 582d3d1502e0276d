#include "shot/screen_capture.h"

#include <algorithm>
#include <cstdio>

#include "base/shared.h"

namespace ScreenCapture {

namespace {

Shared<std::string>& ErrorText() {
  static Shared<std::string> text;
  return text;
}

}  // namespace

Size OutputSize(int width, int height, int maxWidth) {
  if (width <= 0 || height <= 0) return {};
  const int outWidth = std::min(width, maxWidth);
  return {outWidth, int(int64_t(height) * outWidth / width)};
}

Crop CropToOutput(int x, int y, int width, int height, int left, int top, int texWidth, int texHeight) {
  const int64_t rx = int64_t(x) - left, ry = int64_t(y) - top;
  const int64_t x0 = std::max<int64_t>(rx, 0), y0 = std::max<int64_t>(ry, 0);
  const int64_t x1 = std::min<int64_t>(texWidth, rx + width), y1 = std::min<int64_t>(texHeight, ry + height);
  return {int(x0), int(y0), int(std::max<int64_t>(x1 - x0, 0)), int(std::max<int64_t>(y1 - y0, 0))};
}

std::vector<uint8_t> Downscale(const uint8_t* src, size_t pitch, int x0, int y0, int cropWidth, int cropHeight,
                               int outWidth, int outHeight) {
  std::vector<uint8_t> out(size_t(outWidth) * size_t(outHeight) * 4);
  // Byte offsets of each output column's two sample columns.
  std::vector<size_t> left(static_cast<size_t>(outWidth)), right(static_cast<size_t>(outWidth));
  const int lastX = x0 + cropWidth - 1, lastY = y0 + cropHeight - 1;
  for (int j = 0; j < outWidth; ++j) {
    const int sx = x0 + int(int64_t(j) * cropWidth / outWidth);
    left[size_t(j)] = size_t(sx) * 4;
    right[size_t(j)] = size_t(std::min(sx + 1, lastX)) * 4;
  }
  uint8_t* o = out.data();
  for (int i = 0; i < outHeight; ++i) {
    const int sy = y0 + int(int64_t(i) * cropHeight / outHeight);
    const uint8_t* row0 = src + size_t(sy) * pitch;
    const uint8_t* row1 = src + size_t(std::min(sy + 1, lastY)) * pitch;
    for (int j = 0; j < outWidth; ++j, o += 4) {
      const uint8_t* a = row0 + left[size_t(j)];
      const uint8_t* b = row0 + right[size_t(j)];
      const uint8_t* c = row1 + left[size_t(j)];
      const uint8_t* d = row1 + right[size_t(j)];
      for (int k = 0; k < 3; ++k) o[k] = uint8_t((unsigned(a[k]) + b[k] + c[k] + d[k]) >> 2);
      o[3] = 255;
    }
  }
  return out;
}

std::string HresultText(const char* what, long result) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", unsigned(result));
  return std::string(what) + " 0x" + hex;
}

std::string LastError() { return ErrorText().Get(); }
void SetError(std::string text) { ErrorText().Set(std::move(text)); }

}  // namespace ScreenCapture
