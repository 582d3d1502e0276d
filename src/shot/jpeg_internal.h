#pragma once
// The encoder's parts below Jpeg::Encode: tables, Huffman codes, the bit
// writer and the block coder, for its vector code and its tests.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "shot/jpeg.h"

namespace Jpeg {

// A Huffman table specification: 16 code-length counts, then the symbols.
struct Spec {
  std::array<uint8_t, 16> counts;
  std::vector<uint8_t> symbols;
};

// Codes and lengths by symbol; symbols the table lacks have length 0.
class Huff {
 public:
  std::array<uint16_t, 256> Code{};
  std::array<uint8_t, 256> Length{};
  std::array<uint32_t, 256> Packed{};  // code << 8 | length, one load per symbol
  // With room for the symbol's extra bits (its low four bits give their
  // number s): code << s << 5 | (length + s).
  std::array<uint32_t, 256> WithExtra{};
  void Build(const Spec& spec);
};

// Bit writer over the output stream: bits go in from the top, every 0xFF
// byte is followed by 0x00, Flush pads the last byte with 1-bits.
class Bits {
 public:
  // Appends to `stream`, which nothing else may change until Flush.
  explicit Bits(std::vector<uint8_t>& stream) : Stream(stream) {}
  Bits(const Bits&) = delete;
  Bits& operator=(const Bits&) = delete;

  // Appends the low `length` bits of `code` (length 0 ... 32).
  void Write(uint32_t code, int length);
  // Pads to a byte boundary with 1-bits and leaves Stream holding every byte.
  void Flush();

  // For coders that keep the state in registers: the write position, with
  // at least `bytes` + 8 free bytes behind it; Commit takes the position
  // after the bytes written there.
  uint8_t* Room(size_t bytes);
  void Commit(uint8_t* next) { out_ = next; }

  std::vector<uint8_t>& Stream;
  uint64_t Accumulator = 0;  // pending bits in the low end (above them: anything)
  int Count = 0;             // number of pending bits, below 8 between calls

 private:
  uint8_t* out_ = nullptr;  // next free byte of Stream, null when Stream is complete
  uint8_t* end_ = nullptr;
};

// Stores the `bytes` top bytes of `word` at `out`, a 0x00 after each 0xFF;
// returns the position after them.
uint8_t* PutStuffed(uint8_t* out, uint64_t word, int bytes);

// Appends `length` bits (1 ... 32, above them zero) to the pending bits and
// stores every complete byte at `out`, a 0x00 after each 0xFF; `out` needs 8
// free bytes. Afterwards fewer than 8 bits are pending.
inline void Put(uint64_t& acc, int& count, uint8_t*& out, uint32_t bits, int length) {
  acc = (acc << length) | bits;
  count += length;
  const int bytes = count >> 3;
  // The pending bits at the top of a word, stored big-endian: the complete
  // bytes land in place and the rest is overwritten later.
  const uint64_t word = (acc << 1) << (63 - count);
  const uint64_t be = __builtin_bswap64(word);
  __builtin_memcpy(out, &be, 8);
  const uint64_t inverted = ~word;
  const uint64_t ff = (inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull;
  const uint64_t complete = (~uint64_t{0} << 1) << (63 - 8 * bytes);
  if ((ff & complete) != 0) [[unlikely]]
    out = PutStuffed(out, word, bytes);
  else
    out += bytes;
  count &= 7;
}

// Quantisation table of a quality: luma (chroma = false) or chroma, natural order.
std::array<int, 64> QuantTable(int quality, bool chroma);
int QualityFactor(int quality);

// Codes one level-shifted 8x8 block (natural order) with a quantisation
// table (natural order) and returns its quantised DC value.
int EncodeBlock(Bits& bits, const float* block, const std::array<int, 64>& table, int previous,
                const Huff& dc, const Huff& ac);
void WriteWord(std::vector<uint8_t>& out, int value);
void WriteHuffmanTable(std::vector<uint8_t>& out, int classAndId, const Spec& spec);

// Natural index of each zig-zag position.
inline constexpr std::array<uint8_t, 64> ZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
extern const std::array<uint8_t, 64> LumaBase;
extern const std::array<uint8_t, 64> ChromaBase;
extern const Spec DcLumaSpec, AcLumaSpec, DcChromaSpec, AcChromaSpec;
extern const Huff DcLuma, AcLuma, DcChroma, AcChroma;
// cos((2m + 1) j pi / 16) computed in double precision, rounded to single, at m * 8 + j.
alignas(32) inline constexpr std::array<float, 64> Cosines = {
    0x1.000000p+0f, 0x1.f6297cp-1f, 0x1.d906bcp-1f, 0x1.a9b662p-1f, 0x1.6a09e6p-1f, 0x1.1c73b4p-1f, 0x1.87de2ap-2f, 0x1.8f8b84p-3f,
    0x1.000000p+0f, 0x1.a9b662p-1f, 0x1.87de2ap-2f, -0x1.8f8b84p-3f, -0x1.6a09e6p-1f, -0x1.f6297cp-1f, -0x1.d906bcp-1f, -0x1.1c73b4p-1f,
    0x1.000000p+0f, 0x1.1c73b4p-1f, -0x1.87de2ap-2f, -0x1.f6297cp-1f, -0x1.6a09e6p-1f, 0x1.8f8b84p-3f, 0x1.d906bcp-1f, 0x1.a9b662p-1f,
    0x1.000000p+0f, 0x1.8f8b84p-3f, -0x1.d906bcp-1f, -0x1.1c73b4p-1f, 0x1.6a09e6p-1f, 0x1.a9b662p-1f, -0x1.87de2ap-2f, -0x1.f6297cp-1f,
    0x1.000000p+0f, -0x1.8f8b84p-3f, -0x1.d906bcp-1f, 0x1.1c73b4p-1f, 0x1.6a09e6p-1f, -0x1.a9b662p-1f, -0x1.87de2ap-2f, 0x1.f6297cp-1f,
    0x1.000000p+0f, -0x1.1c73b4p-1f, -0x1.87de2ap-2f, 0x1.f6297cp-1f, -0x1.6a09e6p-1f, -0x1.8f8b84p-3f, 0x1.d906bcp-1f, -0x1.a9b662p-1f,
    0x1.000000p+0f, -0x1.a9b662p-1f, 0x1.87de2ap-2f, 0x1.8f8b84p-3f, -0x1.6a09e6p-1f, 0x1.f6297cp-1f, -0x1.d906bcp-1f, 0x1.1c73b4p-1f,
    0x1.000000p+0f, -0x1.f6297cp-1f, 0x1.d906bcp-1f, -0x1.a9b662p-1f, 0x1.6a09e6p-1f, -0x1.1c73b4p-1f, 0x1.87de2ap-2f, -0x1.8f8b84p-3f,
};

// Names of every vector code of the encoder, whether this CPU runs it or not.
std::span<const char* const> AllIsas();

}  // namespace Jpeg
