// The encoder's vector code for CPUs with AVX2: eight floats in one register.
// Everything after the target pragma is local to this file, so no function
// compiled for AVX2 can stand in for a baseline one elsewhere. Huffman codes
// by gather, as the AVX-512 code makes them, measured slower on an AMD CPU
// with AVX2 (its gathers are slow) and are left out.
#include <immintrin.h>

#include <cstdint>

#include "shot/jpeg_kernel.h"

#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,lzcnt,popcnt")

#include "shot/jpeg_avx2_ops.h"

#include "shot/jpeg_kernel_body.h"

void JpegKernel::ScanAvx2(const Scan& scan) { ScanImpl(scan); }

int JpegKernel::BlockAvx2(Jpeg::Bits& bits, const float* block, const float* div, int previous,
                          const Jpeg::Huff& dc, const Jpeg::Huff& ac) {
  return EncodeBlockImpl(bits, block, div, previous, dc, ac);
}

#pragma GCC pop_options
