// The encoder's block and scan code, included once by each instruction-set
// file (no include guard) after it defines F8 (eight floats) and Load8, Store8,
// Set8, Bcast, Add, Sub, Mul, Div, Pixels8, EvenOdd, QuantRow, RowsAlike, Within and NearInteger. With
// JPEG_KERNEL_OWN_DCT it brings its own DctQuantise, CodedIndex and
// DirectCodes instead (with JPEG_KERNEL_PAIRS: codes joined in pairs, see
// CodePairs), with JPEG_KERNEL_OWN_ROW its own Row16. With
// JPEG_KERNEL_ROW_LANES the row pass takes a row's values from register lanes
// (LoadRow, Lane<x>) instead of Bcast. With JPEG_KERNEL_CODED_LUT, QuantRow
// stores the quantised values as 16-bit integers and the coder looks up their
// extra bits and sizes.
namespace {

#ifdef JPEG_KERNEL_CODED_LUT
// An AC coefficient of samples within -128 ... 127.5 is at most 1020 in
// magnitude (the products of two cosines of one frequency pair are half
// positive, half negative, or smaller), and every divisor is at least 1: the
// low 11 bits of a quantised value index this table. Entry: extra bits << 8 | size.
struct CodedLut {
  uint32_t at[2048];
};
constexpr CodedLut MakeCodedLut() {
  CodedLut t{};
  for (int i = 0; i < 2048; ++i) {
    const int v = i < 1024 ? i : i - 2048;
    const int magnitude = v < 0 ? -v : v;
    int size = 0;
    while ((magnitude >> size) != 0) ++size;
    const uint32_t extra = static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << size) - 1);
    t.at[i] = extra << 8 | static_cast<uint32_t>(size);
  }
  return t;
}
constexpr CodedLut kCodedLut = MakeCodedLut();
using CodedValue = int16_t;
#else
using CodedValue = uint32_t;  // extra bits << 8 | size
#endif

inline int MinInt(int a, int b) { return a < b ? a : b; }

alignas(32) constexpr float kRowScale[8] = {0.70710677f, 1, 1, 1, 1, 1, 1, 1};

// The cosines halved, and each repeated eight times, so the column pass
// multiplies by memory operands instead of broadcasting. Halving is exact,
// and so the factor 0.5 of both passes moves into their products: x * 0.5
// is exact for every value that arises here (none is subnormal), and
// rounding commutes with it, so (sum of a * c) * 0.5 = sum of a * (c * 0.5)
// to the bit. For the same reason C(0) * s * 0.5 = (C(0) * 0.5) * s, and
// the column pass's v = 0 row adds t[y] * 1 without multiplying.
struct CosineLanes {
  alignas(32) float row[64];       // at x * 8 + u
  alignas(32) float lanes[64][8];  // [y * 8 + v]
};
// Tables of the vector code are constexpr: a dynamic initialiser would run
// code of this instruction set at start-up, before the choice.
constexpr CosineLanes MakeCosineLanes() {
  CosineLanes c{};
  for (int i = 0; i < 64; ++i) {
    c.row[i] = Jpeg::Cosines[i] * 0.5f;
    for (int j = 0; j < 8; ++j) c.lanes[i][j] = Jpeg::Cosines[i] * 0.5f;
  }
  return c;
}
constexpr CosineLanes kHalfCosines = MakeCosineLanes();

// cos((2 (7 - m) + 1) j pi / 16) = (-1)^j cos((2m + 1) j pi / 16), and the
// rounded table keeps it exactly.
constexpr bool CosinesMirror() {
  for (int m = 0; m < 8; ++m)
    for (int j = 0; j < 8; ++j)
      if (Jpeg::Cosines[(7 - m) * 8 + j] != (j % 2 == 0 ? 1 : -1) * Jpeg::Cosines[m * 8 + j]) return false;
  return true;
}
constexpr bool kCosinesMirror = CosinesMirror();
static_assert(kCosinesMirror);

