// The network facts through IP Helper under Wine.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "site/network.h"

namespace {

// A UDP socket bound to a free port of this process, used once (Wine names
// a socket's owner only once the process has used it).
class UdpSocket {
 public:
  UdpSocket() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    s_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char c = 'x';
    sendto(s_, &c, 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    recv(s_, &c, 1, 0);
  }
  ~UdpSocket() {
    closesocket(s_);
    WSACleanup();
  }
  int Port() const { return port_; }

 private:
  SOCKET s_ = INVALID_SOCKET;
  int port_ = 0;
};

TEST(NetworkWin, UdpPortsOfAProcess) {
  UdpSocket a, b;
  ASSERT_NE(a.Port(), 0);
  auto ports = Probe::GameUdpPorts(GetCurrentProcessId());
  ASSERT_TRUE(ports);
  EXPECT_NE(std::find(ports->begin(), ports->end(), a.Port()), ports->end());
  EXPECT_NE(std::find(ports->begin(), ports->end(), b.Port()), ports->end());
  EXPECT_FALSE(Probe::GameUdpPorts(std::nullopt));
  EXPECT_FALSE(Probe::GameUdpPorts(0xFFFFFFF0u)) << "no process owns ports under that id";
}

TEST(NetworkWin, LanAddressesAreDottedIpv4WithoutLoopback) {
  TextList lan = Probe::LanAddresses();
  EXPECT_LE(lan.size(), 8u);
  const std::regex dotted(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})");
  for (const Text& a : lan) {
    ASSERT_TRUE(a);
    EXPECT_TRUE(std::regex_match(*a, dotted)) << *a;
    EXPECT_NE(a->rfind("127.", 0), 0u) << *a;
  }
}

}  // namespace
