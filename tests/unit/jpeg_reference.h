#pragma once
// A plain scalar encoder written straight from the algorithm (one pixel, one
// term at a time, a byte-at-a-time bit writer), and the test images that the
// encoder's tests share.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "shot/jpeg_internal.h"

namespace jpegtest {

struct Image {
  std::string name;
  int width;
  int height;
  std::vector<uint8_t> bgrx;
};

struct RefHuff {
  uint16_t code[256] = {};
  uint8_t length[256] = {};
  explicit RefHuff(const Jpeg::Spec& s) {
    int code_ = 0;
    size_t index = 0;
    for (int len = 1; len <= 16; ++len) {
      for (int i = 0; i < s.counts[len - 1]; ++i) {
        const uint8_t sym = s.symbols[index++];
        code[sym] = static_cast<uint16_t>(code_);
        length[sym] = static_cast<uint8_t>(len);
        ++code_;
      }
      code_ *= 2;
    }
  }
};

class RefBits {
 public:
  std::vector<uint8_t>& out;
  int32_t acc = 0;
  int count = 0;
  long long written = 0;  // bits written before Flush
  explicit RefBits(std::vector<uint8_t>& o) : out(o) {}
  void Write(int code, int length) {
    written += length;
    acc = (acc << length) | (code & ((1 << length) - 1));
    count += length;
    while (count >= 8) {
      const uint8_t byte = static_cast<uint8_t>(acc >> (count - 8));
      out.push_back(byte);
      if (byte == 0xFF) out.push_back(0x00);
      count -= 8;
    }
    acc &= (1 << count) - 1;
  }
  void Flush() {
    const long long before = written;
    if (count > 0) Write(0x7F, 7 - (count - 1) % 8);
    written = before;
  }
};

inline float RoundHalfEven(float x) {
  const float f = std::floor(x);
  const float d = x - f;  // exact for the magnitudes here
  if (d > 0.5f) return f + 1;
  if (d < 0.5f) return f;
  return std::fmod(f, 2.0f) == 0 ? f : f + 1;
}

struct Reference {
  float cosines[64];
  RefHuff dcLuma{Jpeg::DcLumaSpec}, acLuma{Jpeg::AcLumaSpec};
  RefHuff dcChroma{Jpeg::DcChromaSpec}, acChroma{Jpeg::AcChromaSpec};
  long long dataBits = 0;  // entropy-coded bits of the last Encode, before padding

  Reference() {
    for (int m = 0; m < 8; ++m)
      for (int j = 0; j < 8; ++j)
        cosines[m * 8 + j] = static_cast<float>(std::cos((2 * m + 1) * j * std::numbers::pi * 0.0625));
  }

  static void Word(std::vector<uint8_t>& o, int v) {
    o.push_back(static_cast<uint8_t>(v >> 8));
    o.push_back(static_cast<uint8_t>(v));
  }

  static void PutValue(RefBits& bits, const RefHuff& t, int v, int run) {
    int size = 0;
    for (int a = v < 0 ? -v : v; a != 0; a >>= 1) ++size;
    const int sym = run * 16 + size;
    bits.Write(t.code[sym], t.length[sym]);
    if (size > 0) bits.Write(v > 0 ? v : v + (1 << size) - 1, size);
  }

