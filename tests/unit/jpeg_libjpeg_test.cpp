// The encoder's files as libjpeg-turbo reads them (native build only).
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

#include "shot/jpeg.h"
#include "unit/jpeg_reference.h"

namespace {

struct ErrorManager {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  std::string message;
  int warnings = 0;
};

void OnError(j_common_ptr info) {
  auto* e = reinterpret_cast<ErrorManager*>(info->err);
  char text[JMSG_LENGTH_MAX];
  info->err->format_message(info, text);
  e->message = text;
  std::longjmp(e->jump, 1);
}

void OnMessage(j_common_ptr info, int level) {
  if (level < 0) ++reinterpret_cast<ErrorManager*>(info->err)->warnings;  // corrupt-data warnings
}

struct Decoded {
  int width = 0, height = 0, components = 0, warnings = 0;
  std::vector<uint8_t> rgb;
  std::string error;
};

Decoded Decode(const std::vector<uint8_t>& file) {
  Decoded d;
  jpeg_decompress_struct c{};
  ErrorManager e;
  c.err = jpeg_std_error(&e.mgr);
  e.mgr.error_exit = OnError;
  e.mgr.emit_message = OnMessage;
  if (setjmp(e.jump)) {
    d.error = e.message;
    jpeg_destroy_decompress(&c);
    return d;
  }
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&c, TRUE);
  d.components = c.num_components;
  c.out_color_space = JCS_RGB;
  jpeg_start_decompress(&c);
  d.width = static_cast<int>(c.output_width);
  d.height = static_cast<int>(c.output_height);
  d.rgb.resize(static_cast<size_t>(d.width) * d.height * 3);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = &d.rgb[static_cast<size_t>(c.output_scanline) * d.width * 3];
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  d.warnings = e.warnings;
  return d;
}

// libjpeg-turbo's own encoding at the same settings: float DCT, 4:2:0,
// standard tables, no JFIF marker.
std::vector<uint8_t> TurboEncode(const jpegtest::Image& im, int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(im.width);
  c.image_height = static_cast<JDIMENSION>(im.height);
  c.input_components = 4;
  c.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  c.dct_method = JDCT_FLOAT;
  c.write_JFIF_header = FALSE;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&im.bgrx[static_cast<size_t>(c.next_scanline) * im.width * 4]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  jpeg_destroy_compress(&c);
  return out;
}

double Psnr(const jpegtest::Image& im, const Decoded& d) {
  double sum = 0;
  for (size_t i = 0; i < static_cast<size_t>(im.width) * im.height; ++i)
    for (int ch = 0; ch < 3; ++ch) {
      const double diff = double(im.bgrx[i * 4 + 2 - ch]) - d.rgb[i * 3 + ch];  // BGRX against RGB
      sum += diff * diff;
    }
  const double mse = sum / (3.0 * im.width * im.height);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Table segments by marker and table id: DQT (0xDB) and DHT (0xC4) payloads.
std::map<std::pair<int, int>, std::vector<uint8_t>> Tables(const std::vector<uint8_t>& f) {
  std::map<std::pair<int, int>, std::vector<uint8_t>> t;
  for (size_t i = 2; i + 4 <= f.size() && f[i] == 0xFF && f[i + 1] != 0xDA;) {
    const int marker = f[i + 1];
    const size_t len = size_t{f[i + 2]} << 8 | f[i + 3];
    size_t at = i + 4;
    const size_t end = i + 2 + len;
    while (marker == 0xDB && at < end) {  // one or more 8-bit tables
      t[{marker, f[at]}] = {f.begin() + at + 1, f.begin() + at + 65};
      at += 65;
    }
    while (marker == 0xC4 && at < end) {
      size_t n = 0;
      for (int k = 0; k < 16; ++k) n += f[at + 1 + k];
      t[{marker, f[at]}] = {f.begin() + at + 1, f.begin() + at + 17 + n};
      at += 17 + n;
    }
    i = end;
  }
  return t;
}

}  // namespace

TEST(JpegLibjpeg, EveryTestImageDecodesToItsSize) {
  for (const auto& im : jpegtest::TestImages()) {
    const auto file = Jpeg::Encode(im.bgrx, im.width, im.height, 70);
    const Decoded d = Decode(file);
    EXPECT_EQ(d.error, "") << im.name;
    EXPECT_EQ(d.warnings, 0) << im.name;
    EXPECT_EQ(d.width, im.width) << im.name;
    EXPECT_EQ(d.height, im.height) << im.name;
    EXPECT_EQ(d.components, 3) << im.name;
  }
}

// Quality 70 on a smooth picture loses little: libjpeg-turbo's own encoder
// with the same tables and its float DCT reaches about 45 dB on these, while
// a wrong coefficient order, sign, DC predictor, chroma placement or table
// drops far below 30 dB. The floor is 40 dB (room for decoder rounding) and
// at most 0.5 dB below libjpeg-turbo's own result.
TEST(JpegLibjpeg, SmoothImageKeepsItsQuality) {
  for (const auto& im : {jpegtest::Smooth(640, 480), jpegtest::Smooth(1281, 999), jpegtest::Gradient(333, 211)}) {
    const Decoded ours = Decode(Jpeg::Encode(im.bgrx, im.width, im.height, 70));
    const Decoded turbo = Decode(TurboEncode(im, 70));
    ASSERT_EQ(ours.error, "");
    ASSERT_EQ(turbo.error, "");
    const double p = Psnr(im, ours), t = Psnr(im, turbo);
    std::printf("  %s: %.2f dB, libjpeg-turbo %.2f dB\n", im.name.c_str(), p, t);
    EXPECT_GE(p, 40.0) << im.name;
    EXPECT_GE(p, t - 0.5) << im.name;
  }
}

TEST(JpegLibjpeg, TablesAreThoseLibjpegWrites) {
  // libjpeg-turbo at quality 70 (baseline) with its standard Huffman tables
  // writes the same quantisation and Huffman tables.
  const auto im = jpegtest::Random(32, 16, 9);
  const auto ours = Tables(Jpeg::Encode(im.bgrx, im.width, im.height, 70));
  const auto turbo = Tables(TurboEncode(im, 70));
  EXPECT_EQ(ours.size(), 6u);  // two DQT, four DHT
  EXPECT_EQ(ours, turbo);
  for (int q : {1, 25, 50, 100}) {
    EXPECT_EQ(Tables(Jpeg::Encode(im.bgrx, im.width, im.height, q)), Tables(TurboEncode(im, q))) << q;
  }
}
