// A window in front, standing in for the game's (copied as "cs2.exe") or
// another program's: a borderless window at x, y whose width x height
// client area shows a fixed picture, tiles of 50 x 50 pixels in colours
// from their position with a little noise on top:
//   base(tx, ty) = ((tx * 53 + ty * 97) & 255, (tx * 29 + ty * 71 + 64) & 255, (tx * 83 + ty * 37 + 128) & 255)
//   noise(px, py) = (px * 7919 + py * 104729) % 13, added to each channel (at most 255)
// as (red, green, blue). Prints "ready <process id>" once the window is in
// front, then runs until it is ended (or five minutes pass).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int g_width = 0, g_height = 0;
std::vector<uint32_t> g_pixels;

void MakePicture() {
  g_pixels.resize(size_t(g_width) * size_t(g_height));
  for (int py = 0; py < g_height; ++py)
    for (int px = 0; px < g_width; ++px) {
      const int tx = px / 50, ty = py / 50;
      const int n = int((unsigned(px) * 7919u + unsigned(py) * 104729u) % 13u);
      auto ch = [n](int v) { return uint32_t(v + n > 255 ? 255 : v + n); };
      const uint32_t r = ch((tx * 53 + ty * 97) & 255), g = ch((tx * 29 + ty * 71 + 64) & 255),
                     b = ch((tx * 83 + ty * 37 + 128) & 255);
      g_pixels[size_t(py) * size_t(g_width) + size_t(px)] = (r << 16) | (g << 8) | b;
    }
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info.bmiHeader.biWidth = g_width;
      info.bmiHeader.biHeight = -g_height;
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      SetDIBitsToDevice(dc, 0, 0, DWORD(g_width), DWORD(g_height), 0, 0, 0, UINT(g_height), g_pixels.data(), &info,
                        DIB_RGB_COLORS);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_TIMER:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    fputs("usage: game_window <x> <y> <width> <height>\n", stderr);
    return 2;
  }
  const int x = _wtoi(argv[1]), y = _wtoi(argv[2]);
  g_width = _wtoi(argv[3]);
  g_height = _wtoi(argv[4]);
  MakePicture();
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VelkZintorTestWindow";
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"test window", WS_POPUP | WS_VISIBLE, x, y, g_width, g_height,
                              nullptr, nullptr, wc.hInstance, nullptr);
  if (!hwnd) return 1;
  SetForegroundWindow(hwnd);
  UpdateWindow(hwnd);
  SetTimer(hwnd, 1, 5 * 60 * 1000, nullptr);
  // Painted and in front: the test may look now.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  printf("ready %lu\n", GetCurrentProcessId());
  fflush(stdout);
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
