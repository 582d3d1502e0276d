// The encoder's vector code for the x86-64 baseline (SSE2): eight floats as
// two 4-lane registers.
#include <emmintrin.h>

#include <cstdint>

#include "shot/jpeg_kernel.h"

#define JPEG_KERNEL_CODED_LUT
#define JPEG_KERNEL_ROW_LANES

namespace {

struct F8 {
  __m128 lo, hi;
};

inline F8 Load8(const float* p) { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }
inline void Store8(float* p, F8 v) {
  _mm_storeu_ps(p, v.lo);
  _mm_storeu_ps(p + 4, v.hi);
}
inline F8 Set8(float x) { return {_mm_set1_ps(x), _mm_set1_ps(x)}; }
inline F8 Bcast(const float* p) {
  const __m128 x = _mm_load1_ps(p);
  return {x, x};
}
inline F8 Add(F8 a, F8 b) { return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)}; }
inline F8 Sub(F8 a, F8 b) { return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)}; }
inline F8 Mul(F8 a, F8 b) { return {_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)}; }
inline F8 Div(F8 a, F8 b) { return {_mm_div_ps(a.lo, b.lo), _mm_div_ps(a.hi, b.hi)}; }

// A row of eight values, and value x of it in every lane: one copying
// shuffle per register, where a broadcast from memory would take two instructions.
struct Row8 {
  __m128 lo, hi;
};
inline Row8 LoadRow(const float* p) { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }
template <int x>
inline F8 Lane(const Row8& r) {
  const __m128i half = _mm_castps_si128(x < 4 ? r.lo : r.hi);
  constexpr int pick = (x & 3) * 0x55;
  return {_mm_castsi128_ps(_mm_shuffle_epi32(half, pick)), _mm_castsi128_ps(_mm_shuffle_epi32(half, pick))};
}

// Blue, green and red of eight BGRX pixels.
inline void Pixels8(const uint8_t* p, F8& b, F8& g, F8& r) {
  const __m128i mask = _mm_set1_epi32(0xFF);
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  b = {_mm_cvtepi32_ps(_mm_and_si128(lo, mask)), _mm_cvtepi32_ps(_mm_and_si128(hi, mask))};
  g = {_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(lo, 8), mask)),
       _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(hi, 8), mask))};
  r = {_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(lo, 16), mask)),
       _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(hi, 16), mask))};
}

// Sixteen values a then b, split into the even and the odd positions.
inline void EvenOdd(F8 a, F8 b, F8& even, F8& odd) {
  even = {_mm_shuffle_ps(a.lo, a.hi, 0x88), _mm_shuffle_ps(b.lo, b.hi, 0x88)};
  odd = {_mm_shuffle_ps(a.lo, a.hi, 0xDD), _mm_shuffle_ps(b.lo, b.hi, 0xDD)};
}

// Whether the eight rows of a block are equal, bit for bit. Most blocks that
// are not already differ in their first two rows.
inline bool RowsAlike(const float* block) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 4));
  auto differs = [&](int y) {
    const __m128i* row = reinterpret_cast<const __m128i*>(block + 8 * y);
    return _mm_or_si128(_mm_xor_si128(lo, _mm_loadu_si128(row)), _mm_xor_si128(hi, _mm_loadu_si128(row + 1)));
  };
  auto zero = [](__m128i d) { return _mm_movemask_epi8(_mm_cmpeq_epi32(d, _mm_setzero_si128())) == 0xFFFF; };
  if (!zero(differs(1))) return false;
  __m128i diff = differs(2);
  for (int y = 3; y < 8; ++y) diff = _mm_or_si128(diff, differs(y));
  return zero(diff);
}

// Whether |f| <= bound in every lane.
inline bool Within(F8 f, F8 bound) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 lo = _mm_cmple_ps(_mm_andnot_ps(sign, f.lo), bound.lo);
  const __m128 hi = _mm_cmple_ps(_mm_andnot_ps(sign, f.hi), bound.hi);
  return _mm_movemask_ps(_mm_and_ps(lo, hi)) == 0xF;
}

// Whether every lane of r lies within `bound` (at most 0.5) of its nearest
// integer. The difference is exact: r and the integer are at most 0.5 apart.
inline bool NearInteger(F8 r, F8 bound) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 lo = _mm_sub_ps(r.lo, _mm_cvtepi32_ps(_mm_cvtps_epi32(r.lo)));
  const __m128 hi = _mm_sub_ps(r.hi, _mm_cvtepi32_ps(_mm_cvtps_epi32(r.hi)));
  const __m128 in = _mm_and_ps(_mm_cmple_ps(_mm_andnot_ps(sign, lo), bound.lo),
                               _mm_cmple_ps(_mm_andnot_ps(sign, hi), bound.hi));
  return _mm_movemask_ps(in) == 0xF;
}

// Rounds to the nearest integer, halves to even (the default rounding mode),
// and stores the values as 16-bit integers (they lie within -1024 ... 1024,
// see kCodedLut); returns bit u set for each nonzero result u.
inline int QuantRow(F8 v, int32_t*, int16_t* coded) {
  const __m128i q = _mm_packs_epi32(_mm_cvtps_epi32(v.lo), _mm_cvtps_epi32(v.hi));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coded), q);
  const __m128i zero = _mm_cmpeq_epi16(q, _mm_setzero_si128());
  return ~_mm_movemask_epi8(_mm_packs_epi16(zero, zero)) & 0xFF;
}

}  // namespace

#include "shot/jpeg_kernel_body.h"

void JpegKernel::ScanSse2(const Scan& scan) { ScanImpl(scan); }

int JpegKernel::BlockSse2(Jpeg::Bits& bits, const float* block, const float* div, int previous,
                          const Jpeg::Huff& dc, const Jpeg::Huff& ac) {
  return EncodeBlockImpl(bits, block, div, previous, dc, ac);
}