  int Block(RefBits& bits, const float* block, const int* table, int prev, const RefHuff& dc,
            const RefHuff& ac) {
    float t[64], F[64];
    for (int y = 0; y < 8; ++y)
      for (int u = 0; u < 8; ++u) {
        float s = 0;
        for (int x = 0; x < 8; ++x) s += block[y * 8 + x] * cosines[x * 8 + u];
        t[y * 8 + u] = (u == 0 ? 0.70710677f : 1.0f) * s * 0.5f;
      }
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v) {
        float s = 0;
        for (int y = 0; y < 8; ++y) s += t[y * 8 + u] * cosines[y * 8 + v];
        F[v * 8 + u] = (v == 0 ? 0.70710677f : 1.0f) * s * 0.5f;
      }
    int q[64];
    for (int k = 0; k < 64; ++k) {
      const int z = Jpeg::ZigZag[k];
      q[k] = static_cast<int>(RoundHalfEven(F[z] / static_cast<float>(table[z])));
    }
    PutValue(bits, dc, q[0] - prev, 0);
    int run = 0;
    for (int k = 1; k < 64; ++k) {
      if (q[k] == 0) {
        ++run;
        continue;
      }
      while (run > 15) {
        bits.Write(ac.code[0xF0], ac.length[0xF0]);
        run -= 16;
      }
      PutValue(bits, ac, q[k], run);
      run = 0;
    }
    if (run > 0) bits.Write(ac.code[0], ac.length[0]);
    return q[0];
  }

  std::vector<uint8_t> Encode(const Image& im, int quality) {
    const int w = im.width, h = im.height;
    const int factor = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    int luma[64], chroma[64];
    for (int i = 0; i < 64; ++i) {
      luma[i] = std::min(255, std::max(1, (factor * Jpeg::LumaBase[i] + 50) / 100));
      chroma[i] = std::min(255, std::max(1, (factor * Jpeg::ChromaBase[i] + 50) / 100));
    }
    std::vector<uint8_t> o = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 132, 0x00};
    for (int k = 0; k < 64; ++k) o.push_back(static_cast<uint8_t>(luma[Jpeg::ZigZag[k]]));
    o.push_back(0x01);
    for (int k = 0; k < 64; ++k) o.push_back(static_cast<uint8_t>(chroma[Jpeg::ZigZag[k]]));
    o.insert(o.end(), {0xFF, 0xC0, 0, 17, 8});
    Word(o, h);
    Word(o, w);
    o.insert(o.end(), {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    const Jpeg::Spec* specs[] = {&Jpeg::DcLumaSpec, &Jpeg::AcLumaSpec, &Jpeg::DcChromaSpec,
                                 &Jpeg::AcChromaSpec};
    const int ids[] = {0x00, 0x10, 0x01, 0x11};
    for (int i = 0; i < 4; ++i) {
      o.insert(o.end(), {0xFF, 0xC4});
      Word(o, 19 + static_cast<int>(specs[i]->symbols.size()));
      o.push_back(static_cast<uint8_t>(ids[i]));
      o.insert(o.end(), specs[i]->counts.begin(), specs[i]->counts.end());
      o.insert(o.end(), specs[i]->symbols.begin(), specs[i]->symbols.end());
    }
    o.insert(o.end(), {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});

    RefBits bits(o);
    int py = 0, pcb = 0, pcr = 0;
    float Y[64], Cb[64], Cr[64];
    for (int my = 0; my < h; my += 16)
      for (int mx = 0; mx < w; mx += 16) {
        for (int i = 0; i < 64; ++i) Cb[i] = Cr[i] = 0;
        for (int by = 0; by < 2; ++by)
          for (int bx = 0; bx < 2; ++bx) {
            for (int k = 0; k < 8; ++k)
              for (int l = 0; l < 8; ++l) {
                const int x = std::min(mx + 8 * bx + l, w - 1);
                const int y = std::min(my + 8 * by + k, h - 1);
                const uint8_t* p = &im.bgrx[(static_cast<size_t>(x) + static_cast<size_t>(w) * y) * 4];
                const float B = p[0], G = p[1], R = p[2];
                Y[k * 8 + l] = R * 0.299f + G * 0.587f + B * 0.114f - 128;
                const int c = (4 * by + k / 2) * 8 + (4 * bx + l / 2);
                Cb[c] += (R * -0.168736f - G * 0.331264f + B * 0.5f) * 0.25f;
                Cr[c] += (R * 0.5f - G * 0.418688f - B * 0.081312f) * 0.25f;
              }
            py = Block(bits, Y, luma, py, dcLuma, acLuma);
          }
        pcb = Block(bits, Cb, chroma, pcb, dcChroma, acChroma);
        pcr = Block(bits, Cr, chroma, pcr, dcChroma, acChroma);
      }
    dataBits = bits.written;
    bits.Flush();
    o.insert(o.end(), {0xFF, 0xD9});
    return o;
  }
};

// Deterministic test images.
inline uint32_t NextRandom(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

template <class F>
Image MakeImage(std::string name, int w, int h, F pixel) {
  Image im{std::move(name), w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &im.bgrx[(static_cast<size_t>(y) * w + x) * 4];
      pixel(x, y, p);
    }
  return im;
}

inline Image Random(int w, int h, uint32_t seed) {
  uint32_t s = seed;
  return MakeImage("random " + std::to_string(w) + "x" + std::to_string(h), w, h,
                   [&](int, int, uint8_t* p) {
                     const uint32_t r = NextRandom(s);
                     std::memcpy(p, &r, 4);
                   });
}

inline Image Gradient(int w, int h) {
  return MakeImage("gradient " + std::to_string(w) + "x" + std::to_string(h), w, h,
                   [&](int x, int y, uint8_t* p) {
                     p[0] = static_cast<uint8_t>(x * 255 / std::max(1, w - 1));
                     p[1] = static_cast<uint8_t>(y * 255 / std::max(1, h - 1));
                     p[2] = static_cast<uint8_t>((x + y) * 255 / std::max(1, w + h - 2));
                     p[3] = 0xEE;
                   });
}

// Smooth colour waves: what a game frame's large areas look like.
inline Image Smooth(int w, int h) {
  return MakeImage("smooth " + std::to_string(w) + "x" + std::to_string(h), w, h,
                   [&](int x, int y, uint8_t* p) {
                     p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.021 + y * 0.013));
                     p[1] = static_cast<uint8_t>(128 + 90 * std::cos(x * 0.017 - y * 0.025));
                     p[2] = static_cast<uint8_t>(128 + 110 * std::sin((x + y) * 0.011 + 1.0));
                     p[3] = 0;
                   });
}

