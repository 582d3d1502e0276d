// The encoder's vector code for the x86-64 baseline (SSE2): eight floats as
// two 4-lane registers.
#include <emmintrin.h>

#include <cstdint>

#include "shot/jpeg_kernel.h"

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

// Rounds to the nearest integer, halves to even (the default rounding mode),
// and stores the values and their extra bits << 8 | significant bits;
// returns bit u set for each nonzero result u.
inline __m128i Coded4(__m128i q) {
  const __m128i sign = _mm_srai_epi32(q, 31);
  const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
  // The exponent of the magnitude as a float is its number of bits (+126).
  const __m128i exponent = _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(magnitude)), 23);
  const __m128i size = _mm_and_si128(_mm_sub_epi32(exponent, _mm_set1_epi32(126)),
                                     _mm_cmpgt_epi32(magnitude, _mm_setzero_si128()));
  return _mm_or_si128(_mm_slli_epi32(_mm_add_epi32(q, sign), 8), size);
}

// Whether the eight rows of a block are equal, bit for bit.
inline bool RowsAlike(const float* block) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 4));
  __m128i diff = _mm_setzero_si128();
  for (int y = 1; y < 8; ++y) {
    const __m128i* row = reinterpret_cast<const __m128i*>(block + 8 * y);
    diff = _mm_or_si128(diff, _mm_or_si128(_mm_xor_si128(lo, _mm_loadu_si128(row)), _mm_xor_si128(hi, _mm_loadu_si128(row + 1))));
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi32(diff, _mm_setzero_si128())) == 0xFFFF;
}

// Whether |f| <= d / 2 in every lane: then f / d, rounded to float and then
// to an integer (halves to even), is 0. Both sides are exact.
inline bool WithinHalf(F8 f, F8 d) {
  const __m128 sign = _mm_set1_ps(-0.0f), half = _mm_set1_ps(0.5f);
  const __m128 lo = _mm_cmple_ps(_mm_andnot_ps(sign, f.lo), _mm_mul_ps(d.lo, half));
  const __m128 hi = _mm_cmple_ps(_mm_andnot_ps(sign, f.hi), _mm_mul_ps(d.hi, half));
  return _mm_movemask_ps(_mm_and_ps(lo, hi)) == 0xF;
}

inline int QuantRow(F8 v, int32_t* out, uint32_t* coded) {
  const __m128i lo = _mm_cvtps_epi32(v.lo), hi = _mm_cvtps_epi32(v.hi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), hi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coded), Coded4(lo));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coded + 4), Coded4(hi));
  const __m128i zero = _mm_packs_epi32(_mm_cmpeq_epi32(lo, _mm_setzero_si128()),
                                       _mm_cmpeq_epi32(hi, _mm_setzero_si128()));
  return ~_mm_movemask_epi8(_mm_packs_epi16(zero, zero)) & 0xFF;
}

}  // namespace

#include "shot/jpeg_kernel_body.h"

void JpegKernel::ScanSse2(const Scan& scan) { ScanImpl(scan); }

int JpegKernel::BlockSse2(Jpeg::Bits& bits, const float* block, const float* div, int previous,
                          const Jpeg::Huff& dc, const Jpeg::Huff& ac) {
  return EncodeBlockImpl(bits, block, div, previous, dc, ac);
}
