// Mutation test of the PE reader: random bytes and damaged copies of
// well-formed images must read or give none, never crash, hang or break
// the limits of what it reports (sanitizers watch every read natively).
//
// VZ_FUZZ_COUNT sets the number of inputs (default below), VZ_FUZZ_SEED the
// seed, for longer runs by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "site/pe.h"
#include "support/pe_image.h"
#include "support/pe_invariants.h"

namespace {

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

std::vector<std::string> Seeds() {
  using TestPe::Func;
  std::vector<std::string> out;
  for (bool pe64 : {true, false}) {
    TestPe::Image img;
    img.pe64 = pe64;
    img.dll = true;
    img.sections.push_back({".text", 0x1000, 0x40, std::string(0x40, '\x90'), TestPe::kCode});
    img.AddImports(0x2000, {{"kernel32.dll", {Func("Sleep"), Func(uint16_t(3))}}, {"user32.dll", {Func("X")}}});
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("e" + std::to_string(i));
    img.AddExports(0x3000, names);
    img.dirs[9] = {0x1000, 0x28};
    img.overlay = "overlay";
    out.push_back(img.Build());
  }
  out.push_back(TestPe::Image().Build());
  return out;
}

// The offsets that matter most: the header pointer, counts, directory and
// table fields; overwriting them with extreme values reaches the checks.
const uint32_t kValues[] = {0, 1, 0x40, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF, 0x1000, 0x2000, 0x3000};

std::string Mutate(std::string s, std::mt19937_64& rng) {
  auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
  int rounds = 1 + int(pick(6));
  for (int r = 0; r < rounds && !s.empty(); ++r) {
    size_t at = pick(s.size());
    switch (pick(6)) {
      case 0: s[at] ^= char(1u << pick(8)); break;
      case 1: s[at] = char(rng()); break;
      case 2: {
        uint32_t v = kValues[pick(std::size(kValues))] + uint32_t(pick(3)) - 1;
        // Aligned fields of the headers, or anywhere.
        size_t where = pick(2) ? (pick(0x300) & ~size_t(3)) : at;
        for (int i = 0; i < 4 && where + i < s.size(); ++i) s[where + i] = char(v >> (8 * i));
        break;
      }
      case 3: s.resize(pick(s.size() + 1)); break;
      case 4: s.insert(at, std::string(pick(64) + 1, char(rng()))); break;
      default: s.erase(at, pick(64) + 1); break;
    }
  }
  return s;
}

}  // namespace

TEST(PeFuzz, RandomAndDamagedImagesReadWithinTheirLimits) {
  const uint64_t count = EnvNumber("VZ_FUZZ_COUNT", 20000);
  std::mt19937_64 rng(EnvNumber("VZ_FUZZ_SEED", 20260101));
  const std::vector<std::string> seeds = Seeds();
  uint64_t images = 0;
  for (uint64_t n = 0; n < count; ++n) {
    std::string in;
    if (n % 8 == 0) {
      in.resize(rng() % 2048);
      for (char& c : in) c = char(rng());
      if (in.size() >= 2 && rng() % 2) in[0] = 'M', in[1] = 'Z';
    } else {
      in = Mutate(seeds[rng() % seeds.size()], rng);
    }
    auto img = Pe::Read(Pe::MemorySource(in));
    if (!img) continue;
    ++images;
    std::string broken = TestPe::BrokenInvariant(*img, in.size());
    ASSERT_EQ(broken, "") << "input " << n;
  }
  std::printf("[ fuzz     ] %llu inputs, %llu read as PE images\n", static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(images));
  EXPECT_GT(images, count / 4) << "mutations should mostly keep an image readable";
}
