#pragma once
// TCP sockets on the IPv4 loopback address, as thin as the loopback server
// needs them: Winsock in net_win.cpp, BSD sockets in net_posix.cpp. Failures
// throw IoError (a receive or send time-out: TimeoutError).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/scoped.h"

namespace Ui::Net {

// A SOCKET or a file descriptor.
using Native = intptr_t;
inline constexpr Native kInvalid = -1;

void CloseNative(Native s);

inline bool ValidNative(Native s) { return s != kInvalid; }
// Owns one socket.
using Socket = Scoped<Native, CloseNative, ValidNative, kInvalid>;

// A non-blocking listener on 127.0.0.1 with a port the system chooses and
// the largest backlog it allows.
Socket ListenLoopback();
uint16_t LocalPort(const Socket& s);
// The next waiting connection, in blocking mode; an empty Socket when none
// is waiting.
Socket Accept(const Socket& listener);
// A blocking connection to 127.0.0.1:port.
Socket ConnectLoopback(uint16_t port);

void SetReceiveTimeout(Native s, int ms);
void SetSendTimeout(Native s, int ms);
// Waits at most timeoutMs (-1: no limit) until one of the sockets can be
// read without blocking, also because its peer closed it or it failed;
// ready[i] tells which.
void WaitReadable(const std::vector<Native>& sockets, std::vector<bool>& ready, int timeoutMs);
// One receive: the number of bytes read, 0 when the peer closed its side.
size_t Receive(Native s, char* buffer, size_t size);
void SendAll(Native s, std::string_view bytes);
// Ends our sending and discards what the peer has already sent, so that
// closing the socket does not reset the connection under the reply.
void Finish(Native s);

}  // namespace Ui::Net
