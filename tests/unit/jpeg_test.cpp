#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "shot/jpeg_internal.h"
#include "unit/jpeg_reference.h"

using jpegtest::Image;

namespace {

// Offset of the first entropy-coded byte (just after the SOS segment).
size_t ScanStart(const std::vector<uint8_t>& f) {
  for (size_t i = 2; i + 4 <= f.size();) {
    EXPECT_EQ(f[i], 0xFF) << "segment at " << i;
    const size_t len = size_t{f[i + 2]} << 8 | f[i + 3];
    if (f[i + 1] == 0xDA) return i + 2 + len;
    i += 2 + len;
  }
  ADD_FAILURE() << "no SOS";
  return f.size();
}

std::vector<uint8_t> ScanData(const std::vector<uint8_t>& f) {
  const size_t start = ScanStart(f);
  if (f.size() < start + 2) return {};
  return {f.begin() + static_cast<std::ptrdiff_t>(start), f.end() - 2};
}

std::vector<uint8_t> Encode(const Image& im, int quality) {
  return Jpeg::Encode(im.bgrx, im.width, im.height, quality);
}

}  // namespace

// Tests that run once for each vector code of the encoder, named after it
// (".../avx2"); one this CPU lacks is skipped and says so.
class JpegKernel : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!Jpeg::UseIsa(GetParam())) GTEST_SKIP() << GetParam() << " not run: this CPU lacks it";
    ASSERT_STREQ(Jpeg::Isa(), GetParam());
  }
  void TearDown() override { Jpeg::UseIsa(""); }
};

INSTANTIATE_TEST_SUITE_P(Each, JpegKernel, testing::ValuesIn(Jpeg::AllIsas().begin(), Jpeg::AllIsas().end()),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(Jpeg, TablesMatchTheirDefinitions) {
  jpegtest::Reference ref;
  for (int i = 0; i < 64; ++i) EXPECT_EQ(Jpeg::Cosines[i], ref.cosines[i]) << i;
  // Zig-zag walks the anti-diagonals, alternating direction.
  for (int k = 1; k < 64; ++k) {
    const int a = Jpeg::ZigZag[k - 1], b = Jpeg::ZigZag[k];
    EXPECT_LE(std::abs(a % 8 - b % 8) + std::abs(a / 8 - b / 8), 2) << k;
  }
  std::vector<bool> seen(64);
  for (int z : Jpeg::ZigZag) seen[z] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 64);
  EXPECT_EQ(Jpeg::AcLumaSpec.symbols.size(), 162u);
  EXPECT_EQ(Jpeg::AcChromaSpec.symbols.size(), 162u);
  EXPECT_EQ(Jpeg::DcLumaSpec.symbols.size(), 12u);
  EXPECT_EQ(Jpeg::DcChromaSpec.symbols.size(), 12u);
  for (const auto* s : {&Jpeg::DcLumaSpec, &Jpeg::AcLumaSpec, &Jpeg::DcChromaSpec, &Jpeg::AcChromaSpec}) {
    int n = 0;
    for (int c : s->counts) n += c;
    EXPECT_EQ(n, static_cast<int>(s->symbols.size()));
  }
  // Canonical codes: luma DC size 0 is 00, luma EOB 1010, chroma EOB 00, ZRL 11111111001.
  EXPECT_EQ(Jpeg::DcLuma.Length[0], 2);
  EXPECT_EQ(Jpeg::DcLuma.Code[0], 0);
  EXPECT_EQ(Jpeg::AcLuma.Length[0x00], 4);
  EXPECT_EQ(Jpeg::AcLuma.Code[0x00], 0b1010);
  EXPECT_EQ(Jpeg::AcChroma.Length[0x00], 2);
  EXPECT_EQ(Jpeg::AcChroma.Code[0x00], 0);
  EXPECT_EQ(Jpeg::AcLuma.Length[0xF0], 11);
  EXPECT_EQ(Jpeg::AcLuma.Code[0xF0], 0b11111111001);
  EXPECT_EQ(Jpeg::AcLuma.Length[0xFB], 0);  // not in the table
}

TEST(Jpeg, QualityFactorAndTables) {
  EXPECT_EQ(Jpeg::QualityFactor(70), 60);
  EXPECT_EQ(Jpeg::QualityFactor(50), 100);
  EXPECT_EQ(Jpeg::QualityFactor(10), 500);
  EXPECT_EQ(Jpeg::QualityFactor(1), 5000);
  EXPECT_EQ(Jpeg::QualityFactor(100), 0);
  EXPECT_EQ(Jpeg::QuantTable(70, false)[0], 10);
  EXPECT_EQ(Jpeg::QuantTable(70, true)[0], 10);
  EXPECT_EQ(Jpeg::QuantTable(70, false)[63], 59);  // (60 * 99 + 50) / 100
  EXPECT_EQ(Jpeg::QuantTable(100, false)[0], 1);   // clamped up
  EXPECT_EQ(Jpeg::QuantTable(1, true)[63], 255);   // clamped down
}

