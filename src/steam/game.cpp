#include "steam/game.h"

#include "base/processes.h"
#include "base/text.h"
#include "base/tick_cache.h"

namespace Checks {

std::optional<uint32_t> FindGame() {
  static TickCache<std::optional<uint32_t>> cache(2000);
  return cache.Get(FindGameNow);
}

std::optional<uint32_t> FindGameNow() {
  for (uint32_t pid : Processes::IdsNamed("cs2")) {
    if (IsGameCommandLine(ReadCommandLine(pid))) return pid;
  }
  return std::nullopt;
}

bool IsDedicatedArg(std::string_view arg) {
  if (!arg.empty() && (arg.front() == '"' || arg.back() == '"')) {
    while (!arg.empty() && arg.front() == '"') arg.remove_prefix(1);
    while (!arg.empty() && arg.back() == '"') arg.remove_suffix(1);
  }
  return EqualsIgnoreAsciiCase(arg, "-dedicated");
}

bool IsGameCommandLine(const std::optional<std::string>& cmd) {
  if (!cmd) return true;
  std::string_view rest = *cmd;
  while (!rest.empty()) {
    size_t space = rest.find(' ');
    std::string_view piece = rest.substr(0, space);
    if (!piece.empty() && IsDedicatedArg(piece)) return false;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return true;
}

}  // namespace Checks
