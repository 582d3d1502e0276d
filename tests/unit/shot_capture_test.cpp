// The screenshot's decisions: output size, crop and down-scaling of a
// desktop frame, the black-frame test and the order of the capture paths.
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/error.h"
#include "shot/screen_capture.h"
#include "shot/screenshot.h"

namespace {

using ScreenCapture::Pixels;

// A frame whose channels differ by position, with `pad` spare bytes after
// each row.
std::vector<uint8_t> Pattern(int width, int height, size_t pad) {
  const size_t pitch = size_t(width) * 4 + pad;
  std::vector<uint8_t> f(pitch * size_t(height), 0xEE);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &f[size_t(y) * pitch + size_t(x) * 4];
      p[0] = uint8_t(x * 7 + y * 3);
      p[1] = uint8_t(x ^ (y * 5));
      p[2] = uint8_t((x + y) * 11);
      p[3] = 0;
    }
  return f;
}

// The mean that one output channel must be: four source pixels, truncated.
uint8_t Mean(const std::vector<uint8_t>& f, size_t pitch, int k, int xa, int xb, int ya, int yb) {
  auto at = [&](int x, int y) { return unsigned(f[size_t(y) * pitch + size_t(x) * 4 + size_t(k)]); };
  return uint8_t((at(xa, ya) + at(xb, ya) + at(xa, yb) + at(xb, yb)) >> 2);
}

TEST(ScreenCapture, OutputSize) {
  struct Case {
    int width, height, outWidth, outHeight;
  } cases[] = {{1920, 1080, 1280, 720}, {2560, 1080, 1280, 540}, {1281, 1000, 1280, 999},
               {800, 600, 800, 600},    {2560, 1440, 1280, 720}, {64, 64, 64, 64}};
  for (const auto& c : cases) {
    auto s = ScreenCapture::OutputSize(c.width, c.height, Screenshot::kMaxWidth);
    EXPECT_EQ(s.width, c.outWidth) << c.width << "x" << c.height;
    EXPECT_EQ(s.height, c.outHeight) << c.width << "x" << c.height;
  }
  // The product is taken in 64 bits: 40000 x 60000 would overflow 32.
  EXPECT_EQ(ScreenCapture::OutputSize(40000, 60000, 1280).height, 1920);
}