TEST(Jpeg, HeaderLayout) {
  const auto f = Encode(jpegtest::Gradient(17, 9), 70);
  const std::vector<uint8_t> start = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x84, 0x00};
  ASSERT_GT(f.size(), 200u);
  EXPECT_TRUE(std::equal(start.begin(), start.end(), f.begin()));
  EXPECT_EQ(f[7], 10);          // first luma entry
  EXPECT_EQ(f[7 + 64], 0x01);   // chroma table id
  EXPECT_EQ(f[7 + 65], 10);     // first chroma entry
  for (size_t i = 0; i + 1 < f.size(); ++i) EXPECT_FALSE(f[i] == 0xFF && f[i + 1] == 0xE0) << i;
  // SOF0 right after DQT: height 9, width 17, three components.
  const std::vector<uint8_t> sof = {0xFF, 0xC0, 0, 17, 8, 0, 9, 0, 17, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  EXPECT_TRUE(std::equal(sof.begin(), sof.end(), f.begin() + 136));
  // Four DHT segments in the order DC luma, AC luma, DC chroma, AC chroma, then SOS.
  size_t at = 136 + sof.size();
  for (int id : {0x00, 0x10, 0x01, 0x11}) {
    ASSERT_EQ(f[at], 0xFF);
    ASSERT_EQ(f[at + 1], 0xC4);
    EXPECT_EQ(f[at + 4], id);
    at += 2 + (size_t{f[at + 2]} << 8 | f[at + 3]);
  }
  const std::vector<uint8_t> sos = {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  EXPECT_TRUE(std::equal(sos.begin(), sos.end(), f.begin() + static_cast<std::ptrdiff_t>(at)));
  EXPECT_EQ(f[f.size() - 2], 0xFF);
  EXPECT_EQ(f[f.size() - 1], 0xD9);
}

// The product encoder against the plain reference, byte for byte.
TEST_P(JpegKernel, MatchesReferenceOnTestImages) {
  jpegtest::Reference ref;
  const auto images = jpegtest::TestImages();
  for (const Image& im : images) EXPECT_EQ(Encode(im, 70), ref.Encode(im, 70)) << im.name;
  // Other qualities, including the clamped extremes.
  for (int q : {1, 10, 49, 50, 90, 100}) {
    for (const Image* im : {&images[0], &images[4], &images[6]})
      EXPECT_EQ(Encode(*im, q), ref.Encode(*im, q)) << im->name << " q" << q;
  }
}

TEST_P(JpegKernel, EdgesRepeatLastColumnAndRow) {
  // 17 x 9 is two MCUs side by side; the right one is column 16 repeated and
  // every MCU row below 9 repeats row 8. The same pixels spelled out as a
  // 32 x 16 image give the same entropy-coded data.
  const Image small = jpegtest::Random(17, 9, 7);
  const Image big = jpegtest::MakeImage("padded", 32, 16, [&](int x, int y, uint8_t* p) {
    std::memcpy(p, &small.bgrx[(static_cast<size_t>(std::min(y, 8)) * 17 + std::min(x, 16)) * 4], 4);
  });
  const auto a = Encode(small, 70), b = Encode(big, 70);
  EXPECT_EQ(ScanData(a), ScanData(b));
  // One MCU (the left 16 x 9) codes a prefix-different, shorter stream.
  const Image left = jpegtest::MakeImage("left", 16, 9, [&](int x, int y, uint8_t* p) {
    std::memcpy(p, &small.bgrx[(static_cast<size_t>(y) * 17 + x) * 4], 4);
  });
  EXPECT_LT(ScanData(Encode(left, 70)).size(), ScanData(a).size());
}

TEST_P(JpegKernel, AllGreyBlocksAreDcZeroAndEob) {
  // Per MCU: four luma blocks 00 1010, two chroma blocks 00 00 = 32 bits.
  const Image grey = jpegtest::Solid("grey", 48, 32, 128, 128, 128);
  const auto data = ScanData(Encode(grey, 70));
  std::vector<uint8_t> expected;
  for (int mcu = 0; mcu < 6; ++mcu) expected.insert(expected.end(), {0x28, 0xA2, 0x8A, 0x00});
  EXPECT_EQ(data, expected);
  // A single MCU of grey at 8 x 8 is the same four bytes.
  EXPECT_EQ(ScanData(Encode(jpegtest::Solid("g", 8, 8, 128, 128, 128), 70)),
            (std::vector<uint8_t>{0x28, 0xA2, 0x8A, 0x00}));
}

TEST_P(JpegKernel, StuffingAndPadding) {
  jpegtest::Reference ref;
  for (const Image& im : {jpegtest::Random(64, 64, 11), jpegtest::Edges(40, 24), jpegtest::Random(17, 9, 5)}) {
    const auto f = Encode(im, 70);
    ASSERT_EQ(f, ref.Encode(im, 70)) << im.name;
    const auto data = ScanData(f);
    ASSERT_FALSE(data.empty());
    int stuffed = 0;
    for (size_t i = 0; i < data.size(); ++i) {
      if (data[i] != 0xFF) continue;
      ASSERT_LT(i + 1, data.size()) << im.name << ": 0xFF at the very end";
      EXPECT_EQ(data[i + 1], 0x00) << im.name << " at " << i;
      ++stuffed;
      ++i;
    }
    EXPECT_GT(stuffed, 0) << im.name << " has no 0xFF byte to test";
    // The last byte's bits below the coded ones are all 1.
    const int pad = static_cast<int>((8 - ref.dataBits % 8) % 8);
    const uint8_t last = data.back() == 0x00 && data[data.size() - 2] == 0xFF ? 0xFF : data.back();
    EXPECT_EQ(last & ((1 << pad) - 1), (1 << pad) - 1) << im.name;
    EXPECT_EQ(static_cast<long long>(data.size() - static_cast<size_t>(stuffed)), (ref.dataBits + 7) / 8);
  }
}

TEST(Jpeg, BitWriter) {
  struct Case {
    std::vector<std::pair<uint32_t, int>> writes;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {{{0x7F, 7}, {1, 1}, {0b101, 3}}, {0xFF, 0x00, 0xBF}},  // stuffing, then 5 pad bits
      {{{0b1111, 4}}, {0xFF, 0x00}},                           // the padding itself makes 0xFF
      {{{0xAB, 8}}, {0xAB}},                                   // nothing to pad
      {{{0xFFFF, 16}, {0x12345, 20}}, {0xFF, 0x00, 0xFF, 0x00, 0x12, 0x34, 0x5F}},
      {{{0xFFFFFFFF, 32}, {0, 0}, {0x3, 2}}, {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out = {0xAA};
    Jpeg::Bits bits(out);
    for (auto [code, len] : c.writes) bits.Write(code | 0xF0000000u * (len < 28), len);  // high garbage is ignored
    bits.Flush();
    std::vector<uint8_t> expected = {0xAA};
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(out, expected);
  }
  // Many writes grow the stream past its first chunk.
  std::vector<uint8_t> out;
  {
    Jpeg::Bits bits(out);
    for (int i = 0; i < 100000; ++i) bits.Write(0x0F0F, 16);
    bits.Flush();
  }
  ASSERT_EQ(out.size(), 200000u);
  EXPECT_EQ(out[199998], 0x0F);
  EXPECT_EQ(out[199999], 0x0F);
}

TEST_P(JpegKernel, EncodeBlockReturnsDcAndCodes) {
  // A flat block of +8 after level shift: DC = 8 * 8 = 64, quantised by 16 to 4.
  float block[64];
  for (float& v : block) v = 8;
  const auto table = Jpeg::QuantTable(50, false);
  std::vector<uint8_t> out;
  Jpeg::Bits bits(out);
  EXPECT_EQ(Jpeg::EncodeBlock(bits, block, table, 0, Jpeg::DcLuma, Jpeg::AcLuma), 4);
  // Same value again: difference 0.
  EXPECT_EQ(Jpeg::EncodeBlock(bits, block, table, 4, Jpeg::DcLuma, Jpeg::AcLuma), 4);
  bits.Flush();
  // DC size 3 (code 100) value 100, EOB 1010; DC size 0 (00), EOB 1010: 16 bits.
  EXPECT_EQ(out, (std::vector<uint8_t>{0b10010010, 0b10001010}));
}

// Blocks built from one or a few cosine patterns: long zero runs (ZRL
// symbols), a last coefficient at 63 (no EOB), dense blocks; every vector
// code against the reference, DC predictor carried along.
TEST_P(JpegKernel, EncodeBlockMatchesReference) {
  jpegtest::Reference ref;
  std::vector<std::vector<float>> blocks;
  auto pattern = [&](std::initializer_list<std::pair<int, float>> terms) {
    std::vector<float> b(64);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        for (auto [z, amp] : terms)
          b[y * 8 + x] += amp * ref.cosines[x * 8 + z % 8] * ref.cosines[y * 8 + z / 8];
    blocks.push_back(b);
  };
  pattern({{63, 120}});                      // only the last coefficient
  pattern({{1, 90}, {63, 100}});             // a run of 62: three ZRLs
  pattern({{8, 60}, {47, 80}});              // run across 16 and 32
  pattern({{0, 100}, {2, -70}, {35, 90}, {60, -110}});
  pattern({{1, 50}, {2, 60}, {3, -70}, {4, 80}, {5, 90}, {6, -50}, {7, 60}, {9, 70},
           {10, -80}, {11, 90}, {12, 50}, {13, 60}, {14, -70}, {63, 90}});  // many, then a long run
  uint32_t s = 5;
  for (int n = 0; n < 6; ++n) {  // dense random blocks
    std::vector<float> b(64);
    for (float& v : b) v = static_cast<float>(jpegtest::NextRandom(s) % 256) - 128;
    blocks.push_back(b);
  }
  blocks.push_back(std::vector<float>(64, 0.0f));
  // The largest coefficients 8-bit samples give (up to 1020 at quality 100):
  // 127 where the cosine product of (u, v) is positive, -128 where negative.
  for (auto [u, v] : {std::pair{4, 0}, {0, 4}, {4, 4}, {1, 1}, {7, 7}, {0, 0}})
    for (float sign : {1.0f, -1.0f}) {
      std::vector<float> b(64);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          b[y * 8 + x] = sign * ref.cosines[x * 8 + u] * ref.cosines[y * 8 + v] > 0 ? 127.0f : -128.0f;
      blocks.push_back(b);
    }
  // Eight equal rows, whose column pass leaves only its first row nonzero:
  // random rows and each frequency's largest row.
  for (int n = 0; n < 64; ++n) {
    std::vector<float> b(64);
    for (int x = 0; x < 8; ++x) {
      const float v = n < 8 ? (ref.cosines[x * 8 + n] > 0 ? 127.0f : -128.0f)
                            : static_cast<float>(jpegtest::NextRandom(s) % 511) * 0.5f - 128.0f;
      for (int y = 0; y < 8; ++y) b[y * 8 + x] = v;
    }
    blocks.push_back(b);
  }
  // Many blocks, smooth and rough, so that some quotients land next to a
  // rounding boundary (about one in a hundred does).
  for (int n = 0; n < 3000; ++n) {
    std::vector<float> b(64);
    const float ax = static_cast<float>(jpegtest::NextRandom(s) % 64) - 32;
    const float ay = static_cast<float>(jpegtest::NextRandom(s) % 64) - 32;
    const int rough = static_cast<int>(jpegtest::NextRandom(s) % 64) + 1;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const float v = ax * (x - 3.5f) / 3.5f + ay * (y - 3.5f) / 3.5f +
                        static_cast<float>(static_cast<int>(jpegtest::NextRandom(s) % (2 * rough + 1)) - rough);
        b[y * 8 + x] = std::fmin(127.0f, std::fmax(-128.0f, v));
      }
    blocks.push_back(b);
  }
  for (int quality : {10, 70, 100}) {
    const auto table = Jpeg::QuantTable(quality, false);
    std::vector<uint8_t> ours, expected;
    {
      Jpeg::Bits bits(ours);
      jpegtest::RefBits refBits(expected);
      int prev = 0, refPrev = 0;
      for (const auto& b : blocks) {
        prev = Jpeg::EncodeBlock(bits, b.data(), table, prev, Jpeg::DcLuma, Jpeg::AcLuma);
        refPrev = ref.Block(refBits, b.data(), table.data(), refPrev, ref.dcLuma, ref.acLuma);
        EXPECT_EQ(prev, refPrev);
      }
      bits.Flush();
      refBits.Flush();
    }
    EXPECT_EQ(ours, expected) << "q" << quality;
  }
}

TEST(Jpeg, BadArgumentsAreRefused) {
  const std::vector<uint8_t> px(16 * 16 * 4);
  EXPECT_THROW(Jpeg::Encode(px, 0, 16, 70), std::invalid_argument);
  EXPECT_THROW(Jpeg::Encode(px, 16, 0, 70), std::invalid_argument);
  EXPECT_THROW(Jpeg::Encode(px, 65536, 1, 70), std::invalid_argument);
  EXPECT_THROW(Jpeg::Encode(px, 16, 16, 0), std::invalid_argument);
  EXPECT_THROW(Jpeg::Encode(px, 16, 16, 101), std::invalid_argument);
  EXPECT_THROW(Jpeg::Encode(px, 16, 17, 70), std::invalid_argument);  // too few bytes
  EXPECT_NO_THROW(Jpeg::Encode(px, 16, 16, 70));
  EXPECT_FALSE(Jpeg::UseIsa("mmx"));
}
