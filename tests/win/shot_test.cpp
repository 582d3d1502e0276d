// The screenshot on the real platform under Wine with Xvfb: a window of this
// process in front stands in for the game's. Wine has no desktop
// duplication, so every picture comes from the GDI copy.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "shot/screen_capture.h"
#include "shot/screenshot.h"

namespace {

// A borderless window of this process in front, its client area painted
// with tiles whose colour tells their position.
class TestWindow {
 public:
  TestWindow(int x, int y, int width, int height) : width_(width), height_(height) {
    static const ATOM cls = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = Proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"VelkZintorShotTest";
      return RegisterClassW(&wc);
    }();
    hwnd_ = CreateWindowExW(0, MAKEINTATOM(cls), L"", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(hwnd_);
    UpdateWindow(hwnd_);
    Pump();
  }
  ~TestWindow() { DestroyWindow(hwnd_); Pump(); }
  HWND Get() const { return hwnd_; }

  // Blue, green, red of a tile.
  static void Tile(int tx, int ty, uint8_t bgr[3]) {
    bgr[0] = uint8_t(tx * 40 + 20);
    bgr[1] = uint8_t(ty * 40 + 20);
    bgr[2] = uint8_t((tx + ty) % 2 ? 230 : 60);
  }
  static void Pump() {
    for (int i = 0; i < 20; ++i) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(10);
    }
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wp, lp);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    for (int ty = 0; ty * 50 < rc.bottom; ++ty)
      for (int tx = 0; tx * 50 < rc.right; ++tx) {
        uint8_t c[3];
        Tile(tx, ty, c);
        HBRUSH brush = CreateSolidBrush(RGB(c[2], c[1], c[0]));
        RECT r{tx * 50, ty * 50, tx * 50 + 50, ty * 50 + 50};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
      }
    EndPaint(hwnd, &ps);
    return 0;
  }

  HWND hwnd_;
  int width_, height_;
};

// Whether a picture of the window shows its tiles (centres of the tiles
// wholly inside, within a small tolerance).
::testing::AssertionResult ShowsTiles(const ScreenCapture::Pixels& p) {
  for (int ty = 0; ty * 50 + 50 <= p.height; ++ty)
    for (int tx = 0; tx * 50 + 50 <= p.width; ++tx) {
      uint8_t want[3];
      TestWindow::Tile(tx, ty, want);
      const uint8_t* got = &p.bytes[(size_t(ty * 50 + 25) * size_t(p.width) + size_t(tx * 50 + 25)) * 4];
      for (int k = 0; k < 3; ++k)
        if (std::abs(int(got[k]) - int(want[k])) > 3)
          return ::testing::AssertionFailure() << "tile " << tx << "," << ty << " channel " << k << ": "
                                               << int(got[k]) << " for " << int(want[k]);
    }
  return ::testing::AssertionSuccess();
}

const uint32_t kOwnPid = GetCurrentProcessId();

TEST(ShotWin, DesktopDuplicationIsMissingUnderWine) {
  TestWindow w(40, 30, 400, 300);
  EXPECT_FALSE(ScreenCapture::Grab(40, 30, 400, 300, Screenshot::kMaxWidth));
  EXPECT_EQ(ScreenCapture::LastError(), "DuplicateOutput 0x80004001");
}

TEST(ShotWin, GdiCopyOfTheClientArea) {
  TestWindow w(40, 30, 400, 300);
  auto p = Screenshot::CaptureGdi(40, 30, 400, 300);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, 400);
  EXPECT_EQ(p->height, 300);
  ASSERT_EQ(p->bytes.size(), size_t(400) * 300 * 4);
  EXPECT_TRUE(ShowsTiles(*p));
}

TEST(ShotWin, GdiCopyOfAWideRectangleIsScaledTo1280) {
  auto p = Screenshot::CaptureGdi(0, 0, 1600, 500);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, 1280);
  EXPECT_EQ(p->height, 400);
  EXPECT_EQ(p->bytes.size(), size_t(1280) * 400 * 4);
}

TEST(ShotWin, CaptureGameTakesTheWindowInFrontThroughGdi) {
  TestWindow w(100, 80, 640, 360);
  auto jpeg = Screenshot::CaptureGame(kOwnPid);
  ASSERT_TRUE(jpeg) << Screenshot::LastError();
  EXPECT_EQ(Screenshot::Method(), "gdi:DuplicateOutput 0x80004001");
  ASSERT_GT(jpeg->size(), 200u);
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8);
  // SOF0 (after SOI and the 134-byte DQT): height 360, width 640.
  EXPECT_EQ((*jpeg)[137], 0xC0);
  EXPECT_EQ((*jpeg)[141] << 8 | (*jpeg)[142], 360);
  EXPECT_EQ((*jpeg)[143] << 8 | (*jpeg)[144], 640);
}

TEST(ShotWin, NoPictureOfAnotherWindowOrATinyOne) {
  {
    TestWindow w(100, 80, 640, 360);
    EXPECT_FALSE(Screenshot::CaptureGame(kOwnPid + 4));
    EXPECT_EQ(Screenshot::LastError(),
              "на переднем плане процесс " + std::to_string(kOwnPid) + ", игра " + std::to_string(kOwnPid + 4));
  }
  TestWindow tiny(100, 80, 63, 400);
  EXPECT_FALSE(Screenshot::CaptureGame(kOwnPid));
  EXPECT_EQ(Screenshot::LastError(), "окно 63\u00D7400");
}

TEST(ShotWin, CapturesReleaseTheirGdiObjects) {
  TestWindow w(40, 30, 400, 300);
  const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(Screenshot::CaptureGdi(40, 30, 400, 300));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Screenshot::CaptureGame(kOwnPid));
  const DWORD after = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  if (before == 0) GTEST_SKIP() << "GetGuiResources counts nothing here";
  EXPECT_EQ(after, before);
}

}  // namespace