#ifndef JPEG_KERNEL_OWN_DCT
// Forward DCT of one block, then quantisation (natural order):
// `q` the values, `coded` their Huffman extra bits << 8 | size (with
// JPEG_KERNEL_CODED_LUT: `coded` the values, `q` only the DC value). Returns
// the nonzero coefficients as bits in zig-zag order. One copy serves the six
// calls of an MCU: six inlined copies made the scan loop too large for the
// CPU's decoded-instruction cache (measured 10% slower).
__attribute__((noinline, noclone)) uint64_t DctQuantise(const float* in, const float* div, int32_t* q,
                                                        CodedValue* coded, [[maybe_unused]] const Jpeg::Huff& ac) {
  const F8 scale = Load8(kRowScale);
  F8 c[8];
  for (int x = 0; x < 8; ++x) c[x] = Load8(&kHalfCosines.row[x * 8]);
  F8 t[8];
  auto rowPass = [&](const float* row) {
#ifdef JPEG_KERNEL_ROW_LANES
    const Row8 r = LoadRow(row);
    F8 s = Mul(Lane<0>(r), c[0]);
    s = Add(s, Mul(Lane<1>(r), c[1]));
    s = Add(s, Mul(Lane<2>(r), c[2]));
    s = Add(s, Mul(Lane<3>(r), c[3]));
    s = Add(s, Mul(Lane<4>(r), c[4]));
    s = Add(s, Mul(Lane<5>(r), c[5]));
    s = Add(s, Mul(Lane<6>(r), c[6]));
    s = Add(s, Mul(Lane<7>(r), c[7]));
#else
    F8 s = Mul(Bcast(row), c[0]);
    for (int x = 1; x < 8; ++x) s = Add(s, Mul(Bcast(row + x), c[x]));
#endif
    return Mul(scale, s);
  };
  // Row v = 0 of the column pass: its cosines are all 1.
  auto firstRow = [&](F8 dc) {
    const uint64_t nonzero =
        JpegKernel::kZigZagBits.bits[0][QuantRow(Div(Mul(Set8(0.70710677f * 0.5f), dc), Load8(div)), q, coded)];
#ifdef JPEG_KERNEL_CODED_LUT
    q[0] = coded[0];
#endif
    return nonzero;
  };
  if (RowsAlike(in)) {
    // Eight equal rows (flat areas, vertical edges): every other row of the
    // column pass is 0. Its sums are one value (at most 362 in magnitude)
    // times eight cosines that cancel to within 2e-7, with rounding errors
    // below 8e-4 in all; every divisor is at least 1.
    t[0] = rowPass(in);
    F8 dc = t[0];
    for (int y = 1; y < 8; ++y) dc = Add(dc, t[0]);
    return firstRow(dc);
  }
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) t[y] = rowPass(in + y * 8);
  F8 dc = t[0];
  for (int y = 1; y < 8; ++y) dc = Add(dc, t[y]);
  uint64_t nonzero = firstRow(dc);
  // The column pass folded by the cosines' symmetry (see kCosinesMirror):
  // row v from four sums t[y] +- t[7 - y] instead of eight rows, four
  // products instead of eight. A folded sum differs from the full one by less
  // than 1.2e-3 (the rounding of 13 operations on eight terms of at most 181
  // each), so it decides a row where that cannot matter:
  // - within d / 2 - kFoldMargin of 0 everywhere, the row is 0 in full too, and
  //   is left out: only the nonzero bits say which values the coder reads;
  // - with every quotient within kRoundsTo of its nearest integer, the full
  //   quotients round to the same integers.
  // Elsewhere the full sum decides.
  F8 even[4], odd[4];
  for (int y = 0; y < 4; ++y) {
    even[y] = Add(t[y], t[7 - y]);
    odd[y] = Sub(t[y], t[7 - y]);
  }
#pragma GCC unroll 7
  for (int v = 1; v < 8; ++v) {
    const F8* fold = v % 2 == 0 ? even : odd;
    F8 g = Mul(fold[0], Load8(kHalfCosines.lanes[v]));
    for (int y = 1; y < 4; ++y) g = Add(g, Mul(fold[y], Load8(kHalfCosines.lanes[y * 8 + v])));
    // Row 1 is seldom 0: it goes straight to its quotients (measured faster).
    if (v > 1 && Within(g, Load8(div + JpegKernel::kSure + v * 8))) continue;
    const F8 d = Load8(div + v * 8);
    F8 r = Div(g, d);
    if (!NearInteger(r, Load8(div + JpegKernel::kRoundsTo + v * 8))) [[unlikely]] {
      F8 f = Mul(t[0], Load8(kHalfCosines.lanes[v]));
      for (int y = 1; y < 8; ++y) f = Add(f, Mul(t[y], Load8(kHalfCosines.lanes[y * 8 + v])));
      // |f| <= d / 2 makes f / d, rounded to float and then to an integer
      // with halves to even, 0; both sides are exact.
      if (Within(f, Load8(div + JpegKernel::kHalves + v * 8))) continue;
      r = Div(f, d);
    }
    nonzero |= JpegKernel::kZigZagBits.bits[v][QuantRow(r, q + v * 8, coded + v * 8)];
  }
  return nonzero;
}

