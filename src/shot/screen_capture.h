#pragma once
// Pixels of a screen rectangle taken from the desktop image that Windows
// composes (DXGI desktop duplication on the output that shows the
// rectangle's centre), scaled down to a requested width.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ScreenCapture {

// A picture: width x height x 4 bytes, rows top to bottom without padding,
// each pixel blue, green, red, fourth byte.
struct Pixels {
  std::vector<uint8_t> bytes;
  int width = 0;
  int height = 0;
};

struct Size {
  int width = 0;
  int height = 0;
};
// The size a rectangle is scaled to: at most maxWidth wide, the height in
// proportion (64-bit product, truncated).
Size OutputSize(int width, int height, int maxWidth);

// The part of a rectangle (in desktop coordinates) that lies on an output
// whose top-left corner is (left, top) and whose image is texWidth x
// texHeight, in the output's own coordinates. Width or height may be 0 or
// negative when nothing of it lies there.
struct Crop {
  int x0 = 0;
  int y0 = 0;
  int width = 0;
  int height = 0;
};
Crop CropToOutput(int x, int y, int width, int height, int left, int top, int texWidth, int texHeight);

// Scales the crop (x0, y0, cropWidth x cropHeight) of an image with `pitch`
// bytes per row down to outWidth x outHeight: each output pixel is the mean
// of the 2 x 2 source pixels at its sampling point (the crop's last row and
// column repeat), its fourth byte 255.
std::vector<uint8_t> Downscale(const uint8_t* src, size_t pitch, int x0, int y0, int cropWidth, int cropHeight,
                               int outWidth, int outHeight);

// "<what> 0x" and the result code as 8 lower-case hexadecimal digits.
std::string HresultText(const char* what, long result);

// The rectangle (physical screen pixels, width and height at least 64)
// through desktop duplication, scaled to OutputSize(width, height,
// maxWidth). None when the capture failed; LastError then tells why.
std::optional<Pixels> Grab(int x, int y, int width, int height, int maxWidth);

// Why the last capture failed; empty before the first failure.
std::string LastError();
void SetError(std::string text);

}  // namespace ScreenCapture
