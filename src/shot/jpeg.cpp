#include "shot/jpeg.h"

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

#include "shot/jpeg_internal.h"
#include "shot/jpeg_kernel.h"

const std::array<uint8_t, 64> Jpeg::LumaBase = {
    16, 11, 10, 16, 24,  40,  51,  61,   //
    12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,   //
    14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,   //
    24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101,  //
    72, 92, 95, 98, 112, 100, 103, 99};

const std::array<uint8_t, 64> Jpeg::ChromaBase = {
    17, 18, 24, 47, 99, 99, 99, 99,  //
    18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99,  //
    47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99};

const Jpeg::Spec Jpeg::DcLumaSpec = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

const Jpeg::Spec Jpeg::DcChromaSpec = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

const Jpeg::Spec Jpeg::AcLumaSpec = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
     0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0,
     0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
     0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
     0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
     0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
     0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
     0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
     0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
     0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
     0xf9, 0xfa}};

const Jpeg::Spec Jpeg::AcChromaSpec = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
     0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0,
     0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26,
     0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
     0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
     0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
     0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
     0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
     0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
     0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
     0xf9, 0xfa}};

namespace {
Jpeg::Huff Built(const Jpeg::Spec& spec) {
  Jpeg::Huff h;
  h.Build(spec);
  return h;
}
}  // namespace

const Jpeg::Huff Jpeg::DcLuma = Built(Jpeg::DcLumaSpec);
const Jpeg::Huff Jpeg::AcLuma = Built(Jpeg::AcLumaSpec);
const Jpeg::Huff Jpeg::DcChroma = Built(Jpeg::DcChromaSpec);
const Jpeg::Huff Jpeg::AcChroma = Built(Jpeg::AcChromaSpec);

void Jpeg::Huff::Build(const Spec& spec) {
  Code.fill(0);
  Length.fill(0);
  Packed.fill(0);
  WithExtra.fill(0);
  uint32_t code = 0;
  size_t index = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < spec.counts[length - 1] && index < spec.symbols.size(); ++i) {
      const uint8_t symbol = spec.symbols[index++];
      Code[symbol] = static_cast<uint16_t>(code);
      Length[symbol] = static_cast<uint8_t>(length);
      Packed[symbol] = code << 8 | static_cast<uint32_t>(length);
      const int extra = symbol & 15;
      WithExtra[symbol] = code << extra << 5 | static_cast<uint32_t>(length + extra);
      ++code;
    }
    code <<= 1;
  }
}

uint8_t* Jpeg::Bits::Room(size_t bytes) {
  if (out_ == nullptr) {
    const size_t used = Stream.size();
    Stream.resize(Stream.capacity() > used + bytes + 64 ? Stream.capacity() : used + bytes + 4096);
    out_ = Stream.data() + used;
    end_ = Stream.data() + Stream.size();
  }
  if (static_cast<size_t>(end_ - out_) < bytes + 8) {
    const size_t used = static_cast<size_t>(out_ - Stream.data());
    Stream.resize(2 * (used + bytes + 8));
    out_ = Stream.data() + used;
    end_ = Stream.data() + Stream.size();
  }
  return out_;
}

uint8_t* Jpeg::PutStuffed(uint8_t* out, uint64_t word, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    const uint8_t byte = static_cast<uint8_t>(word >> (56 - 8 * i));
    *out++ = byte;
    if (byte == 0xFF) *out++ = 0x00;
  }
  return out;
}

void Jpeg::Bits::Write(uint32_t code, int length) {
  if (length <= 0) return;
  uint8_t* out = Room(16);
  const uint32_t bits = length >= 32 ? code : code & ((1u << length) - 1);
  Put(Accumulator, Count, out, bits, length);
  out_ = out;
}

void Jpeg::Bits::Flush() {
  if (Count % 8 != 0) Write(0x7F, 8 - Count % 8);
  Accumulator = 0;
  Count = 0;
  if (out_ != nullptr) Stream.resize(static_cast<size_t>(out_ - Stream.data()));
  out_ = end_ = nullptr;
}

