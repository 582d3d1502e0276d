// Natively there is no IP Helper: no LAN addresses and no game ports.
#include "site/network.h"

namespace Probe {
TextList LanAddresses() { return {}; }
std::optional<std::vector<int32_t>> GameUdpPorts(std::optional<uint32_t>) { return std::nullopt; }
}  // namespace Probe
