// Code built for AVX2 with a table filled by a dynamic initialiser: the
// object file that cmake/check-static-init.cmake must reject. It is compiled,
// never linked.
#pragma GCC target("avx2")

extern int g_fixtureSeed;  // defined nowhere: the initialiser cannot be folded

struct FixtureTable {
  float values[16];
};

extern const FixtureTable kFilledAtStart;
const FixtureTable kFilledAtStart = [] {
  FixtureTable t{};
  for (int i = 0; i < 16; ++i) t.values[i] = static_cast<float>(i * g_fixtureSeed);
  return t;
}();
