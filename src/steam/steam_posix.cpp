#include "steam/steam.h"

// Native builds have no Steam client, registry or Windows processes: these
// stand-ins find nothing.
namespace Probe {

std::vector<SteamProcess> SteamProcesses() { return {}; }
bool IsOwnProcess(uint32_t) { return false; }
std::optional<std::string> ProcessOwnerSid(void*) { return std::nullopt; }
std::optional<std::string> SteamInstallExe() { return std::nullopt; }
std::optional<std::string> SteamPath() { return std::nullopt; }
ActiveUser ReadActiveUser() { return {ActiveUser::Missing}; }

}  // namespace Probe
