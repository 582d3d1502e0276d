#pragma once
// Release numbers and the release signature of an offered update.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Release {

// Largest release file the client downloads.
inline constexpr uint64_t kMaxBytes = 64ull << 20;

// "1.3.9" -> {1, 3, 9}: two to four parts separated by ".", each decimal
// digits only and at most 2147483647; none for anything else.
std::optional<std::vector<uint32_t>> ParseVersion(std::string_view text);
// Whether `offered` is a newer release than `current`, part by part from the
// first, a missing part lower than any present one (1.3.9.1 > 1.3.9 > 1.3).
// False when either does not parse.
bool IsNewer(std::string_view offered, std::string_view current);
// The text a release signature covers: version, "|", the lower-cased digest.
std::string SignedText(std::string_view version, std::string_view sha256);

}  // namespace Release
