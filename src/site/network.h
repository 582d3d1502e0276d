#pragma once
// Network facts of this PC for the report: the IPv4 addresses of its active
// interfaces and the UDP ports that the game process owns. Read fresh every
// time; nothing is cached.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "wire/records.h"

namespace Probe {

inline constexpr size_t kMaxLanAddresses = 8;
inline constexpr size_t kMaxGamePorts = 8;
// A UDP table larger than this is not fetched.
inline constexpr uint32_t kMaxUdpTableBytes = 0x400000;

// One network interface as the system lists it.
struct NetInterface {
  uint32_t operStatus = 0;  // 1: up
  uint32_t type = 0;        // 24: software loopback
  // Its unicast addresses in order; only IPv4 ones carry `ipv4`.
  std::vector<std::optional<std::array<uint8_t, 4>>> addresses;
};

// The IPv4 addresses of the interfaces that are up and not loopback, in
// dotted decimal, in order, without repeats, at most kMaxLanAddresses.
TextList LanAddressesOf(const std::vector<NetInterface>& interfaces);

// The local UDP ports of `pid` in an owner-pid UDP table (a 32-bit row
// count, then rows of local address, local port in network byte order and
// owning process id, 32 bits each): non-zero, without repeats, in table
// order, at most kMaxGamePorts; none when there are none. Rows past the end
// of the bytes are not read.
std::optional<std::vector<int32_t>> UdpPortsOf(std::string_view table, uint32_t pid);

// This PC's LAN addresses (GetAdaptersAddresses); empty natively.
TextList LanAddresses();
// The UDP ports of the game process (GetExtendedUdpTable); none when the
// game does not run (`game` none), on any failure, and natively.
std::optional<std::vector<int32_t>> GameUdpPorts(std::optional<uint32_t> game);

}  // namespace Probe
