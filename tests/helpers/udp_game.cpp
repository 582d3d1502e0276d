// Stands in for the game with UDP sockets: binds one socket on each port
// given and sends itself one datagram through it (Wine names a socket's
// owner only once the process has used it), opens one socket that is never
// bound, prints "ready" and then does nothing until the test ends it.
// Tests copy it as "cs2.exe".
#include <winsock2.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 2;
  for (int i = 1; i < argc; ++i) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(std::wcstoul(argv[i], nullptr, 10)));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 3;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char c = 'x';
    if (sendto(s, &c, 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) != 1 || recv(s, &c, 1, 0) != 1) return 4;
  }
  socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  std::puts("ready");
  std::fflush(stdout);
  Sleep(5 * 60 * 1000);
  return 0;
}
