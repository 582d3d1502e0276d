#pragma once
// Baseline JPEG encoder: T.81 Annex K tables, 4:2:0 chroma, no APP segments,
// no restart markers. Pure computation; the output for given pixels is fixed
// to the bit (single-precision colour conversion and DCT in a fixed order).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Jpeg {

// The JPEG file of `pixels` (width x height, rows top to bottom, 4 bytes per
// pixel: blue, green, red, unused). Width and height 1 ... 65535, quality
// 1 ... 100; anything else throws std::invalid_argument.
std::vector<uint8_t> Encode(std::span<const uint8_t> pixels, int width, int height, int quality);

// Name of the vector code in use ("avx512", "avx2", "sse2"); the best one this CPU
// runs unless UseIsa chose another. UseIsa("") returns to the best one and
// an unknown or unsupported name is refused.
const char* Isa();
bool UseIsa(const std::string& name);

}  // namespace Jpeg
