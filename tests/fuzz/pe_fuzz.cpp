// libFuzzer entry of the PE reader: any input reads or gives none, and what
// it reads keeps the limits of its lists and names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "site/pe.h"
#include "support/pe_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  auto img = Pe::Read(Pe::MemorySource(in));
  if (img) {
    std::string broken = TestPe::BrokenInvariant(*img, in.size());
    if (!broken.empty()) {
      std::fprintf(stderr, "broken: %s\n", broken.c_str());
      std::abort();
    }
  }
  return 0;
}
