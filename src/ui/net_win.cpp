#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <mutex>
#include <string>

#include "base/error.h"
#include "ui/net.h"

namespace Ui::Net {

namespace {
[[noreturn]] void Fail(const char* what) {
  int e = WSAGetLastError();
  if (e == WSAETIMEDOUT || e == WSAEWOULDBLOCK) throw TimeoutError(std::string(what) + ": time-out");
  throw IoError(std::string(what) + ": WSA error " + std::to_string(e));
}

SOCKET Sock(Native s) { return static_cast<SOCKET>(s); }

void Startup() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw IoError("WSAStartup failed");
  });
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

Socket NewSocket() {
  Startup();
  Socket s(static_cast<Native>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
  if (!s) Fail("socket");
  // Programs the client starts do not inherit it.
  SetHandleInformation(reinterpret_cast<HANDLE>(Sock(s.Get())), HANDLE_FLAG_INHERIT, 0);
  return s;
}

void SetBlocking(Native s, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  if (ioctlsocket(Sock(s), FIONBIO, &nonBlocking) != 0) Fail("ioctlsocket");
}

void SetTimeout(Native s, int option, int ms) {
  DWORD v = static_cast<DWORD>(ms);
  if (setsockopt(Sock(s), SOL_SOCKET, option, reinterpret_cast<const char*>(&v), sizeof v) != 0)
    Fail("setsockopt");
}
}  // namespace

void CloseNative(Native s) { closesocket(Sock(s)); }

Socket ListenLoopback() {
  Socket s = NewSocket();
  // No other program may bind the same port under us.
  BOOL exclusive = TRUE;
  setsockopt(Sock(s.Get()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in a = Loopback(0);
  if (::bind(Sock(s.Get()), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("bind");
  if (::listen(Sock(s.Get()), SOMAXCONN) != 0) Fail("listen");
  SetBlocking(s.Get(), false);
  return s;
}

uint16_t LocalPort(const Socket& s) {
  sockaddr_in a{};
  int n = sizeof a;
  if (::getsockname(Sock(s.Get()), reinterpret_cast<sockaddr*>(&a), &n) != 0) Fail("getsockname");
  return ntohs(a.sin_port);
}

Socket Accept(const Socket& listener) {
  SOCKET c = ::accept(Sock(listener.Get()), nullptr, nullptr);
  if (c == INVALID_SOCKET) {
    int e = WSAGetLastError();
    if (e == WSAEWOULDBLOCK || e == WSAECONNRESET || e == WSAEINTR) return Socket();
    Fail("accept");
  }
  Socket s(static_cast<Native>(c));
  SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
  // An accepted socket inherits the listener's non-blocking mode.
  SetBlocking(s.Get(), true);
  return s;
}

Socket ConnectLoopback(uint16_t port) {
  Socket s = NewSocket();
  sockaddr_in a = Loopback(port);
  if (::connect(Sock(s.Get()), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("connect");
  return s;
}

void SetReceiveTimeout(Native s, int ms) { SetTimeout(s, SO_RCVTIMEO, ms); }
void SetSendTimeout(Native s, int ms) { SetTimeout(s, SO_SNDTIMEO, ms); }

void WaitReadable(const std::vector<Native>& sockets, std::vector<bool>& ready, int timeoutMs) {
  std::vector<WSAPOLLFD> fds(sockets.size());
  for (size_t i = 0; i < sockets.size(); ++i) fds[i] = {Sock(sockets[i]), POLLRDNORM, 0};
  ready.assign(sockets.size(), false);
  if (WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs) == SOCKET_ERROR) Fail("WSAPoll");
  for (size_t i = 0; i < fds.size(); ++i) ready[i] = fds[i].revents != 0;
}

size_t Receive(Native s, char* buffer, size_t size) {
  int n = ::recv(Sock(s), buffer, static_cast<int>(size), 0);
  if (n == SOCKET_ERROR) Fail("recv");
  return static_cast<size_t>(n);
}

void SendAll(Native s, std::string_view bytes) {
  while (!bytes.empty()) {
    int chunk = bytes.size() > 1 << 20 ? 1 << 20 : static_cast<int>(bytes.size());
    int n = ::send(Sock(s), bytes.data(), chunk, 0);
    if (n == SOCKET_ERROR) Fail("send");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void Finish(Native s) {
  ::shutdown(Sock(s), SD_SEND);
  u_long nonBlocking = 1;
  if (ioctlsocket(Sock(s), FIONBIO, &nonBlocking) != 0) return;
  char sink[4096];
  for (int i = 0; i < 16; ++i)
    if (::recv(Sock(s), sink, sizeof sink, 0) <= 0) break;
}

}  // namespace Ui::Net
