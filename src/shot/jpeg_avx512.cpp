// The encoder's vector code for CPUs with AVX-512: the colour conversion as
// for AVX2, the DCT on pairs of rows in 16-lane registers, quantisation and
// the zig-zag reorder in registers. Every sum keeps its order: a lane still
// adds the terms of one sum one after the other.
// GCC 12's AVX-512 headers trip -Wmaybe-uninitialized on their own undefined
// pass-through operands.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include <cstdint>

#include "shot/jpeg_kernel.h"

#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx2,bmi,bmi2,lzcnt,popcnt")

#include "shot/jpeg_avx2_ops.h"

namespace {

struct Avx512Tables {
  // Row pass: lane i of index x picks element x of the row pair's half i / 8.
  alignas(64) int32_t pick[8][16];
  // Row pass: cosines x * 8 + u for both rows of a pair; the row scale.
  alignas(64) float rowCos[8][16];
  alignas(64) float rowScale[16];
  // Column pass: [y][pair q]: cosine y * 8 + 2q in the low eight lanes,
  // y * 8 + 2q + 1 in the high eight.
  alignas(64) float colCos[8][4][16];
  alignas(64) float colScale[16];  // C(v) of the pair v = 0, 1
  // Zig-zag: natural index of position 16 j + i, within its half of 32.
  alignas(64) int32_t zigzag[4][16];
  uint16_t upperHalf[4];  // lanes of zigzag[j] taken from naturals 32 ... 63
  alignas(64) int32_t lane[16];  // 0 ... 15
};

// constexpr: a dynamic initialiser would run AVX-512 code at start-up.
constexpr Avx512Tables MakeAvx512Tables() {
  Avx512Tables t{};
  for (int x = 0; x < 8; ++x)
    for (int i = 0; i < 16; ++i) {
      t.pick[x][i] = (i / 8) * 8 + x;
      t.rowCos[x][i] = Jpeg::Cosines[x * 8 + i % 8];
    }
  for (int i = 0; i < 16; ++i) {
    t.rowScale[i] = i % 8 == 0 ? 0.70710677f : 1.0f;
    t.colScale[i] = i < 8 ? 0.70710677f : 1.0f;
  }
  for (int y = 0; y < 8; ++y)
    for (int q = 0; q < 4; ++q)
      for (int i = 0; i < 16; ++i) t.colCos[y][q][i] = Jpeg::Cosines[y * 8 + 2 * q + i / 8];
  for (int i = 0; i < 16; ++i) t.lane[i] = i;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 16; ++i) {
      const int n = Jpeg::ZigZag[16 * j + i];
      t.zigzag[j][i] = n & 31;
      if (n >= 32) t.upperHalf[j] = static_cast<uint16_t>(t.upperHalf[j] | (1u << i));
    }
  return t;
}
constexpr Avx512Tables kT = MakeAvx512Tables();

// Extra bits << 8 | size of sixteen values, as the AVX2 QuantRow stores them.
inline __m512i Coded16(__m512i q) {
  const __m512i magnitude = _mm512_abs_epi32(q);
  const __m512i exponent = _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(magnitude)), 23);
  const __m512i size = _mm512_max_epi32(_mm512_sub_epi32(exponent, _mm512_set1_epi32(126)), _mm512_setzero_si512());
  const __m512i extra = _mm512_add_epi32(q, _mm512_srai_epi32(q, 31));
  return _mm512_or_si512(_mm512_slli_epi32(extra, 8), size);
}

// Blocks with at least this many nonzero AC coefficients get their codes by
// gather; below that the lookups one by one are faster (measured).
constexpr int kGatherFrom = 12;

