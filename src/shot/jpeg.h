#pragma once
// Baseline JPEG encoder: T.81 Annex K tables, 4:2:0 chroma, no APP segments,
// no restart markers. Pure computation; the output for given pixels is fixed
// to the bit (single-precision colour conversion and DCT in a fixed order).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class Jpeg {
 public:
  // A Huffman table specification: 16 code-length counts, then the symbols.
  struct Spec {
    std::array<uint8_t, 16> counts;
    std::vector<uint8_t> symbols;
  };

  // Codes and lengths by symbol; symbols the specification lacks have length 0.
  class Huff {
   public:
    std::array<uint16_t, 256> Code{};
    std::array<uint8_t, 256> Length{};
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
    inline void Write(uint32_t code, int length);
    // Pads to a byte boundary with 1-bits and leaves Stream holding every byte.
    void Flush();

    std::vector<uint8_t>& Stream;
    uint64_t Accumulator = 0;  // pending bits in the low end
    int Count = 0;             // number of pending bits, below 32 between calls

   private:
    inline void Spill(uint32_t word);
    void SpillSlow(uint32_t word);
    void Grow();
    uint8_t* out_ = nullptr;  // next free byte of Stream, null before the first spill
    uint8_t* end_ = nullptr;
  };

  // The JPEG file of `pixels` (width x height, rows top to bottom, 4 bytes per
  // pixel: blue, green, red, unused). Width and height 1 ... 65535, quality
  // 1 ... 100; anything else throws std::invalid_argument.
  static std::vector<uint8_t> Encode(std::span<const uint8_t> pixels, int width, int height,
                                     int quality);

  // Quantisation table of a quality: luma (chroma = false) or chroma, natural order.
  static std::array<int, 64> QuantTable(int quality, bool chroma);
  static int QualityFactor(int quality);

  // Codes one level-shifted 8x8 block (natural order) with a quantisation
  // table (natural order) and returns its quantised DC value.
  static int EncodeBlock(Bits& bits, const float* block, const std::array<int, 64>& table,
                         int previous, const Huff& dc, const Huff& ac);
  // One Huffman symbol (run * 16 + size of value) and the value's extra bits.
  static void PutValue(Bits& bits, const Huff& table, int value, int run);
  static void WriteWord(std::vector<uint8_t>& out, int value);
  static void WriteHuffmanTable(std::vector<uint8_t>& out, int classAndId, const Spec& spec);

  static const std::array<uint8_t, 64> ZigZag;
  static const std::array<uint8_t, 64> LumaBase;
  static const std::array<uint8_t, 64> ChromaBase;
  static const Spec DcLumaSpec, AcLumaSpec, DcChromaSpec, AcChromaSpec;
  static const Huff DcLuma, AcLuma, DcChroma, AcChroma;
  // cos((2m + 1) j pi / 16) rounded to single precision, at m * 8 + j.
  static const std::array<float, 64> Cosines;

  // Name of the vector code in use ("avx2", "sse2"); the best one this CPU
  // runs unless UseIsa chose another. UseIsa("") returns to the best one and
  // an unknown or unsupported name is refused.
  static const char* Isa();
  static bool UseIsa(const std::string& name);

 private:
  static float* Scratch();
};

inline void Jpeg::Bits::Write(uint32_t code, int length) {
  Accumulator = (Accumulator << length) | (code & ((uint64_t{1} << length) - 1));
  Count += length;
  if (Count >= 32) {
    Count -= 32;
    Spill(static_cast<uint32_t>(Accumulator >> Count));
  }
}

inline void Jpeg::Bits::Spill(uint32_t word) {
  // Fast path: no 0xFF byte, room for four bytes.
  const uint32_t inverted = ~word;
  const bool hasFF = ((inverted - 0x01010101u) & ~inverted & 0x80808080u) != 0;
  if (hasFF || end_ - out_ < 4) return SpillSlow(word);
  out_[0] = static_cast<uint8_t>(word >> 24);
  out_[1] = static_cast<uint8_t>(word >> 16);
  out_[2] = static_cast<uint8_t>(word >> 8);
  out_[3] = static_cast<uint8_t>(word);
  out_ += 4;
}

inline void Jpeg::PutValue(Bits& bits, const Huff& table, int value, int run) {
  const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
  const int size = magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
  const int symbol = run * 16 + size;
  const uint32_t extra = static_cast<uint32_t>(value < 0 ? value - 1 : value) & ((1u << size) - 1);
  bits.Write((static_cast<uint32_t>(table.Code[symbol]) << size) | extra, table.Length[symbol] + size);
}