void Jpeg::WriteWord(std::vector<uint8_t>& out, int value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void Jpeg::WriteHuffmanTable(std::vector<uint8_t>& out, int classAndId, const Spec& spec) {
  out.push_back(0xFF);
  out.push_back(0xC4);
  WriteWord(out, 19 + static_cast<int>(spec.symbols.size()));
  out.push_back(static_cast<uint8_t>(classAndId));
  out.insert(out.end(), spec.counts.begin(), spec.counts.end());
  out.insert(out.end(), spec.symbols.begin(), spec.symbols.end());
}

int Jpeg::QualityFactor(int quality) { return quality < 50 ? 5000 / quality : 200 - 2 * quality; }

std::array<int, 64> Jpeg::QuantTable(int quality, bool chroma) {
  const int factor = QualityFactor(quality);
  const auto& base = chroma ? ChromaBase : LumaBase;
  std::array<int, 64> table;
  for (int i = 0; i < 64; ++i) {
    const int q = (factor * base[i] + 50) / 100;
    table[i] = q < 1 ? 1 : q > 255 ? 255 : q;
  }
  return table;
}

namespace {

struct Kernel {
  const char* name;
  JpegKernel::ScanFn scan;
  JpegKernel::BlockFn block;
};

const Kernel kSse2{"sse2", JpegKernel::ScanSse2, JpegKernel::BlockSse2};
const Kernel kAvx2{"avx2", JpegKernel::ScanAvx2, JpegKernel::BlockAvx2};
const Kernel kAvx512{"avx512", JpegKernel::ScanAvx512, JpegKernel::BlockAvx512};
const Kernel* const kKernels[] = {&kSse2, &kAvx2, &kAvx512};
const char* const kNames[] = {"sse2", "avx2", "avx512"};

bool Supported(const Kernel& isa) {
  if (&isa == &kSse2) return true;
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                    __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
                    __builtin_cpu_supports("lzcnt");
  if (&isa == &kAvx2) return avx2;
  return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
}

const Kernel* Best() {
  if (Supported(kAvx512)) return &kAvx512;
  return Supported(kAvx2) ? &kAvx2 : &kSse2;
}

std::atomic<const Kernel*>& Chosen() {
  static std::atomic<const Kernel*> chosen{Best()};
  return chosen;
}

}  // namespace

void JpegKernel::MakeDivisors(const std::array<int, 64>& table, float* div) {
  for (int i = 0; i < 64; ++i) {
    div[i] = static_cast<float>(table[i]);
    div[kHalves + i] = div[i] * 0.5f;
    div[kSure + i] = div[i] * 0.5f - kFoldMargin;
    div[kRoundsTo + i] = 0.5f - (kFoldMargin / div[i] + kQuotientMargin);
  }
}

const char* Jpeg::Isa() { return Chosen().load()->name; }

std::span<const char* const> Jpeg::AllIsas() { return kNames; }

bool Jpeg::UseIsa(const std::string& name) {
  for (const Kernel* isa : kKernels) {
    if (name == isa->name) {
      if (!Supported(*isa)) return false;
      Chosen().store(isa);
      return true;
    }
  }
  if (name.empty()) {
    Chosen().store(Best());
    return true;
  }
  return false;
}

int Jpeg::EncodeBlock(Bits& bits, const float* block, const std::array<int, 64>& table, int previous,
                      const Huff& dc, const Huff& ac) {
  alignas(32) float div[JpegKernel::kDivisorFloats];
  JpegKernel::MakeDivisors(table, div);
  return Chosen().load()->block(bits, block, div, previous, dc, ac);
}

std::vector<uint8_t> Jpeg::Encode(std::span<const uint8_t> pixels, int width, int height, int quality) {
  if (width < 1 || width > 65535 || height < 1 || height > 65535)
    throw std::invalid_argument("jpeg: image size " + std::to_string(width) + "x" + std::to_string(height) +
                                " outside 1 ... 65535");
  if (quality < 1 || quality > 100)
    throw std::invalid_argument("jpeg: quality " + std::to_string(quality) + " outside 1 ... 100");
  if (pixels.size() / 4 / static_cast<size_t>(width) < static_cast<size_t>(height))
    throw std::invalid_argument("jpeg: " + std::to_string(pixels.size()) + " bytes are too few for " +
                                std::to_string(width) + "x" + std::to_string(height) + " pixels");

  const auto luma = QuantTable(quality, false);
  const auto chroma = QuantTable(quality, true);
  alignas(32) float lumaDiv[JpegKernel::kDivisorFloats];
  alignas(32) float chromaDiv[JpegKernel::kDivisorFloats];
  JpegKernel::MakeDivisors(luma, lumaDiv);
  JpegKernel::MakeDivisors(chroma, chromaDiv);

  std::vector<uint8_t> out;
  out.reserve(1024 + static_cast<size_t>(width) * height / 4);
  out.insert(out.end(), {0xFF, 0xD8, 0xFF, 0xDB});
  WriteWord(out, 132);
  out.push_back(0x00);
  for (int k = 0; k < 64; ++k) out.push_back(static_cast<uint8_t>(luma[ZigZag[k]]));
  out.push_back(0x01);
  for (int k = 0; k < 64; ++k) out.push_back(static_cast<uint8_t>(chroma[ZigZag[k]]));

  out.insert(out.end(), {0xFF, 0xC0});
  WriteWord(out, 17);
  out.push_back(8);
  WriteWord(out, height);
  WriteWord(out, width);
  out.insert(out.end(), {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});

  WriteHuffmanTable(out, 0x00, DcLumaSpec);
  WriteHuffmanTable(out, 0x10, AcLumaSpec);
  WriteHuffmanTable(out, 0x01, DcChromaSpec);
  WriteHuffmanTable(out, 0x11, AcChromaSpec);

  out.insert(out.end(), {0xFF, 0xDA});
  WriteWord(out, 12);
  out.insert(out.end(), {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});

  {
    Bits bits(out);
    const JpegKernel::Scan scan{pixels.data(), width, height, lumaDiv, chromaDiv, &bits};
    Chosen().load()->scan(scan);
    bits.Flush();
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}
