#include "site/network.h"

#include <algorithm>
#include <string>

namespace Probe {

TextList LanAddressesOf(const std::vector<NetInterface>& interfaces) {
  TextList out;
  for (const NetInterface& nic : interfaces) {
    if (nic.operStatus != 1 || nic.type == 24) continue;
    for (const auto& a : nic.addresses) {
      if (!a) continue;
      Text text = std::to_string((*a)[0]) + "." + std::to_string((*a)[1]) + "." + std::to_string((*a)[2]) + "." +
                  std::to_string((*a)[3]);
      if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
      if (out.size() == kMaxLanAddresses) return out;
    }
  }
  return out;
}

std::optional<std::vector<int32_t>> UdpPortsOf(std::string_view table, uint32_t pid) {
  auto u32 = [&](size_t at) {
    const auto* b = reinterpret_cast<const uint8_t*>(table.data() + at);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  };
  std::vector<int32_t> ports;
  if (table.size() >= 4) {
    uint64_t rows = std::min<uint64_t>(u32(0), (table.size() - 4) / 12);
    for (uint64_t i = 0; i < rows && ports.size() < kMaxGamePorts; ++i) {
      size_t row = size_t(4 + i * 12);
      if (u32(row + 8) != pid) continue;
      uint32_t field = u32(row + 4);
      int32_t port = int32_t(((field & 0xFF) << 8) | ((field >> 8) & 0xFF));
      if (port != 0 && std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    }
  }
  if (ports.empty()) return std::nullopt;
  return ports;
}

}  // namespace Probe
