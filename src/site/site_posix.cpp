// Native stand-ins for the executable's version and DPAPI.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

std::optional<std::array<unsigned, 4>> OwnFileVersion() { return std::nullopt; }

// Not a protection: a marked copy, so native tests can tell protected data
// from data that is not.
std::string ProtectForUser(std::string_view data, bool protect) {
  constexpr std::string_view kMark = "native-dpapi:";
  if (protect) return std::string(kMark) + std::string(data);
  if (data.substr(0, kMark.size()) != kMark) throw FormatError("DPAPI failed");
  return std::string(data.substr(kMark.size()));
}
