#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/error.h"
#include "ui/net.h"

namespace Ui::Net {

namespace {
[[noreturn]] void Fail(const char* what) {
  int e = errno;
  if (e == EAGAIN || e == EWOULDBLOCK) throw TimeoutError(std::string(what) + ": time-out");
  throw IoError(std::string(what) + ": " + std::strerror(e));
}

int Fd(Native s) { return static_cast<int>(s); }

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

void SetTimeout(Native s, int option, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  if (setsockopt(Fd(s), SOL_SOCKET, option, &tv, sizeof tv) != 0) Fail("setsockopt");
}
}  // namespace

void CloseNative(Native s) { ::close(Fd(s)); }

Socket ListenLoopback() {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s) Fail("socket");
  sockaddr_in a = Loopback(0);
  if (::bind(Fd(s.Get()), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("bind");
  if (::listen(Fd(s.Get()), SOMAXCONN) != 0) Fail("listen");
  return s;
}

uint16_t LocalPort(const Socket& s) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (::getsockname(Fd(s.Get()), reinterpret_cast<sockaddr*>(&a), &n) != 0) Fail("getsockname");
  return ntohs(a.sin_port);
}

Socket Accept(const Socket& listener) {
  // accept4 without SOCK_NONBLOCK: the connection is blocking.
  int fd = ::accept4(Fd(listener.Get()), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) return Socket(fd);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return Socket();
  Fail("accept");
}

Socket ConnectLoopback(uint16_t port) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) Fail("socket");
  sockaddr_in a = Loopback(port);
  if (::connect(Fd(s.Get()), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("connect");
  return s;
}

void SetReceiveTimeout(Native s, int ms) { SetTimeout(s, SO_RCVTIMEO, ms); }
void SetSendTimeout(Native s, int ms) { SetTimeout(s, SO_SNDTIMEO, ms); }

void WaitReadable(const std::vector<Native>& sockets, std::vector<bool>& ready, int timeoutMs) {
  std::vector<pollfd> fds(sockets.size());
  for (size_t i = 0; i < sockets.size(); ++i) fds[i] = {Fd(sockets[i]), POLLIN, 0};
  ready.assign(sockets.size(), false);
  int n = ::poll(fds.data(), fds.size(), timeoutMs);
  if (n < 0) {
    if (errno == EINTR) return;
    Fail("poll");
  }
  for (size_t i = 0; i < fds.size(); ++i) ready[i] = fds[i].revents != 0;
}

size_t Receive(Native s, char* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::recv(Fd(s), buffer, size, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) Fail("recv");
  }
}

void SendAll(Native s, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(Fd(s), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("send");
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void Finish(Native s) {
  ::shutdown(Fd(s), SHUT_WR);
  char sink[4096];
  for (int i = 0; i < 16; ++i)
    if (::recv(Fd(s), sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
}

}  // namespace Ui::Net
