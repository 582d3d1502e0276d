// The encoder's vector code for CPUs with AVX2: eight floats in one register.
// Everything after the target pragma is local to this file, so no function
// compiled for AVX2 can stand in for a baseline one elsewhere.
#include <immintrin.h>

#include <cstdint>

#include "shot/jpeg_kernel.h"

#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,lzcnt,popcnt")

#include "shot/jpeg_avx2_ops.h"

namespace {

// Blocks with at least this many nonzero AC coefficients get their codes by
// gather; below that the lookups one by one are faster (measured: 20 ... 36
// about equal, 12 and less slower on sparse content).
constexpr int kGatherFrom = 20;

struct Avx2Tables {
  alignas(32) int32_t zigzag[8][8];  // natural index of zig-zag position 8 j + i
  alignas(32) int32_t lane[8];       // 0 ... 7
  alignas(32) int32_t shift[3][8];   // lane i takes lane max(i - 2^s, 0)
  alignas(32) int32_t previous[8];   // lane i takes lane i - 1, lane 0 lane 7
};

constexpr Avx2Tables MakeAvx2Tables() {
  Avx2Tables t{};
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) t.zigzag[j][i] = Jpeg::ZigZag[8 * j + i];
  for (int i = 0; i < 8; ++i) {
    t.lane[i] = i;
    for (int s = 0; s < 3; ++s) t.shift[s][i] = i - (1 << s) < 0 ? 0 : i - (1 << s);
    t.previous[i] = (i + 7) % 8;
  }
  return t;
}
constexpr Avx2Tables kT2 = MakeAvx2Tables();

// Byte i of entry b: the lane of the i-th set bit of b, for packing lanes together.
struct CompressTable {
  uint64_t lanes[256];
};
constexpr CompressTable MakeCompressTable() {
  CompressTable t{};
  for (int b = 0; b < 256; ++b) {
    int n = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1 << i)) t.lanes[b] |= uint64_t(i) << (8 * n++);
  }
  return t;
}
constexpr CompressTable kCompress = MakeCompressTable();