// Where CodeBlock finds zig-zag coefficient k in DctQuantise's `coded`.
inline int CodedIndex(int k) { return Jpeg::ZigZag[k]; }
#endif

// Bit-writer state kept in registers while blocks are coded: `acc` holds
// 64 - `free` pending bits at its low end; full words go out eight bytes at a time.
struct Writer {
  uint64_t acc;
  int free;
  uint8_t* out;

  static Writer From(const Jpeg::Bits& bits, uint8_t* out) {
    return {bits.Count == 0 ? 0 : bits.Accumulator & ((uint64_t{1} << bits.Count) - 1), 64 - bits.Count, out};
  }
  // Stores the complete bytes and leaves the rest pending in `bits`.
  void To(Jpeg::Bits& bits) {
    const int pending = 64 - free;
    const int bytes = pending >> 3;
    if (bytes > 0) out = Jpeg::PutStuffed(out, acc << free, bytes);
    bits.Count = pending & 7;
    bits.Accumulator = acc & ((uint64_t{1} << bits.Count) - 1);
    bits.Commit(out);
  }

  inline void Word(uint64_t word) {
    const uint64_t inverted = ~word;
    if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0) [[unlikely]] {
      out = Jpeg::PutStuffed(out, word, 8);
    } else {
      const uint64_t be = __builtin_bswap64(word);
      __builtin_memcpy(out, &be, 8);
      out += 8;
    }
  }
  // `length` 0 ... 52 bits, nothing set above them.
  inline void Put(uint64_t bits, int length) {
    free -= length;
    if (free >= 0) [[likely]] {
      acc = (acc << length) | bits;
    } else {
      const int over = -free;
      Word((acc << (length - over)) | (bits >> over));
      acc = bits;
      free += 64;
    }
  }
  inline void Symbol(const Jpeg::Huff& table, int symbol) {
    const uint32_t packed = table.Packed[symbol];
    Put(packed >> 8, static_cast<int>(packed & 0xFF));
  }
  // A value prepared by QuantRow: extra bits << 8 | size.
  inline void Coded(const Jpeg::Huff& table, uint32_t coded, int run) {
    const int size = static_cast<int>(coded & 0xFF);
    const uint32_t packed = table.Packed[run * 16 + size];
    Put((packed >> 8 << size) | ((coded >> 8) & ((1u << size) - 1)), static_cast<int>(packed & 0xFF) + size);
  }
  // The symbol run * 16 + size of `value` and the value's extra bits, in one
  // write, followed by `tail` (code << 8 | length, 0 for none).
  inline void Value(const Jpeg::Huff& table, int value, int run, uint32_t tail = 0) {
    const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
    const int size = 31 - __builtin_clz(2 * magnitude + 1);
    const uint32_t packed = table.Packed[run * 16 + size];
    const uint32_t extra = static_cast<uint32_t>(value + (value >> 31)) & ((1u << size) - 1);
    const int tailLength = static_cast<int>(tail & 0xFF);
    Put((uint64_t{(packed >> 8 << size) | extra} << tailLength) | (tail >> 8),
        static_cast<int>(packed & 0xFF) + size + tailLength);
  }
};

// Worst case of one block: DC (16 + 11 bits) and 63 AC symbols (16 + 10 bits),
// every byte stuffed.
constexpr size_t kBlockBytes = 2 * (27 + 63 * 26 + 7) / 8 + 16;

