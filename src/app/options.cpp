/*
 * Finds options by comparing whole arguments, and picks a mode by testing them in a fixed order.
 */
#include "app/options.h"

#include <algorithm>

namespace Program {

bool HasOption(const std::vector<std::string>& args, std::string_view option) {
  return std::find(args.begin(), args.end(), option) != args.end();
}

std::optional<std::string> DescribeValue(const std::vector<std::string>& args) {
  auto it = std::find(args.begin(), args.end(), "--describe");
  // A trailing "--describe" has no value, so SelectMode passes on to the later tests.
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  return *(it + 1);
}

Mode SelectMode(const std::vector<std::string>& args) {
  if (HasOption(args, "--selftest")) return Mode::Selftest;
  if (HasOption(args, "--steam-test")) return Mode::SteamTest;
  // For "--describe --uninstall" the value is "--uninstall", and Describe wins because it is
  // tested first.
  if (DescribeValue(args)) return Mode::Describe;
  if (HasOption(args, "--uninstall")) return Mode::Uninstall;
  if (HasOption(args, "--selftest-checks")) return Mode::SelftestChecks;
  return Mode::Normal;
}

}  // namespace Program