TEST(ScreenCapture, DownscaleAveragesTwoByTwoBlocks) {
  const int w = 2560, h = 1440;
  const size_t pad = 64, pitch = size_t(w) * 4 + pad;
  const auto frame = Pattern(w, h, pad);
  const auto out = ScreenCapture::Downscale(frame.data(), pitch, 0, 0, w, h, 1280, 720);
  ASSERT_EQ(out.size(), size_t(1280) * 720 * 4);
  int wrong = 0;
  for (int i = 0; i < 720; ++i)
    for (int j = 0; j < 1280; ++j) {
      const uint8_t* o = &out[(size_t(i) * 1280 + size_t(j)) * 4];
      for (int k = 0; k < 3; ++k)
        if (o[k] != Mean(frame, pitch, k, 2 * j, 2 * j + 1, 2 * i, 2 * i + 1) && ++wrong < 5)
          ADD_FAILURE() << "pixel " << j << "," << i << " channel " << k;
      if (o[3] != 255 && ++wrong < 5) ADD_FAILURE() << "alpha at " << j << "," << i;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(ScreenCapture, CropToOutput) {
  struct Case {
    const char* what;
    int x, y, width, height, left, top;
    ScreenCapture::Crop crop;
  } cases[] = {
      {"inside", 100, 50, 800, 600, 0, 0, {100, 50, 800, 600}},
      {"on a second output", 2020, 100, 800, 600, 1920, 0, {100, 100, 800, 600}},
      {"left part off", -400, 0, 1000, 600, 0, 0, {0, 0, 600, 600}},
      {"right part off", 1520, 0, 1000, 600, 0, 0, {1520, 0, 400, 600}},
      {"top and bottom off", 0, -100, 800, 1400, 0, 0, {0, 0, 800, 1080}},
      {"not on it", 3000, 0, 800, 600, 0, 0, {3000, 0, 0, 600}},
  };
  for (const auto& c : cases) {
    auto r = ScreenCapture::CropToOutput(c.x, c.y, c.width, c.height, c.left, c.top, 1920, 1080);
    EXPECT_EQ(r.x0, c.crop.x0) << c.what;
    EXPECT_EQ(r.y0, c.crop.y0) << c.what;
    EXPECT_EQ(r.width, c.crop.width) << c.what;
    EXPECT_EQ(r.height, c.crop.height) << c.what;
  }
}

TEST(ScreenCapture, HalfVisibleWindowIsStretchedToTheWholeOutput) {
  // A window 1000 x 300 whose left 400 columns lie off the monitor: the 600
  // visible ones fill the full output width of 1000.
  const int tw = 1920, th = 1080;
  const size_t pitch = size_t(tw) * 4;
  const auto frame = Pattern(tw, th, 0);
  const auto crop = ScreenCapture::CropToOutput(-400, 200, 1000, 300, 0, 0, tw, th);
  const auto size = ScreenCapture::OutputSize(1000, 300, Screenshot::kMaxWidth);
  ASSERT_EQ(size.width, 1000);
  const auto out = ScreenCapture::Downscale(frame.data(), pitch, crop.x0, crop.y0, crop.width, crop.height,
                                            size.width, size.height);
  ASSERT_EQ(out.size(), size_t(1000) * 300 * 4);
  int wrong = 0;
  for (int i = 0; i < 300; ++i)
    for (int j = 0; j < 1000; ++j) {
      const int sx = j * 600 / 1000, sy = 200 + i;
      const int sx1 = std::min(sx + 1, 599), sy1 = std::min(sy + 1, 499);
      for (int k = 0; k < 3; ++k)
        if (out[(size_t(i) * 1000 + size_t(j)) * 4 + size_t(k)] != Mean(frame, pitch, k, sx, sx1, sy, sy1) &&
            ++wrong < 5)
          ADD_FAILURE() << "pixel " << j << "," << i << " channel " << k;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(ScreenCapture, HresultText) {
  EXPECT_EQ(ScreenCapture::HresultText("DuplicateOutput", long(0x80004001u)), "DuplicateOutput 0x80004001");
  EXPECT_EQ(ScreenCapture::HresultText("Map", 0x5), "Map 0x00000005");
}

TEST(Screenshot, BlackFrame) {
  // 1280 x 720: 3686400 bytes, 9502 sampled pixels, threshold 12 x 9501.
  const size_t bytes = size_t(1280) * 720 * 4;
  auto withSamples = [&](uint8_t blue, int zeroed) {
    std::vector<uint8_t> f(bytes, 0);
    for (size_t i = 0; i < bytes; i += 388) f[i] = blue;
    for (int k = 0; k < zeroed; ++k) f[size_t(k) * 388] = 0;
    return f;
  };
  const std::vector<uint8_t> zero(bytes, 0), grey(bytes, 128);
  std::vector<uint8_t> offGrid(bytes, 0), alphaOnly(bytes, 0);
  for (size_t i = 4; i < bytes; i += 388) offGrid[i] = 255;  // bright, but never sampled
  for (size_t i = 3; i < bytes; i += 4) alphaOnly[i] = 255;
  const auto twelve = withSamples(12, 0), atThreshold = withSamples(12, 1), belowThreshold = withSamples(12, 2),
             eleven = withSamples(11, 0);
  struct Case {
    const char* what;
    const std::vector<uint8_t>* pixels;
    bool black;
  } cases[] = {
      {"all zero", &zero, true},
      {"grey", &grey, false},
      {"bright pixels between the samples", &offGrid, true},
      {"only the fourth byte set", &alphaOnly, true},
      {"12 in every sample", &twelve, false},
      {"a sum equal to the threshold", &atThreshold, false},
      {"a sum just below the threshold", &belowThreshold, true},
      {"11 in every sample", &eleven, true},
  };
  for (const auto& c : cases) EXPECT_EQ(Screenshot::IsBlackFrame(*c.pixels), c.black) << c.what;
  // A picture smaller than one step has threshold 0: never black.
  EXPECT_FALSE(Screenshot::IsBlackFrame(std::vector<uint8_t>(384, 0)));
}

// A platform whose answers each case sets.
struct FakePlatform {
  Screenshot::Foreground fg;
  std::optional<Pixels> grabbed;
  std::string grabError = "нет DXGI";
  std::optional<Pixels> copied;
  bool gdiThrows = false;
  std::vector<std::string> calls;

  Screenshot::Platform Make() {
    return {[this] {
              calls.push_back("foreground");
              return fg;
            },
            [this](int x, int y, int w, int h, int maxWidth) {
              calls.push_back("grab " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) +
                              "x" + std::to_string(h) + " " + std::to_string(maxWidth));
              if (!grabbed) ScreenCapture::SetError(grabError);
              return grabbed;
            },
            [this](int x, int y, int w, int h) -> std::optional<Pixels> {
              calls.push_back("gdi " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) +
                              "x" + std::to_string(h));
              if (gdiThrows) throw Error("GdiError", "CreateDIBSection failed");
              return copied;
            }};
  }
};

Pixels Filled(int w, int h, uint8_t value) {
  return Pixels{std::vector<uint8_t>(size_t(w) * size_t(h) * 4, value), w, h};
}

const Screenshot::Area kGameArea{-8, 31, 1920, 1080};

TEST(Screenshot, CaptureGamePaths) {
  struct Case {
    const char* what;
    std::optional<uint32_t> fgPid;  // none: no foreground window
    Screenshot::Area area;
    std::optional<Pixels> grabbed;
    std::optional<Pixels> copied;
    bool jpeg;
    const char* method;     // after the call
    const char* lastError;  // after the call
    std::vector<std::string> calls;
  } cases[] = {
      {"another program in front", 4321u, kGameArea, Filled(1280, 720, 90), std::nullopt, false, "",
       "на переднем плане процесс 4321, игра 1234", {"foreground"}},
      {"no foreground window", std::nullopt, kGameArea, std::nullopt, std::nullopt, false, "",
       "на переднем плане процесс 0, игра 1234", {"foreground"}},
      {"a small window", 1234u, {0, 0, 63, 400}, std::nullopt, std::nullopt, false, "", "окно 63\u00D7400",
       {"foreground"}},
      {"desktop duplication", 1234u, kGameArea, Filled(1280, 720, 90), std::nullopt, true, "dxgi",
       "окно 63\u00D7400", {"foreground", "grab -8,31 1920x1080 1280"}},
      {"a black frame from desktop duplication tries no GDI copy", 1234u, kGameArea, Filled(1280, 720, 0),
       Filled(1280, 720, 90), false, "dxgi", "чёрный кадр (полноэкранный режим)",
       {"foreground", "grab -8,31 1920x1080 1280"}},
      {"the GDI copy after desktop duplication failed", 1234u, kGameArea, std::nullopt, Filled(1280, 720, 90), true,
       "gdi:нет DXGI", "чёрный кадр (полноэкранный режим)",
       {"foreground", "grab -8,31 1920x1080 1280", "gdi -8,31 1920x1080"}},
      {"a black GDI copy", 1234u, kGameArea, std::nullopt, Filled(1280, 720, 2), false, "gdi:нет DXGI",
       "чёрный кадр (полноэкранный режим)", {"foreground", "grab -8,31 1920x1080 1280", "gdi -8,31 1920x1080"}},
      {"both fail", 1234u, {0, 0, 64, 64}, std::nullopt, std::nullopt, false, "gdi:нет DXGI", "StretchBlt",
       {"foreground", "grab 0,0 64x64 1280", "gdi 0,0 64x64"}},
  };
  for (const auto& c : cases) {
    FakePlatform fake;
    fake.fg.pid = c.fgPid.value_or(0);
    if (c.fgPid) fake.fg.client = c.area;
    fake.grabbed = c.grabbed;
    fake.copied = c.copied;
    const std::string methodBefore = Screenshot::Method();
    auto jpeg = Screenshot::CaptureGame(1234u, fake.Make());
    EXPECT_EQ(jpeg.has_value(), c.jpeg) << c.what;
    EXPECT_EQ(Screenshot::Method(), *c.method ? c.method : methodBefore) << c.what;
    EXPECT_EQ(Screenshot::LastError(), c.lastError) << c.what;
    EXPECT_EQ(fake.calls, c.calls) << c.what;
    if (jpeg) {
      // A JPEG of the picture's size: SOF0 holds 720 then 1280.
      ASSERT_GT(jpeg->size(), 170u) << c.what;
      EXPECT_EQ((*jpeg)[0], 0xFF);
      EXPECT_EQ((*jpeg)[1], 0xD8);
      const size_t sof = 2 + 2 + 132;
      EXPECT_EQ((*jpeg)[sof + 1], 0xC0) << c.what;
      EXPECT_EQ((*jpeg)[sof + 5] << 8 | (*jpeg)[sof + 6], 720) << c.what;
      EXPECT_EQ((*jpeg)[sof + 7] << 8 | (*jpeg)[sof + 8], 1280) << c.what;
    }
  }
}

TEST(Screenshot, NoGameChangesNeitherText) {
  FakePlatform fake;
  fake.fg = {4321, kGameArea};
  ASSERT_FALSE(Screenshot::CaptureGame(1234u, fake.Make()));
  const std::string method = Screenshot::Method(), error = Screenshot::LastError();
  ASSERT_FALSE(error.empty());
  fake.calls.clear();
  EXPECT_FALSE(Screenshot::CaptureGame(std::nullopt, fake.Make()));
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(Screenshot::Method(), method);
  EXPECT_EQ(Screenshot::LastError(), error);
}

TEST(Screenshot, AnErrorOfTheGdiCopyReachesTheCaller) {
  FakePlatform fake;
  fake.fg = {1234, kGameArea};
  fake.grabError = "DuplicateOutput 0x80004001";
  fake.gdiThrows = true;
  try {
    Screenshot::CaptureGame(1234u, fake.Make());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Type(), "GdiError");
  }
  EXPECT_EQ(Screenshot::Method(), "gdi:DuplicateOutput 0x80004001");
}

}  // namespace