// The AC coefficients of `m` (bit k: zig-zag position k) with their zero
// runs, visiting only the nonzero ones; EOB unless position 63 is nonzero.
inline void CodeAc(Writer& w, const CodedValue* coded, uint64_t m, const Jpeg::Huff& ac) {
  int last = 0;
  while (m != 0) {
    const int k = __builtin_ctzll(m);
    int run = k - last - 1;
    while (run > 15) [[unlikely]] {
      w.Symbol(ac, 0xF0);
      run -= 16;
    }
#ifdef JPEG_KERNEL_CODED_LUT
    const uint32_t c = kCodedLut.at[static_cast<uint16_t>(coded[CodedIndex(k)]) & 0x7FF];
    const uint32_t code = ac.WithExtra[static_cast<unsigned>(run) * 16 + (c & 0xFF)];
    w.Put((code >> 5) | (c >> 8), static_cast<int>(code & 31));
#else
    w.Coded(ac, coded[CodedIndex(k)], run);
#endif
    last = k;
    m &= m - 1;
  }
  if (last != 63) w.Symbol(ac, 0x00);
}

#ifdef JPEG_KERNEL_PAIRS
// The AC coefficients of `m` (bit k: zig-zag position k, no run of 16 zeros)
// from codes joined two by two (bits << 6 | length); EOB unless position 63 is nonzero.
inline void CodePairs(Writer& w, const uint32_t* coded, uint64_t m, const Jpeg::Huff& ac) {
  const int pairs = (__builtin_popcountll(m) + 1) >> 1;
  for (int i = 0; i < pairs; ++i) {
    uint64_t pair;
    __builtin_memcpy(&pair, coded + 2 * i, 8);
    w.Put(pair >> 6, static_cast<int>(pair & 63));
  }
  if ((m >> 63) == 0) w.Symbol(ac, 0x00);
}
#endif

// Huffman codes of one quantised block: DC difference, then the AC runs.
inline int CodeBlock(Writer& w, const int32_t* natural, const CodedValue* coded, uint64_t nonzero,
                     int previous, const Jpeg::Huff& dc, const Jpeg::Huff& ac) {
  const int q0 = natural[0];
  if ((nonzero & ~uint64_t{1}) == 0) {
    // No AC coefficient: the DC difference and EOB in one write.
    w.Value(dc, q0 - previous, 0, ac.Packed[0x00]);
    return q0;
  }
  w.Value(dc, q0 - previous, 0);
#ifdef JPEG_KERNEL_PAIRS
  if (DirectCodes(nonzero)) {
    CodePairs(w, coded, nonzero & ~uint64_t{1}, ac);
    return q0;
  }
#endif
  CodeAc(w, coded, nonzero & ~uint64_t{1}, ac);
  return q0;
}

inline int EncodeBlockImpl(Jpeg::Bits& bits, const float* block, const float* div, int previous,
                           const Jpeg::Huff& dc, const Jpeg::Huff& ac) {
  alignas(32) int32_t q[64];
  alignas(32) CodedValue coded[64];
  const uint64_t nonzero = DctQuantise(block, div, q, coded, ac);
  Writer w = Writer::From(bits, bits.Room(kBlockBytes));
  const int dcValue = CodeBlock(w, q, coded, nonzero, previous, dc, ac);
  w.To(bits);
  return dcValue;
}

inline F8 Luma(F8 r, F8 g, F8 b) {
  return Sub(Add(Add(Mul(r, Set8(0.299f)), Mul(g, Set8(0.587f))), Mul(b, Set8(0.114f))), Set8(128.0f));
}
// The chroma differences times 0.25, the factor folded into the constants:
// scaling by a power of two is exact here (nothing is subnormal) and commutes
// with rounding, so (a * c + b * d) * 0.25 = a * (c * 0.25) + b * (d * 0.25) to the bit.
inline F8 BlueDiff(F8 r, F8 g, F8 b) {
  return Add(Sub(Mul(r, Set8(-0.168736f * 0.25f)), Mul(g, Set8(0.331264f * 0.25f))), Mul(b, Set8(0.5f * 0.25f)));
}
inline F8 RedDiff(F8 r, F8 g, F8 b) {
  return Sub(Sub(Mul(r, Set8(0.5f * 0.25f)), Mul(g, Set8(0.418688f * 0.25f))), Mul(b, Set8(0.081312f * 0.25f)));
}

