#include "steam/game.h"

#include <cstring>

#include "base/processes.h"
#include "base/text.h"
#include "base/tick_cache.h"

namespace Checks {

std::optional<uint32_t> FindGame() {
  static TickCache<std::optional<uint32_t>> cache(2000);
  return cache.Get(FindGameNow);
}

std::optional<uint32_t> FindGameNow() { return FirstGame(Processes::IdsNamed("cs2"), ReadCommandLine); }

std::optional<uint32_t> FirstGame(const std::vector<uint32_t>& pids,
                                  const std::function<std::optional<std::string>(uint32_t)>& read) {
  for (uint32_t pid : pids)
    if (IsGameCommandLine(read(pid))) return pid;
  return std::nullopt;
}

std::optional<std::string> CommandLineFromAnswer(const void* answer, size_t size) {
  constexpr size_t kHead = 16;  // length, maximum length, padding, address
  if (size < kHead) return std::nullopt;
  const auto* bytes = static_cast<const unsigned char*>(answer);
  uint16_t length = 0;
  uint64_t address = 0;
  std::memcpy(&length, bytes, sizeof length);
  std::memcpy(&address, bytes + 8, sizeof address);
  if (length == 0) return std::string();
  const auto base = reinterpret_cast<uintptr_t>(bytes);
  if (address < base + kHead || address > base + size - length) return std::nullopt;
  std::u16string text(length / 2, u'\0');
  std::memcpy(text.data(), bytes + (address - base), text.size() * 2);
  return Utf16ToUtf8(text);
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