// For blocks with many coefficients and no run of 16 zeros: `coded` (extra
// bits << 8 | size, natural order) becomes the nonzero AC coefficients'
// Huffman codes and extra bits in zig-zag order, packed together and joined
// two by two (bits << 6 | length, at most 52 + 6 bits). The zero run in front
// of each comes from a running maximum of the nonzero positions, the codes
// from a gather. Bit 0 of the result says so; otherwise `coded` is unchanged.
inline uint64_t Codes(uint64_t nonzero, uint32_t* coded, const Jpeg::Huff& ac) {
  const uint64_t acMask = nonzero & ~uint64_t{1};
  if (__builtin_popcountll(acMask) < kGatherFrom) return acMask;
  const int* base = reinterpret_cast<const int*>(coded);
  __m256i zz[8];
  for (int j = 0; j < 8; ++j)
    zz[j] = _mm256_i32gather_epi32(base, _mm256_load_si256(reinterpret_cast<const __m256i*>(kT2.zigzag[j])), 4);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi32(1);
  const __m256i low8 = _mm256_set1_epi32(0xFF);
  const __m256i lane = _mm256_load_si256(reinterpret_cast<const __m256i*>(kT2.lane));
  const __m256i shift1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kT2.shift[0]));
  const __m256i shift2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kT2.shift[1]));
  const __m256i shift4 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kT2.shift[2]));
  const __m256i previous = _mm256_load_si256(reinterpret_cast<const __m256i*>(kT2.previous));
  __m256i longRun = zero;
  alignas(32) uint32_t compact[72];
  int count = 0;
  __m256i upto = zero;  // running maximum of the nonzero positions so far (the DC counts)
  for (int j = 0; j < 8; ++j) {
    const __m256i size = _mm256_and_si256(zz[j], low8);
    __m256i live = _mm256_cmpgt_epi32(size, zero);
    if (j == 0) live = _mm256_blend_epi32(live, zero, 1);
    const __m256i position = _mm256_add_epi32(_mm256_set1_epi32(8 * j), lane);
    __m256i x = _mm256_and_si256(position, live);
    x = _mm256_max_epi32(x, _mm256_permutevar8x32_epi32(x, shift1));
    x = _mm256_max_epi32(x, _mm256_permutevar8x32_epi32(x, shift2));
    x = _mm256_max_epi32(x, _mm256_permutevar8x32_epi32(x, shift4));
    // Lane 7 of the previous running maximum, to the front and into every lane.
    const __m256i carry = _mm256_permutevar8x32_epi32(upto, _mm256_set1_epi32(7));
    x = _mm256_max_epi32(x, carry);
    const __m256i before = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(x, previous), carry, 1);
    upto = x;
    const __m256i run = _mm256_sub_epi32(_mm256_sub_epi32(position, before), ones);
    const __m256i symbol = _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(run, _mm256_set1_epi32(15)), 4), size);
    const __m256i packed = _mm256_mask_i32gather_epi32(zero, reinterpret_cast<const int*>(ac.Packed.data()), symbol,
                                                       live, 4);
    const __m256i extra = _mm256_and_si256(_mm256_srli_epi32(zz[j], 8), _mm256_sub_epi32(_mm256_sllv_epi32(ones, size), ones));
    const __m256i bits = _mm256_or_si256(_mm256_sllv_epi32(_mm256_srli_epi32(packed, 8), size), extra);
    const __m256i length = _mm256_add_epi32(_mm256_and_si256(packed, low8), size);
    longRun = _mm256_or_si256(longRun, _mm256_and_si256(live, _mm256_cmpgt_epi32(run, _mm256_set1_epi32(15))));
    const __m256i code = _mm256_or_si256(_mm256_slli_epi32(bits, 5), length);
    const int liveBits = _mm256_movemask_ps(_mm256_castsi256_ps(live));
    const __m256i pick = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kCompress.lanes[liveBits])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(compact + count), _mm256_permutevar8x32_epi32(code, pick));
    count += __builtin_popcount(static_cast<unsigned>(liveBits));
  }
  // Runs of 16 or more need ZRL symbols: left to the lookups one by one.
  if (!_mm256_testz_si256(longRun, longRun)) [[unlikely]] return acMask;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(compact + count), zero);
  const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF);
  const __m256i lengthMask = _mm256_set1_epi64x(31);
  for (int j = 0; j < (count + 8) / 8; ++j) {
    const __m256i pair = _mm256_load_si256(reinterpret_cast<const __m256i*>(compact + 8 * j));
    const __m256i first = _mm256_and_si256(pair, low32);
    const __m256i second = _mm256_srli_epi64(pair, 32);
    const __m256i secondLength = _mm256_and_si256(second, lengthMask);
    const __m256i joined = _mm256_or_si256(_mm256_sllv_epi64(_mm256_srli_epi64(first, 5), secondLength),
                                           _mm256_srli_epi64(second, 5));
    const __m256i length = _mm256_add_epi64(_mm256_and_si256(first, lengthMask), secondLength);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(coded + 8 * j), _mm256_or_si256(_mm256_slli_epi64(joined, 6), length));
  }
  return acMask | 1;
}

}  // namespace

#define JPEG_KERNEL_CODES
#define JPEG_KERNEL_PAIRS
#include "shot/jpeg_kernel_body.h"

void JpegKernel::ScanAvx2(const Scan& scan) { ScanImpl(scan); }

int JpegKernel::BlockAvx2(Jpeg::Bits& bits, const float* block, const float* div, int previous,
                          const Jpeg::Huff& dc, const Jpeg::Huff& ac) {
  return EncodeBlockImpl(bits, block, div, previous, dc, ac);
}

#pragma GCC pop_options
