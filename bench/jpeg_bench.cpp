// The client's JPEG encoder against libjpeg-turbo (float and integer DCT,
// 4:2:0, baseline, no JFIF marker) on 1280 x 720 BGRX frames at quality 70.
//
//   jpeg_bench [--isa=sse2|avx2|avx512] [benchmark options]
//     every vector code this CPU runs (or the one named), each benchmark
//     named after it; on a busy machine e.g. --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//   jpeg_bench [--isa=...] encode WIDTH HEIGHT QUALITY < frame.bgrx > out.jpg
//     (names the vector code on stderr)
//   jpeg_bench frame photo|desktop > frame.bgrx   (the benchmark's frames, 1280 x 720)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include "shot/jpeg_internal.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kQuality = 70;

uint32_t Next(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

uint8_t Clamp(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Photograph-like: soft colour fields, texture at several scales, sensor noise.
std::vector<uint8_t> PhotoFrame() {
  std::vector<uint8_t> f(static_cast<size_t>(kWidth) * kHeight * 4);
  uint32_t s = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double base = 110 + 60 * std::sin(x * 0.006) * std::cos(y * 0.009);
      const double tex = 25 * std::sin(x * 0.11 + 3 * std::sin(y * 0.05)) * std::sin(y * 0.07);
      const double fine = 10 * std::sin(x * 0.9 + y * 0.4);
      const double noise = static_cast<int>(Next(s) % 13) - 6;
      uint8_t* p = &f[(static_cast<size_t>(y) * kWidth + x) * 4];
      p[0] = Clamp(base + tex * 0.7 + fine + noise + 30 * std::cos(y * 0.004));
      p[1] = Clamp(base + tex + fine * 0.8 + noise);
      p[2] = Clamp(base + tex * 1.2 + fine * 0.5 + noise + 40 * std::sin(x * 0.003));
      p[3] = 0xFF;
    }
  return f;
}

// Desktop-like: flat window backgrounds, title bars, gradients, rows of
// glyph-like strokes and icons with hard edges.
std::vector<uint8_t> DesktopFrame() {
  std::vector<uint8_t> f(static_cast<size_t>(kWidth) * kHeight * 4);
  uint32_t s = 777;
  auto put = [&](int x, int y, uint8_t b, uint8_t g, uint8_t r) {
    uint8_t* p = &f[(static_cast<size_t>(y) * kWidth + x) * 4];
    p[0] = b, p[1] = g, p[2] = r, p[3] = 0xFF;
  };
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) put(x, y, Clamp(90 + y * 0.15), Clamp(60 + y * 0.1), 40);
  struct Win { int x, y, w, h; };
  const Win wins[] = {{40, 30, 700, 500}, {520, 180, 700, 480}, {100, 560, 400, 140}};
  for (const Win& w : wins) {
    for (int y = w.y; y < w.y + w.h && y < kHeight; ++y)
      for (int x = w.x; x < w.x + w.w && x < kWidth; ++x) {
        if (y < w.y + 28) put(x, y, 120, 70, 30);                  // title bar
        else if (x == w.x || x == w.x + w.w - 1 || y == w.y + w.h - 1) put(x, y, 80, 80, 80);
        else put(x, y, 250, 250, 250);                              // client area
      }
    // Text: rows of short strokes.
    for (int line = w.y + 40; line + 12 < w.y + w.h && line + 12 < kHeight; line += 18) {
      int x = w.x + 10;
      while (x + 10 < w.x + w.w - 10 && x + 10 < kWidth) {
        const int glyph = 4 + static_cast<int>(Next(s) % 6);
        for (int gx = 0; gx < glyph; ++gx)
          for (int gy = 0; gy < 11; ++gy)
            if ((Next(s) & 3) == 0 || gx == 0 || gy == 10) put(x + gx, line + gy, 30, 30, 30);
        x += glyph + 2 + ((Next(s) % 7) == 0 ? 6 : 0);
      }
    }
  }
  // Icons on the left edge.
  for (int i = 0; i < 8; ++i)
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x)
        if ((x - 24) * (x - 24) + (y - 24) * (y - 24) < 400)
          put(1200 + x % 48, 40 + i * 80 + y, Clamp(40 * i), Clamp(200 - 20 * i), Clamp(x * 5));
  return f;
}

const std::vector<uint8_t>& Frame(int which) {
  static const std::vector<uint8_t> photo = PhotoFrame();
  static const std::vector<uint8_t> desktop = DesktopFrame();
  return which == 0 ? photo : desktop;
}

class Turbo {
 public:
  explicit Turbo(J_DCT_METHOD method) {
    c_.err = jpeg_std_error(&err_);
    jpeg_create_compress(&c_);
    c_.image_width = kWidth;
    c_.image_height = kHeight;
    c_.input_components = 4;
    c_.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c_);  // YCbCr 4:2:0, standard Huffman tables
    jpeg_set_quality(&c_, kQuality, TRUE);
    c_.dct_method = method;
    c_.write_JFIF_header = FALSE;
    c_.optimize_coding = FALSE;
    buffer_ = static_cast<unsigned char*>(std::malloc(size_));
  }
  ~Turbo() {
    jpeg_destroy_compress(&c_);
    std::free(buffer_);
  }
  size_t Encode(const uint8_t* pixels) {
    unsigned long size = size_;
    jpeg_mem_dest(&c_, &buffer_, &size);
    jpeg_start_compress(&c_, TRUE);
    while (c_.next_scanline < c_.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<size_t>(c_.next_scanline) * kWidth * 4);
      jpeg_write_scanlines(&c_, &row, 1);
    }
    jpeg_finish_compress(&c_);
    if (size > size_) size_ = size;
    return size;
  }

 private:
  jpeg_compress_struct c_{};
  jpeg_error_mgr err_{};
  unsigned char* buffer_ = nullptr;
  unsigned long size_ = 4 << 20;
};

