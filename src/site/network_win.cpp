// IP Helper glue of the network facts.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <string>
#include <vector>

#include "site/network.h"

namespace Probe {

TextList LanAddresses() {
  std::vector<NetInterface> found;
  try {
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    std::vector<unsigned char> buf(16 * 1024);
    ULONG size = ULONG(buf.size());
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
      buf.resize(size);
      rc = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
    }
    if (rc == NO_ERROR) {
      for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
        NetInterface nic;
        nic.operStatus = uint32_t(a->OperStatus);
        nic.type = uint32_t(a->IfType);
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
          const SOCKADDR* sa = u->Address.lpSockaddr;
          if (sa && sa->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
            const auto* b = reinterpret_cast<const uint8_t*>(&in->sin_addr);
            nic.addresses.push_back(std::array<uint8_t, 4>{b[0], b[1], b[2], b[3]});
          } else {
            nic.addresses.push_back(std::nullopt);
          }
        }
        found.push_back(std::move(nic));
      }
    }
  } catch (...) {
  }
  return LanAddressesOf(found);
}

std::optional<std::vector<int32_t>> GameUdpPorts(std::optional<uint32_t> game) {
  if (!game) return std::nullopt;
  try {
    DWORD size = 0;
    GetExtendedUdpTable(nullptr, &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
    if (size == 0 || size > kMaxUdpTableBytes) return std::nullopt;
    std::string table(size, '\0');
    if (GetExtendedUdpTable(table.data(), &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0) != NO_ERROR)
      return std::nullopt;
    table.resize(std::min<size_t>(size, table.size()));
    return UdpPortsOf(table, *game);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace Probe
