// The network facts' decisions: which interface addresses are reported and
// which UDP ports belong to the game.
#include <gtest/gtest.h>

#include "site/network.h"

namespace {

using Probe::NetInterface;
using Addr = std::optional<std::array<uint8_t, 4>>;

Addr V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return std::array<uint8_t, 4>{a, b, c, d}; }
const Addr kV6 = std::nullopt;

TEST(LanAddresses, OnlyIpv4OfInterfacesThatAreUpAndNotLoopback) {
  struct Case {
    const char* name;
    std::vector<NetInterface> nics;
    TextList lan;
  };
  std::vector<NetInterface> many;
  for (uint8_t i = 1; i <= 5; ++i) many.push_back({1, 6, {V4(10, 0, 0, i), V4(10, 0, 1, i)}});
  const Case cases[] = {
      {"none", {}, {}},
      {"loopback and down only", {{1, 24, {V4(127, 0, 0, 1)}}, {2, 6, {V4(192, 168, 1, 5)}}}, {}},
      {"order kept, IPv6 left out",
       {{1, 6, {kV6, V4(192, 168, 1, 5), kV6}}, {1, 71, {V4(10, 8, 0, 2)}}},
       {"192.168.1.5", "10.8.0.2"}},
      {"repeats once", {{1, 6, {V4(192, 168, 1, 5), V4(192, 168, 1, 5)}}, {1, 6, {V4(192, 168, 1, 5)}}}, {"192.168.1.5"}},
      {"at most eight",
       many,
       {"10.0.0.1", "10.0.1.1", "10.0.0.2", "10.0.1.2", "10.0.0.3", "10.0.1.3", "10.0.0.4", "10.0.1.4"}},
      {"full range of octets", {{1, 6, {V4(255, 0, 10, 200)}}}, {"255.0.10.200"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Probe::LanAddressesOf(c.nics), c.lan) << c.name;
}

// An owner-pid UDP table: the row count, then address, port (network byte
// order in the low two bytes) and owner of each row.
std::string Table(const std::vector<std::pair<uint16_t, uint32_t>>& rows, std::optional<uint32_t> count = {}) {
  std::string t;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) t += char((v >> (8 * i)) & 0xFF);
  };
  put(count.value_or(uint32_t(rows.size())));
  for (auto [port, pid] : rows) {
    put(0);
    put(uint32_t((port >> 8) | ((port & 0xFF) << 8)) | 0xABCD0000u);
    put(pid);
  }
  return t;
}

TEST(GameUdpPorts, PortsOfTheGameInTableOrder) {
  const uint32_t game = 4242;
  struct Case {
    const char* name;
    std::string table;
    std::optional<std::vector<int32_t>> ports;
  };
  std::vector<std::pair<uint16_t, uint32_t>> ten;
  for (uint16_t p = 1; p <= 10; ++p) ten.push_back({uint16_t(27000 + p), game});
  const Case cases[] = {
      {"two ports and a socket on port 0",
       Table({{27015, game}, {53, 7}, {0, game}, {27005, game}}),
       std::vector<int32_t>{27015, 27005}},
      {"repeats once", Table({{27015, game}, {27015, game}}), std::vector<int32_t>{27015}},
      {"other processes only", Table({{27015, 1}, {27005, 2}}), std::nullopt},
      {"empty table", Table({}), std::nullopt},
      {"shorter than its count", Table({{27015, game}, {27016, game}}, 1000000), std::vector<int32_t>{27015, 27016}},
      {"no count", std::string("\x01\x00", 2), std::nullopt},
      {"at most eight", Table(ten), std::vector<int32_t>{27001, 27002, 27003, 27004, 27005, 27006, 27007, 27008}},
      {"high port", Table({{65535, game}}), std::vector<int32_t>{65535}},
  };
  for (const Case& c : cases) EXPECT_EQ(Probe::UdpPortsOf(c.table, game), c.ports) << c.name;
}

}  // namespace
