// One screenshot of a 1920 x 1080 window, stage by stage, as the client
// takes it: run under Wine with an X server at least that large (bench/shot-wine
// starts one). Each stage runs at least `repetitions` times; the mean CPU
// time of this thread (user + kernel) and the median wall time of one run
// are printed in milliseconds.
//
//   shot_bench [repetitions] [frame.ppm]
//     frame.ppm: the 1280 x 720 frame that the encoder codes, for cjpeg
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "shot/jpeg.h"
#include "shot/screen_capture.h"
#include "shot/screenshot.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Photograph-like: soft colour fields, texture and a little noise.
std::vector<uint32_t> Picture() {
  std::vector<uint32_t> p(size_t(kWidth) * kHeight);
  uint32_t s = 2463534242u;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      s ^= s << 13, s ^= s >> 17, s ^= s << 5;
      const double n = double(s % 17) - 8;
      auto ch = [&](double v) { return uint32_t(std::clamp(v + n, 0.0, 255.0)); };
      const double u = x / double(kWidth), v = y / double(kHeight);
      const double r = 128 + 90 * std::sin(6 * u + 2 * v) + 20 * std::sin(x * 0.21) * std::cos(y * 0.13);
      const double g = 110 + 80 * std::cos(4 * v - 3 * u) + 15 * std::sin((x + y) * 0.07);
      const double b = 100 + 70 * std::sin(9 * u * v + 1) + 25 * std::cos(x * 0.05 - y * 0.11);
      p[size_t(y) * kWidth + size_t(x)] = (ch(r) << 16) | (ch(g) << 8) | ch(b);
    }
  return p;
}

std::vector<uint32_t> g_picture;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wp, lp);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  SetDIBitsToDevice(dc, 0, 0, kWidth, kHeight, 0, 0, 0, kHeight, g_picture.data(), &info, DIB_RGB_COLORS);
  EndPaint(hwnd, &ps);
  return 0;
}

void Pump() {
  for (int i = 0; i < 30; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
}

double ThreadCpuMs() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  auto ms = [](FILETIME t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4; };
  return ms(kernel) + ms(user);
}

double WallMs() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) * 1000.0 / double(f.QuadPart);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs a stage at least `repetitions` times and for at least a second: the
// thread's CPU clock ticks in 10 ms steps under Wine, so its mean over all
// runs is shown, next to the median wall time of one run.
void Stage(const char* name, int repetitions, const std::function<void()>& body) {
  body();  // first use: code paged in, tables built
  std::vector<double> wall;
  const double c0 = ThreadCpuMs(), start = WallMs();
  while (int(wall.size()) < repetitions || WallMs() - start < 1000) {
    const double w0 = WallMs();
    body();
    wall.push_back(WallMs() - w0);
  }
  const double cpu = (ThreadCpuMs() - c0) / double(wall.size());
  std::printf("%-46s cpu %8.2f ms   wall %8.2f ms   (%zu runs)\n", name, cpu, Median(wall), wall.size());
  std::fflush(stdout);
}

// The whole screen rectangle copied 1:1, as desktop duplication would map it.
std::vector<uint8_t> FullFrame() {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, section);
  BitBlt(memory, 0, 0, kWidth, kHeight, screen, 0, 0, SRCCOPY);
  GdiFlush();
  std::vector<uint8_t> out(static_cast<const uint8_t*>(bits), static_cast<const uint8_t*>(bits) + size_t(kWidth) * kHeight * 4);
  SelectObject(memory, old);
  DeleteObject(section);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return out;
}

void WritePpm(const std::string& path, const ScreenCapture::Pixels& p) {
  FILE* f = _wfopen(Widen(path).c_str(), L"wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
  std::vector<uint8_t> rgb(size_t(p.width) * size_t(p.height) * 3);
  for (size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
    rgb[i] = p.bytes[j + 2];
    rgb[i + 1] = p.bytes[j + 1];
    rgb[i + 2] = p.bytes[j];
  }
  std::fwrite(rgb.data(), 1, rgb.size(), f);
  std::fclose(f);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int repetitions = argc > 1 ? std::max(1, _wtoi(argv[1])) : 10;
  const std::string ppm = argc > 2 ? Narrow(argv[2]) : "";
  g_picture = Picture();
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VelkZintorShotBench";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                              nullptr, wc.hInstance, nullptr);
  SetForegroundWindow(hwnd);
  UpdateWindow(hwnd);
  Pump();

  RECT screen{};
  GetWindowRect(GetDesktopWindow(), &screen);
  std::printf("screen %ldx%ld, window %dx%d, %d repetitions, JPEG code %s\n", screen.right, screen.bottom, kWidth,
              kHeight, repetitions, Jpeg::Isa());

  std::optional<ScreenCapture::Pixels> scaled;
  Stage("desktop duplication (fails under Wine)", repetitions,
        [] { ScreenCapture::Grab(0, 0, kWidth, kHeight, Screenshot::kMaxWidth); });
  std::printf("  %s\n", ScreenCapture::LastError().c_str());
  Stage("GDI copy, scaled to 1280 x 720 (HALFTONE)", repetitions,
        [&] { scaled = Screenshot::CaptureGdi(0, 0, kWidth, kHeight); });
  if (!scaled) return 1;
  std::vector<uint8_t> full;
  Stage("GDI copy 1:1 (1920 x 1080, for reference)", repetitions, [&] { full = FullFrame(); });
  Stage("Downscale 1920 x 1080 -> 1280 x 720", repetitions, [&] {
    auto out = ScreenCapture::Downscale(full.data(), size_t(kWidth) * 4, 0, 0, kWidth, kHeight, 1280, 720);
    if (out.empty()) std::abort();
  });
  Stage("black-frame test", repetitions, [&] {
    if (Screenshot::IsBlackFrame(scaled->bytes)) std::abort();
  });
  size_t bytes = 0;
  for (const std::string isa : {std::string(Jpeg::Isa()), std::string("sse2")}) {
    if (!Jpeg::UseIsa(isa)) continue;
    Stage(("Jpeg::Encode 1280 x 720, quality 70 (" + isa + ")").c_str(), repetitions,
          [&] { bytes = Jpeg::Encode(scaled->bytes, scaled->width, scaled->height, Screenshot::kQuality).size(); });
  }
  Jpeg::UseIsa("");
  std::printf("  JPEG %zu bytes\n", bytes);
  Stage("Screenshot::CaptureGame (all of it)", repetitions, [] {
    if (!Screenshot::CaptureGame(GetCurrentProcessId())) std::abort();
  });
  std::printf("  method %s\n", Screenshot::Method().c_str());
  if (!ppm.empty()) WritePpm(ppm, *scaled);
  DestroyWindow(hwnd);
  return 0;
}
