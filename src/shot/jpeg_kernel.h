#pragma once
// Vector code of the JPEG encoder, compiled once per instruction set
// (jpeg_sse2.cpp, jpeg_avx2.cpp, jpeg_avx512.cpp). Every floating-point sum keeps the order of
// the scalar definition: lanes run across the eight frequencies (or columns),
// never across the terms of one sum.
#include <array>
#include <cstdint>

#include "shot/jpeg_internal.h"

namespace JpegKernel {

// A quantisation table as the vector code reads it (kDivisorFloats floats):
// the divisors d in natural order, then d / 2, then d / 2 - kFoldMargin, then
// 0.5 - (kFoldMargin / d + kQuotientMargin). A sum off by less than
// kFoldMargin gives a quotient off by less than kFoldMargin / d; rounding two
// quotients (below 1025) to float adds less than kQuotientMargin.
inline constexpr int kHalves = 64, kSure = 128, kRoundsTo = 192, kDivisorFloats = 256;
inline constexpr float kFoldMargin = 2e-3f, kQuotientMargin = 2e-4f;
void MakeDivisors(const std::array<int, 64>& table, float* div);

struct Scan {
  const uint8_t* pixels;
  int width;
  int height;
  const float* lumaDiv;    // divisors as above
  const float* chromaDiv;
  Jpeg::Bits* bits;
};

using ScanFn = void (*)(const Scan&);
using BlockFn = int (*)(Jpeg::Bits&, const float* block, const float* div, int previous,
                        const Jpeg::Huff& dc, const Jpeg::Huff& ac);

struct ZigZagBitTable {
  uint64_t bits[8][256];
};

// bits[v][b]: the zig-zag positions (as bits) of the coefficients u of row v
// whose bit u is set in b. ORing one entry per row turns a natural-order
// nonzero mask into a zig-zag-order one.
constexpr ZigZagBitTable MakeZigZagBits() {
  ZigZagBitTable t{};
  int position[64] = {};
  for (int k = 0; k < 64; ++k) position[Jpeg::ZigZag[k]] = k;
  for (int v = 0; v < 8; ++v)
    for (int b = 0; b < 256; ++b)
      for (int u = 0; u < 8; ++u)
        if (b & (1 << u)) t.bits[v][b] |= uint64_t{1} << position[v * 8 + u];
  return t;
}
inline constexpr ZigZagBitTable kZigZagBits = MakeZigZagBits();

void ScanSse2(const Scan& scan);
int BlockSse2(Jpeg::Bits&, const float*, const float*, int, const Jpeg::Huff&, const Jpeg::Huff&);
void ScanAvx2(const Scan& scan);
int BlockAvx2(Jpeg::Bits&, const float*, const float*, int, const Jpeg::Huff&, const Jpeg::Huff&);
void ScanAvx512(const Scan& scan);
int BlockAvx512(Jpeg::Bits&, const float*, const float*, int, const Jpeg::Huff&, const Jpeg::Huff&);

}  // namespace JpegKernel
