#pragma once
// Command-line options: an option is present when a whole argument equals it
// exactly (case-sensitive), at any position.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Program {

enum class Mode { Selftest, SteamTest, Describe, Uninstall, SelftestChecks, Normal };

bool HasOption(const std::vector<std::string>& args, std::string_view option);
// The argument after the first "--describe", or none when it is the last.
std::optional<std::string> DescribeValue(const std::vector<std::string>& args);
// The first mode that applies, in the order of the Mode enumeration.
Mode SelectMode(const std::vector<std::string>& args);

}  // namespace Program