const char* kFrameNames[] = {"photo", "desktop"};

void Ours(benchmark::State& state, const char* isa) {
  Jpeg::UseIsa(isa);
  const auto& f = Frame(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = Jpeg::Encode(f, kWidth, kHeight, kQuality);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel(std::string(kFrameNames[state.range(0)]) + " " + Jpeg::Isa());
  Jpeg::UseIsa("");
}

void TurboWith(benchmark::State& state, J_DCT_METHOD method) {
  const auto& f = Frame(static_cast<int>(state.range(0)));
  Turbo t(method);
  size_t bytes = 0;
  for (auto _ : state) bytes = t.Encode(f.data());
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel(kFrameNames[state.range(0)]);
}
void TurboFloat(benchmark::State& state) { TurboWith(state, JDCT_FLOAT); }
void TurboInt(benchmark::State& state) { TurboWith(state, JDCT_ISLOW); }

double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void Setup(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
}
BENCHMARK(TurboFloat)->Apply(Setup);
BENCHMARK(TurboInt)->Apply(Setup);

// "Ours/<vector code>" for each one this CPU runs (only `only` when set);
// the others are reported as not run. Returns the names registered.
std::vector<std::string> RegisterOurs(const std::string& only) {
  std::vector<std::string> run;
  for (const char* isa : Jpeg::AllIsas()) {
    if (!only.empty() && only != isa) continue;
    if (!Jpeg::UseIsa(isa)) {
      std::printf("%s not run: this CPU lacks it\n", isa);
      continue;
    }
    benchmark::RegisterBenchmark(("Ours/" + std::string(isa)).c_str(), Ours, isa)->Apply(Setup);
    run.push_back(isa);
  }
  Jpeg::UseIsa("");
  return run;
}

// Console output plus a summary: ours / libjpeg-turbo float per frame.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Single runs, or the "min" aggregate of repetitions.
      const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      const bool fastest = r.run_type == Run::RT_Aggregate && r.aggregate_name == "min";
      if (!single && !fastest) continue;
      const std::string name = r.run_name.str();  // e.g. "Ours/0"
      const double t = r.GetAdjustedRealTime();
      // With repetitions, the fastest one: the least disturbed by other load.
      auto it = times_.find(name);
      if (it == times_.end() || t < it->second) times_[name] = t;
    }
  }
  void Summary(const std::vector<std::string>& isas) const {
    std::printf("\nquality %d, %dx%d, times in ms (real, fastest repetition):\n", kQuality, kWidth, kHeight);
    for (int i = 0; i < 2; ++i) {
      const std::string arg = "/" + std::to_string(i);
      auto get = [&](const std::string& n) {
        auto it = times_.find(n + arg);
        return it == times_.end() ? 0.0 : it->second;
      };
      const double fl = get("TurboFloat"), in = get("TurboInt");
      std::printf("  %-8s turbo-float %.3f  turbo-int %.3f\n", kFrameNames[i], fl, in);
      for (const std::string& isa : isas) {
        const double ours = get("Ours/" + isa);
        if (ours == 0 || fl == 0) continue;
        std::printf("  %-8s %-7s %.3f  ours/turbo-float %.3f  ours/turbo-int %.3f\n", kFrameNames[i],
                    isa.c_str(), ours, ours / fl, in > 0 ? ours / in : 0.0);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

int EncodeCommand(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s encode WIDTH HEIGHT QUALITY < frame.bgrx > out.jpg\n", argv[0]);
    return 2;
  }
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]), q = std::atoi(argv[4]);
  try {
    // One read of the whole frame (and one byte more, to see that it ends there).
    const size_t expected = w > 0 && h > 0 ? static_cast<size_t>(w) * h * 4 : 0;
    std::vector<uint8_t> in(expected + 1);
    in.resize(std::fread(in.data(), 1, in.size(), stdin));
    if (expected > 0 && in.size() != expected) {
      std::fprintf(stderr, "expected %zu bytes of BGRX pixels, got %s%zu\n", expected,
                   in.size() > expected ? "more than " : "", std::min(in.size(), expected));
      return 1;
    }
    std::fprintf(stderr, "vector code %s\n", Jpeg::Isa());
    const auto out = Jpeg::Encode(in, w, h, q);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

int FrameCommand(int argc, char** argv) {
  for (int i = 0; argc == 3 && i < 2; ++i) {
    if (std::strcmp(argv[2], kFrameNames[i]) != 0) continue;
    const auto& f = Frame(i);
    std::fwrite(f.data(), 1, f.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::fprintf(stderr, "usage: %s frame photo|desktop > frame.bgrx\n", argv[0]);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // --isa=sse2|avx2|avx512 picks the encoder's vector code (default: every
  // one this CPU runs; for encode the best one).
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--isa=", 6) != 0) continue;
    only = argv[i] + 6;
    if (!Jpeg::UseIsa(only)) {
      std::fprintf(stderr, "%s: not available on this CPU\n", argv[i]);
      return 1;
    }
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    --i;
  }
  if (argc >= 2 && std::strcmp(argv[1], "encode") == 0) return EncodeCommand(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "frame") == 0) return FrameCommand(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::vector<std::string> isas = RegisterOurs(only);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary(isas);
  benchmark::Shutdown();
  return 0;
}