#ifndef JPEG_KERNEL_OWN_ROW
// Sixteen pixels of one MCU row: luma of the left and right eight, and the
// chroma differences of the even and the odd pixels.
inline void Row16(const uint8_t* p, float* left, float* right, F8& cbEven, F8& cbOdd, F8& crEven, F8& crOdd) {
  F8 b0, g0, r0, b1, g1, r1;
  Pixels8(p, b0, g0, r0);
  Pixels8(p + 32, b1, g1, r1);
  Store8(left, Luma(r0, g0, b0));
  Store8(right, Luma(r1, g1, b1));
  EvenOdd(BlueDiff(r0, g0, b0), BlueDiff(r1, g1, b1), cbEven, cbOdd);
  EvenOdd(RedDiff(r0, g0, b0), RedDiff(r1, g1, b1), crEven, crOdd);
}
#endif

inline void ScanImpl(const JpegKernel::Scan& a) {
  alignas(32) float y[4][64];
  alignas(32) float cb[64];
  alignas(32) float cr[64];
  alignas(32) uint32_t padded[16];
  const int w = a.width, h = a.height;
  const size_t stride = static_cast<size_t>(w) * 4;
  int py = 0, pcb = 0, pcr = 0;
  Writer wr = Writer::From(*a.bits, nullptr);
  alignas(64) int32_t q[6][64];
  alignas(64) CodedValue coded[6][64];
  uint64_t nonzero[6];
  const uint8_t* rows[16];
  for (int my = 0; my < h; my += 16) {
    for (int row = 0; row < 16; ++row) rows[row] = a.pixels + static_cast<size_t>(MinInt(my + row, h - 1)) * stride;
    for (int mx = 0; mx < w; mx += 16) {
      const bool inside = mx + 16 <= w;
      const bool prefetch = mx + 80 <= w;
      for (int r = 0; r < 8; ++r) {
        F8 cbSum[2], crSum[2];
        for (int half = 0; half < 2; ++half) {
          const int row = 2 * r + half;
          const uint8_t* src = rows[row];
          const uint8_t* p = src + static_cast<size_t>(mx) * 4;
          // Sixteen rows are read side by side; fetch the ones a few MCUs on.
          if (prefetch) __builtin_prefetch(p + 256);
          if (!inside) [[unlikely]] {
            for (int i = 0; i < 16; ++i) {
              const uint8_t* px = src + static_cast<size_t>(MinInt(mx + i, w - 1)) * 4;
              padded[i] = uint32_t{px[0]} | uint32_t{px[1]} << 8 | uint32_t{px[2]} << 16;
            }
            p = reinterpret_cast<const uint8_t*>(padded);
          }
          const int block = (row >> 3) * 2;
          F8 cbEven, cbOdd, crEven, crOdd;
          Row16(p, y[block] + (row & 7) * 8, y[block + 1] + (row & 7) * 8, cbEven, cbOdd, crEven, crOdd);
          // Each chroma sample sums its 2 x 2 pixels in pixel order:
          // ((top-left + top-right) + bottom-left) + bottom-right.
          cbSum[half] = half == 0 ? Add(cbEven, cbOdd) : Add(Add(cbSum[0], cbEven), cbOdd);
          crSum[half] = half == 0 ? Add(crEven, crOdd) : Add(Add(crSum[0], crEven), crOdd);
        }
        Store8(cb + r * 8, cbSum[1]);
        Store8(cr + r * 8, crSum[1]);
      }
      // All six transforms first, then all six codings: the coder then reads
      // finished stores, and the transforms overlap with each other.
      for (int i = 0; i < 4; ++i) nonzero[i] = DctQuantise(y[i], a.lumaDiv, q[i], coded[i], Jpeg::AcLuma);
      nonzero[4] = DctQuantise(cb, a.chromaDiv, q[4], coded[4], Jpeg::AcChroma);
      nonzero[5] = DctQuantise(cr, a.chromaDiv, q[5], coded[5], Jpeg::AcChroma);
      wr.out = a.bits->Room(6 * kBlockBytes);
      for (int i = 0; i < 4; ++i) py = CodeBlock(wr, q[i], coded[i], nonzero[i], py, Jpeg::DcLuma, Jpeg::AcLuma);
      pcb = CodeBlock(wr, q[4], coded[4], nonzero[4], pcb, Jpeg::DcChroma, Jpeg::AcChroma);
      pcr = CodeBlock(wr, q[5], coded[5], nonzero[5], pcr, Jpeg::DcChroma, Jpeg::AcChroma);
      a.bits->Commit(wr.out);
    }
  }
  if (wr.out == nullptr) wr.out = a.bits->Room(16);
  wr.To(*a.bits);
}

}  // namespace