// Hard edges: saturated rectangles, one-pixel lines and a checkerboard.
inline Image Edges(int w, int h) {
  return MakeImage("edges " + std::to_string(w) + "x" + std::to_string(h), w, h,
                   [&](int x, int y, uint8_t* p) {
                     uint8_t b = 0, g = 0, r = 0;
                     if ((x / 7 + y / 5) % 2 == 0) b = g = r = 255;
                     if (x % 13 == 0) r = 255, g = b = 0;
                     if (y % 11 == 0) b = 255, g = 0;
                     if (x > w / 2 && y > h / 2) g = ((x + y) % 2) ? 255 : 0;
                     p[0] = b, p[1] = g, p[2] = r, p[3] = 0xFF;
                   });
}

inline Image Solid(std::string name, int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  return MakeImage(std::move(name), w, h, [&](int, int, uint8_t* p) {
    p[0] = b, p[1] = g, p[2] = r, p[3] = 0x55;
  });
}

inline std::vector<Image> TestImages() {
  std::vector<Image> v;
  v.push_back(Random(64, 64, 1));
  v.push_back(Random(1281, 999, 2));
  v.push_back(Gradient(1280, 720));
  v.push_back(Gradient(17, 9));
  v.push_back(Smooth(1281, 999));
  v.push_back(Edges(1280, 720));
  v.push_back(Edges(64, 64));
  v.push_back(Solid("all grey 64x64", 64, 64, 128, 128, 128));
  v.push_back(Solid("all black 33x47", 33, 47, 0, 0, 0));
  v.push_back(Solid("all white 16x16", 16, 16, 255, 255, 255));
  v.push_back(Random(1, 1, 3));
  v.push_back(Random(17, 9, 4));
  return v;
}

}  // namespace jpegtest
