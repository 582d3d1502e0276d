// Eight-float operations of the encoder's vector code for AVX2, included by
// the AVX2 and AVX-512 files after their target pragma (no include guard).
#include <immintrin.h>

namespace {

using F8 = __m256;

inline F8 Load8(const float* p) { return _mm256_loadu_ps(p); }
inline void Store8(float* p, F8 v) { _mm256_storeu_ps(p, v); }
inline F8 Set8(float x) { return _mm256_set1_ps(x); }
inline F8 Bcast(const float* p) { return _mm256_broadcast_ss(p); }
inline F8 Add(F8 a, F8 b) { return _mm256_add_ps(a, b); }
inline F8 Sub(F8 a, F8 b) { return _mm256_sub_ps(a, b); }
inline F8 Mul(F8 a, F8 b) { return _mm256_mul_ps(a, b); }
inline F8 Div(F8 a, F8 b) { return _mm256_div_ps(a, b); }

inline void Pixels8(const uint8_t* p, F8& b, F8& g, F8& r) {
  const __m256i mask = _mm256_set1_epi32(0xFF);
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  b = _mm256_cvtepi32_ps(_mm256_and_si256(v, mask));
  g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8), mask));
  r = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 16), mask));
}

inline void EvenOdd(F8 a, F8 b, F8& even, F8& odd) {
  // In-lane shuffles give a0 a2 b0 b2 | a4 a6 b4 b6; the 64-bit permute puts
  // the halves in order.
  even = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0x88)), 0xD8));
  odd = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0xDD)), 0xD8));
}

// Whether the eight rows of a block are equal, bit for bit.
inline bool RowsAlike(const float* block) {
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
  __m256i diff = _mm256_setzero_si256();
  for (int y = 1; y < 8; ++y)
    diff = _mm256_or_si256(diff, _mm256_xor_si256(first, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 8 * y))));
  return _mm256_testz_si256(diff, diff) != 0;
}

// Whether |f| <= bound in every lane.
inline bool Within(F8 f, F8 bound) {
  const F8 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), f);
  return _mm256_movemask_ps(_mm256_cmp_ps(magnitude, bound, _CMP_LE_OQ)) == 0xFF;
}

// Whether every lane of r lies within `bound` (at most 0.5) of its nearest
// integer. The difference is exact: r and the integer are at most 0.5 apart.
inline bool NearInteger(F8 r, F8 bound) {
  const F8 off = _mm256_sub_ps(r, _mm256_round_ps(r, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  const F8 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), off);
  return _mm256_movemask_ps(_mm256_cmp_ps(magnitude, bound, _CMP_LE_OQ)) == 0xFF;
}

inline int QuantRow(F8 v, int32_t* out, uint32_t* coded) {
  // The conversion rounds to the nearest integer, halves to even (the
  // default rounding mode).
  const __m256i q = _mm256_cvtps_epi32(v);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), q);
  const __m256i magnitude = _mm256_abs_epi32(q);
  const __m256i exponent = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(magnitude)), 23);
  const __m256i size = _mm256_max_epi32(_mm256_sub_epi32(exponent, _mm256_set1_epi32(126)), _mm256_setzero_si256());
  const __m256i extra = _mm256_add_epi32(q, _mm256_srai_epi32(q, 31));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(coded), _mm256_or_si256(_mm256_slli_epi32(extra, 8), size));
  const __m256i zero = _mm256_cmpeq_epi32(q, _mm256_setzero_si256());
  return ~_mm256_movemask_ps(_mm256_castsi256_ps(zero)) & 0xFF;
}

}  // namespace
