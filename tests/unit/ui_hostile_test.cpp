// The real socket server under hostile clients (native only: POSIX clients).
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/program.h"
#include "support/test_support.h"
#include "ui/server.h"

namespace {

using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

const std::string kState = R"({"status":"ok","beats":1})";

// Owns a client socket.
struct Client {
  int fd = -1;
  explicit Client(uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  Client(Client&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Client(const Client&) = delete;
  ~Client() {
    if (fd >= 0) ::close(fd);
  }
  // Sends what the socket takes without waiting; false once the peer is gone.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) return false;
      bytes.remove_prefix(size_t(n));
    }
    return true;
  }
  // Everything until the peer closes, or none after `timeout`.
  std::optional<std::string> ReadToEnd(Ms timeout) {
    std::string all;
    auto end = SteadyClock::now() + timeout;
    for (;;) {
      int left = int(std::chrono::duration_cast<Ms>(end - SteadyClock::now()).count());
      if (left <= 0) return std::nullopt;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) continue;
      char buf[8192];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return all;  // closed (or reset)
      all.append(buf, size_t(n));
    }
  }
};

int ThreadCount() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

class UiHostileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Program::UseDir(TempDir("ui-hostile-program")); }

  UiHostileTest() : server(Host()) {
    server.Listen();
    server.Run();
    port = uint16_t(server.Port());
  }

  static Ui::ServerHost Host() {
    Ui::ServerHost h;
    h.state = [] { return kState; };
    h.openUrl = [](const std::string&) {};
    h.closeWindow = h.startLogin = h.logout = [] {};
    return h;
  }

  // One "state" request; its reply and how long it took.
  std::pair<std::string, Ms> AskState() {
    auto start = SteadyClock::now();
    Client c(port);
    c.Send("GET /" + server.Token() + "/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string reply = c.ReadToEnd(Ms(10000)).value_or("(no end)");
    return {reply, std::chrono::duration_cast<Ms>(SteadyClock::now() - start)};
  }

  void ExpectStateAnswered(const char* when) {
    auto [reply, took] = AskState();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << when << ": " << reply;
    EXPECT_TRUE(reply.ends_with("\r\n\r\n" + kState)) << when << ": " << reply;
    // Well inside the 3 s that a silent client may take.
    EXPECT_LT(took.count(), 1500) << when;
  }

  Ui::Server server;
  uint16_t port = 0;
};

TEST_F(UiHostileTest, AnswersOnLoopbackOnly) {
  EXPECT_TRUE(server.Url().starts_with("http://127.0.0.1:" + std::to_string(port) + "/")) << server.Url();
  ExpectStateAnswered("first request");
}

TEST_F(UiHostileTest, AThousandConnectionsOfGarbage) {
  const int threadsBefore = ThreadCount();
  std::mt19937 rng(14);
  const std::string alphabet = "GETPOST /%?&=\r\n\t\x01\x7f\xff" + server.Token();
  int maxThreads = threadsBefore;
  for (int wave = 0; wave < 10; ++wave) {
    std::vector<Client> clients;
    for (int i = 0; i < 100; ++i) {
      Client c(port);
      std::string junk(1 + rng() % 6000, '\0');
      for (char& ch : junk) ch = rng() % 4 ? alphabet[rng() % alphabet.size()] : char(rng());
      c.Send(junk);
      if (i % 3 == 0) ::shutdown(c.fd, SHUT_WR);
      clients.push_back(std::move(c));
    }
    for (Client& c : clients) {
      std::optional<std::string> reply = c.ReadToEnd(Ms(10000));
      ASSERT_TRUE(reply) << "a garbage connection was not closed";
      EXPECT_TRUE(reply->empty() || reply->starts_with("HTTP/1.1 ")) << *reply;
    }
    maxThreads = std::max(maxThreads, ThreadCount());
  }
  ExpectStateAnswered("after the garbage");
  EXPECT_EQ(maxThreads, threadsBefore);
}

TEST_F(UiHostileTest, SilentSlowHalfClosedAndLongLinesDoNotStarveState) {
  const int threadsBefore = ThreadCount();
  std::vector<Client> silent, halfClosed, longLines;
  for (int i = 0; i < 200; ++i) silent.emplace_back(port);
  for (int i = 0; i < 100; ++i) {
    halfClosed.emplace_back(port);
    ::shutdown(halfClosed.back().fd, SHUT_WR);
  }
  const std::string longLine = "GET /" + server.Token() + "/" + std::string(64 * 1024, 'a') + " HTTP/1.1\r\n\r\n";
  for (int i = 0; i < 20; ++i) {
    longLines.emplace_back(port);
    longLines.back().Send(longLine);
  }
  // Slow senders: one byte of a request every 100 ms.
  std::atomic<bool> stop{false};
  std::thread slow([&] {
    std::vector<Client> clients;
    for (int i = 0; i < 50; ++i) clients.emplace_back(port);
    const std::string request = "GET /" + server.Token() + "/state HTTP/1.1\r\n\r\n";
    for (size_t k = 0; k < request.size() && !stop; ++k) {
      for (Client& c : clients) c.Send(request.substr(k, 1));
      std::this_thread::sleep_for(Ms(100));
    }
  });

  for (int i = 0; i < 10; ++i) ExpectStateAnswered("among hostile clients");
  EXPECT_LE(ThreadCount(), threadsBefore + 1);  // the slow senders' thread

  for (Client& c : halfClosed) EXPECT_EQ(c.ReadToEnd(Ms(5000)), "");
  for (Client& c : longLines) {
    std::optional<std::string> reply = c.ReadToEnd(Ms(5000));
    ASSERT_TRUE(reply);
    // Cut at the first read: the route is not known.
    EXPECT_TRUE(reply->empty() || reply->starts_with("HTTP/1.1 404 OK\r\n")) << reply->substr(0, 100);
  }
  // Silent clients are dropped without a reply: after their 3 s, or
  // earlier when newer connections need their place.
  for (Client& c : silent) EXPECT_EQ(c.ReadToEnd(Ms(6000)), "");
  stop = true;
  slow.join();
  ExpectStateAnswered("after the hostile clients");
  EXPECT_EQ(ThreadCount(), threadsBefore);
}

TEST_F(UiHostileTest, ASilentClientIsDroppedAfterThreeSeconds) {
  std::vector<Client> silent;
  const auto opened = SteadyClock::now();
  for (int i = 0; i < 5; ++i) silent.emplace_back(port);
  ExpectStateAnswered("while they wait");
  for (Client& c : silent) EXPECT_EQ(c.ReadToEnd(Ms(10000)), "");
  auto took = std::chrono::duration_cast<Ms>(SteadyClock::now() - opened).count();
  EXPECT_GE(took, 2900);
  EXPECT_LT(took, 8000);
}

TEST_F(UiHostileTest, MoreWaitingClientsThanTheLimitDropTheOldest) {
  std::vector<Client> silent;
  for (size_t i = 0; i < Ui::Server::kWaitingLimit + 40; ++i) silent.emplace_back(port);
  // The first ones make room for the newer ones at once, long before 3 s.
  std::optional<std::string> oldest = silent.front().ReadToEnd(Ms(1500));
  EXPECT_EQ(oldest, "");
  ExpectStateAnswered("with the waiting set full");
}

}  // namespace