// As the AVX2 DctQuantise, but `q` holds only the DC value and `coded` comes
// out in zig-zag order, the nonzero AC coefficients already as their Huffman
// codes and extra bits, joined in pairs (see below): the zero run in front of
// each comes from a prefix maximum of the nonzero positions, the codes from a
// gather.
inline uint64_t DctQuantise(const float* in, const float* div, int32_t* q, uint32_t* coded,
                            const Jpeg::Huff& ac) {
  const __m512 half = _mm512_set1_ps(0.5f);
  __m512 t[4];  // rows 2p and 2p + 1
  for (int p = 0; p < 4; ++p) {
    const __m512 rows = _mm512_loadu_ps(in + 16 * p);
    __m512 s = _mm512_mul_ps(_mm512_permutexvar_ps(_mm512_load_si512(kT.pick[0]), rows),
                             _mm512_load_ps(kT.rowCos[0]));
    for (int x = 1; x < 8; ++x)
      s = _mm512_add_ps(s, _mm512_mul_ps(_mm512_permutexvar_ps(_mm512_load_si512(kT.pick[x]), rows),
                                         _mm512_load_ps(kT.rowCos[x])));
    t[p] = _mm512_mul_ps(_mm512_mul_ps(_mm512_load_ps(kT.rowScale), s), half);
  }
  __m512 d[8];  // row y of the row pass in both halves
  for (int p = 0; p < 4; ++p) {
    d[2 * p] = _mm512_shuffle_f32x4(t[p], t[p], 0x44);
    d[2 * p + 1] = _mm512_shuffle_f32x4(t[p], t[p], 0xEE);
  }
  __m512i nat[4];  // quantised rows 2q and 2q + 1
  for (int pq = 0; pq < 4; ++pq) {
    __m512 s = _mm512_mul_ps(d[0], _mm512_load_ps(kT.colCos[0][pq]));
    for (int y = 1; y < 8; ++y) s = _mm512_add_ps(s, _mm512_mul_ps(d[y], _mm512_load_ps(kT.colCos[y][pq])));
    const __m512 f = pq == 0 ? _mm512_mul_ps(_mm512_mul_ps(_mm512_load_ps(kT.colScale), s), half)
                             : _mm512_mul_ps(s, half);
    const __m512 r = _mm512_roundscale_ps(_mm512_div_ps(f, _mm512_loadu_ps(div + 16 * pq)),
                                          _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    nat[pq] = _mm512_cvtps_epi32(r);
  }
  uint64_t nonzero = 0;
  __m512i zz[4];
  for (int j = 0; j < 4; ++j) {
    const __m512i idx = _mm512_load_si512(kT.zigzag[j]);
    const __m512i lower = _mm512_permutex2var_epi32(nat[0], idx, nat[1]);
    const __m512i upper = _mm512_permutex2var_epi32(nat[2], idx, nat[3]);
    zz[j] = _mm512_mask_blend_epi32(kT.upperHalf[j], lower, upper);
    nonzero |= static_cast<uint64_t>(_mm512_test_epi32_mask(zz[j], zz[j])) << (16 * j);
  }
  q[0] = _mm_cvtsi128_si32(_mm512_castsi512_si128(nat[0]));
  nonzero &= ~uint64_t{1};
  if (__builtin_popcountll(nonzero) < kGatherFrom) {
    // Few coefficients: the coder looks their codes up one by one.
    for (int j = 0; j < 4; ++j) _mm512_storeu_si512(coded + 16 * j, Coded16(zz[j]));
    return nonzero;
  }
  // Position of the last nonzero coefficient before each one (the DC counts).
  const __m512i zero = _mm512_setzero_si512();
  __m512i upto[4];  // running maximum of the nonzero positions, inclusive
  for (int j = 0; j < 4; ++j) {
    const __m512i position = _mm512_add_epi32(_mm512_set1_epi32(16 * j), _mm512_load_si512(kT.lane));
    __m512i x = _mm512_maskz_mov_epi32(static_cast<__mmask16>(nonzero >> (16 * j)), position);
    x = _mm512_max_epi32(x, _mm512_alignr_epi32(x, zero, 15));
    x = _mm512_max_epi32(x, _mm512_alignr_epi32(x, zero, 14));
    x = _mm512_max_epi32(x, _mm512_alignr_epi32(x, zero, 12));
    x = _mm512_max_epi32(x, _mm512_alignr_epi32(x, zero, 8));
    if (j > 0) x = _mm512_max_epi32(x, _mm512_permutexvar_epi32(_mm512_set1_epi32(15), upto[j - 1]));
    upto[j] = x;
  }
  const __m512i ones = _mm512_set1_epi32(1);
  __m512i code[4];
  __mmask16 longRun = 0;
  for (int j = 0; j < 4; ++j) {
    const __mmask16 live = static_cast<__mmask16>(nonzero >> (16 * j));
    const __m512i position = _mm512_add_epi32(_mm512_set1_epi32(16 * j), _mm512_load_si512(kT.lane));
    const __m512i before = _mm512_alignr_epi32(upto[j], j > 0 ? upto[j - 1] : zero, 15);
    const __m512i run = _mm512_sub_epi32(_mm512_sub_epi32(position, before), ones);
    longRun |= _mm512_mask_cmpgt_epi32_mask(live, run, _mm512_set1_epi32(15));
    const __m512i magnitude = _mm512_abs_epi32(zz[j]);
    const __m512i exponent = _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(magnitude)), 23);
    const __m512i size = _mm512_max_epi32(_mm512_sub_epi32(exponent, _mm512_set1_epi32(126)), zero);
    const __m512i symbol = _mm512_add_epi32(_mm512_slli_epi32(_mm512_and_si512(run, _mm512_set1_epi32(15)), 4), size);
    const __m512i packed = _mm512_mask_i32gather_epi32(zero, live, symbol, ac.Packed.data(), 4);
    const __m512i extra = _mm512_and_si512(_mm512_add_epi32(zz[j], _mm512_srai_epi32(zz[j], 31)),
                                           _mm512_sub_epi32(_mm512_sllv_epi32(ones, size), ones));
    const __m512i bits = _mm512_or_si512(_mm512_sllv_epi32(_mm512_srli_epi32(packed, 8), size), extra);
    const __m512i length = _mm512_add_epi32(_mm512_and_si512(packed, _mm512_set1_epi32(0xFF)), size);
    code[j] = _mm512_or_si512(_mm512_slli_epi32(bits, 5), length);
  }
  if (longRun != 0) [[unlikely]] {
    // Runs of 16 or more need ZRL symbols: left to the lookups one by one.
    for (int j = 0; j < 4; ++j) _mm512_storeu_si512(coded + 16 * j, Coded16(zz[j]));
    return nonzero;
  }
  // No ZRL: the codes packed together in order, then joined two by two into
  // one write (bits << 6 | length, at most 52 + 6 bits), zig-zag order kept.
  alignas(64) uint32_t packed[80];
  int count = 0;
  for (int j = 0; j < 4; ++j) {
    const __mmask16 live = static_cast<__mmask16>(nonzero >> (16 * j));
    _mm512_storeu_si512(packed + count, _mm512_maskz_compress_epi32(live, code[j]));
    count += __builtin_popcount(live);
  }
  _mm512_storeu_si512(packed + count, zero);
  const __m512i low32 = _mm512_set1_epi64(0xFFFFFFFF);
  const __m512i lengthMask = _mm512_set1_epi64(31);
  for (int j = 0; j < 4; ++j) {
    const __m512i pair = _mm512_load_si512(packed + 16 * j);
    const __m512i first = _mm512_and_si512(pair, low32);
    const __m512i second = _mm512_srli_epi64(pair, 32);
    const __m512i secondLength = _mm512_and_si512(second, lengthMask);
    const __m512i joined = _mm512_or_si512(_mm512_sllv_epi64(_mm512_srli_epi64(first, 5), secondLength),
                                           _mm512_srli_epi64(second, 5));
    const __m512i length = _mm512_add_epi64(_mm512_and_si512(first, lengthMask), secondLength);
    _mm512_storeu_si512(coded + 16 * j, _mm512_or_si512(_mm512_slli_epi64(joined, 6), length));
  }
  return nonzero | 1;
}

