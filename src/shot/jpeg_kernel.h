#pragma once
// Vector code of the JPEG encoder, compiled once per instruction set
// (jpeg_sse2.cpp, jpeg_avx2.cpp). Every floating-point sum keeps the order of
// the scalar definition: lanes run across the eight frequencies (or columns),
// never across the terms of one sum.
#include <cstdint>

#include "shot/jpeg.h"

namespace JpegKernel {

struct Scan {
  const uint8_t* pixels;
  int width;
  int height;
  const float* lumaDiv;    // quantisation divisors, natural order
  const float* chromaDiv;
  Jpeg::Bits* bits;
  float* scratch;          // 64 floats: DCT output of the current block
};

using ScanFn = void (*)(const Scan&);
using BlockFn = int (*)(Jpeg::Bits&, const float* block, const float* div, int previous,
                        const Jpeg::Huff& dc, const Jpeg::Huff& ac, float* scratch);

void ScanSse2(const Scan& scan);
int BlockSse2(Jpeg::Bits&, const float*, const float*, int, const Jpeg::Huff&, const Jpeg::Huff&, float*);
void ScanAvx2(const Scan& scan);
int BlockAvx2(Jpeg::Bits&, const float*, const float*, int, const Jpeg::Huff&, const Jpeg::Huff&, float*);

}  // namespace JpegKernel
