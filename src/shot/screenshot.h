#pragma once
// A JPEG of the game window's client area, taken only while that window is
// in front: desktop duplication first, a GDI screen copy when that fails,
// then the black-frame test and the encoder at quality 70.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shot/screen_capture.h"

namespace Screenshot {

inline constexpr int kMinSide = 64;
inline constexpr int kMaxWidth = 1280;
inline constexpr int kQuality = 70;

// How the last capture that got as far as taking pixels took them: "dxgi",
// or "gdi:" and the reason desktop duplication failed. Empty at start.
std::string Method();
// Why the last capture gave no picture. Empty at start; a later success
// leaves it as it is.
std::string LastError();

// The client area of a window in physical screen pixels.
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
struct Foreground {
  uint32_t pid = 0;           // process of the foreground window; 0 without one
  std::optional<Area> client;  // none without a foreground window or when its client area is unknown
};

// What a capture asks of the system.
struct Platform {
  // The foreground window, with the calling thread made per-monitor DPI aware.
  std::function<Foreground()> foreground;
  // ScreenCapture::Grab; on none, ScreenCapture::LastError tells why.
  std::function<std::optional<ScreenCapture::Pixels>(int x, int y, int width, int height, int maxWidth)> grab;
  // CaptureGdi.
  std::function<std::optional<ScreenCapture::Pixels>(int x, int y, int width, int height)> gdi;
};
// The Win32 one (natively: no foreground window).
const Platform& SystemPlatform();

// The JPEG of the game's window (`game`: the game's process id, none when it
// does not run), or none; Method and LastError tell how and why. Errors of
// the GDI copy reach the caller.
std::optional<std::vector<uint8_t>> CaptureGame(std::optional<uint32_t> game);
std::optional<std::vector<uint8_t>> CaptureGame(std::optional<uint32_t> game, const Platform& platform);

// A GDI copy of the screen rectangle scaled to at most kMaxWidth; none when
// the copy fails. Throws when no bitmap can be made for it.
std::optional<ScreenCapture::Pixels> CaptureGdi(int x, int y, int width, int height);

// Whether a picture is (nearly) black, judged from every 97th pixel.
bool IsBlackFrame(std::span<const uint8_t> pixels);

}  // namespace Screenshot