inline int CodedIndex(int k) { return k; }
inline bool DirectCodes(uint64_t nonzero) { return (nonzero & 1) != 0; }

// The colour conversion of sixteen pixels at once, the same arithmetic per lane.
inline __m512 Set16(float x) { return _mm512_set1_ps(x); }

inline void Row16(const uint8_t* p, float* left, float* right, __m256& cbEven, __m256& cbOdd, __m256& crEven,
                  __m256& crOdd) {
  const __m512i mask = _mm512_set1_epi32(0xFF);
  const __m512i v = _mm512_loadu_si512(p);
  const __m512 b = _mm512_cvtepi32_ps(_mm512_and_si512(v, mask));
  const __m512 g = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(v, 8), mask));
  const __m512 r = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(v, 16), mask));
  const __m512 luma = _mm512_sub_ps(
      _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(r, Set16(0.299f)), _mm512_mul_ps(g, Set16(0.587f))),
                    _mm512_mul_ps(b, Set16(0.114f))),
      Set16(128.0f));
  _mm256_storeu_ps(left, _mm512_castps512_ps256(luma));
  _mm256_storeu_ps(right, _mm512_extractf32x8_ps(luma, 1));
  const __m512 blue = _mm512_mul_ps(
      _mm512_add_ps(_mm512_sub_ps(_mm512_mul_ps(r, Set16(-0.168736f)), _mm512_mul_ps(g, Set16(0.331264f))),
                    _mm512_mul_ps(b, Set16(0.5f))),
      Set16(0.25f));
  const __m512 red = _mm512_mul_ps(
      _mm512_sub_ps(_mm512_sub_ps(_mm512_mul_ps(r, Set16(0.5f)), _mm512_mul_ps(g, Set16(0.418688f))),
                    _mm512_mul_ps(b, Set16(0.081312f))),
      Set16(0.25f));
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 0, 2, 4, 6, 8, 10, 12, 14);
  const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 1, 3, 5, 7, 9, 11, 13, 15);
  cbEven = _mm512_castps512_ps256(_mm512_permutexvar_ps(even, blue));
  cbOdd = _mm512_castps512_ps256(_mm512_permutexvar_ps(odd, blue));
  crEven = _mm512_castps512_ps256(_mm512_permutexvar_ps(even, red));
  crOdd = _mm512_castps512_ps256(_mm512_permutexvar_ps(odd, red));
}

}  // namespace

#define JPEG_KERNEL_OWN_DCT
#define JPEG_KERNEL_PAIRS
#define JPEG_KERNEL_OWN_ROW
#include "shot/jpeg_kernel_body.h"

void JpegKernel::ScanAvx512(const Scan& scan) { ScanImpl(scan); }

int JpegKernel::BlockAvx512(Jpeg::Bits& bits, const float* block, const float* div, int previous,
                            const Jpeg::Huff& dc, const Jpeg::Huff& ac) {
  return EncodeBlockImpl(bits, block, div, previous, dc, ac);
}

#pragma GCC pop_options
