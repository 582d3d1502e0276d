// libFuzzer entry: Steam's "connection_log.txt" and "loginusers.vdf" as any
// bytes: the parsers never fail, and an account they find is a SteamID64 in
// decimal.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "steam/steam.h"

namespace {
void CheckId(const std::optional<std::string>& id) {
  if (!id) return;
  if (id->empty() || id->size() > 20) std::abort();
  for (char c : *id)
    if (c < '0' || c > '9') std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckId(Probe::SteamIdFromLog(text, 0));
  CheckId(Probe::SteamIdFromLog(text, 1700000000));
  CheckId(Probe::SteamIdFromLoginUsers(text, 0));
  CheckId(Probe::SteamIdFromLoginUsers(text, 1700000000));
  (void)Probe::PersonaNameIn(text, "76561197960287930");
  return 0;
}
