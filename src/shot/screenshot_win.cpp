// The foreground window and the GDI screen copy.
#include <windows.h>

#include "base/error.h"
#include "base/win32.h"
#include "shot/screenshot.h"

namespace Screenshot {

namespace {

// Window and screen coordinates of this thread become physical pixels
// (Windows 10 1607 and later; elsewhere nothing changes).
void UsePhysicalPixels() {
  using SetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
  static const auto set = Win32::Bind<SetContext>(L"user32.dll", "SetThreadDpiAwarenessContext");
  if (set) set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

Foreground ForegroundWindow() {
  UsePhysicalPixels();
  Foreground f;
  HWND fg = GetForegroundWindow();
  if (!fg) return f;
  DWORD pid = 0;
  GetWindowThreadProcessId(fg, &pid);
  f.pid = pid;
  RECT rc{};
  if (!GetClientRect(fg, &rc)) return f;
  POINT origin{0, 0};
  ClientToScreen(fg, &origin);
  f.client = Area{origin.x, origin.y, rc.right - rc.left, rc.bottom - rc.top};
  return f;
}

}  // namespace

std::optional<ScreenCapture::Pixels> CaptureGdi(int x, int y, int width, int height) {
  const ScreenCapture::Size out = ScreenCapture::OutputSize(width, height, kMaxWidth);
  // Declared in this order, they are released in the reverse one: the
  // previous object selected back, the section deleted, then both DCs.
  Win32::WindowDc screen(nullptr);
  Win32::MemoryDc memory(CreateCompatibleDC(screen.Get()));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = out.width;
  info.bmiHeader.biHeight = -out.height;  // rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  Win32::GdiObject<HBITMAP> section(CreateDIBSection(memory.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!section || !bits) throw Error("GdiError", "CreateDIBSection failed");
  Win32::Selection selected(memory.Get(), section.Get());
  SetStretchBltMode(memory.Get(), HALFTONE);
  if (!StretchBlt(memory.Get(), 0, 0, out.width, out.height, screen.Get(), x, y, width, height, SRCCOPY))
    return std::nullopt;
  GdiFlush();
  const auto* first = static_cast<const uint8_t*>(bits);
  ScreenCapture::Pixels p;
  p.bytes.assign(first, first + size_t(out.width) * size_t(out.height) * 4);
  p.width = out.width;
  p.height = out.height;
  return p;
}

const Platform& SystemPlatform() {
  static const Platform platform{ForegroundWindow, ScreenCapture::Grab, CaptureGdi};
  return platform;
}

}  // namespace Screenshot
