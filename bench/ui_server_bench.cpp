// The window server's "state" route under load: 64 clients over loopback,
// one request per connection (the server has no keep-alive), as many as they
// manage for a few seconds; requests per second and latency percentiles.
// With Debian's nginx installed (apt-get install nginx-light) the same load
// also runs against nginx serving a file of the same size, for comparison.
//
//   ui_server_bench [--clients N] [--seconds S] [--no-nginx]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/program.h"
#include "ui/server.h"
#include "ui/state.h"

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Result {
  size_t requests = 0, failures = 0;
  double seconds = 0;
  std::vector<double> latencyUs;  // sorted
  size_t replyBytes = 0;
};

// One GET on a new connection; the whole reply, or empty on failure.
std::string Get(uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    char buf[16384];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, size_t(n));
  }
  ::close(fd);
  return reply;
}

Result Load(uint16_t port, const std::string& path, int clients, double seconds) {
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::string first = Get(port, request);
  Result r;
  r.replyBytes = first.size();
  std::atomic<bool> stop{false};
  std::vector<std::vector<double>> lat(static_cast<size_t>(clients));
  std::vector<size_t> fails(static_cast<size_t>(clients));
  std::vector<std::thread> threads;
  auto start = SteadyClock::now();
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      while (!stop.load(std::memory_order_relaxed)) {
        auto t0 = SteadyClock::now();
        std::string reply = Get(port, request);
        auto t1 = SteadyClock::now();
        // (The state's numbers change, so its length may change by a few bytes.)
        if (!reply.starts_with("HTTP/1.1 200 OK\r\n") || !reply.ends_with("}")) ++fails[size_t(i)];
        else lat[size_t(i)].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      }
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& t : threads) t.join();
  r.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  for (int i = 0; i < clients; ++i) {
    r.latencyUs.insert(r.latencyUs.end(), lat[size_t(i)].begin(), lat[size_t(i)].end());
    r.failures += fails[size_t(i)];
  }
  std::sort(r.latencyUs.begin(), r.latencyUs.end());
  r.requests = r.latencyUs.size();
  return r;
}

double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  size_t i = std::min(sorted.size() - 1, size_t(p / 100 * double(sorted.size())));
  return sorted[i];
}

void Print(const char* name, const Result& r) {
  std::printf("%-28s %10.0f req/s   p50 %7.0f us   p99 %7.0f us   max %7.0f us   reply %zu B   failed %zu\n",
              name, double(r.requests) / r.seconds, Percentile(r.latencyUs, 50), Percentile(r.latencyUs, 99),
              r.latencyUs.empty() ? 0 : r.latencyUs.back(), r.replyBytes, r.failures);
}

uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

std::string FindNginx() {
  for (const char* p : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
    if (::access(p, X_OK) == 0) return p;
  return {};
}

// nginx serving `body` as /state with `workers` worker processes.
void RunNginx(const std::string& nginx, const std::string& body, int clients, double seconds, int workers) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("ui-bench-nginx-" + std::to_string(getpid()));
  fs::create_directories(dir / "www");
  ::chmod(dir.c_str(), 0755);
  ::chmod((dir / "www").c_str(), 0755);
  std::ofstream(dir / "www" / "state", std::ios::binary) << body;
  uint16_t port = FreePort();
  std::ofstream(dir / "nginx.conf")
      << "daemon off;\nmaster_process on;\nworker_processes " << workers << ";\n"
      << (::getuid() == 0 ? "user root;\n" : "") << "pid " << (dir / "nginx.pid").string() << ";\n"
      << "error_log " << (dir / "error.log").string() << ";\n"
      << "events { worker_connections 4096; }\n"
      << "http {\n  access_log off;\n  client_body_temp_path " << (dir / "body").string() << ";\n"
      << "  default_type application/json;\n"
      << "  server {\n    listen 127.0.0.1:" << port << ";\n"
      << "    add_header Cache-Control no-store;\n"
      << "    location / { root " << (dir / "www").string() << "; }\n  }\n}\n";
  std::string conf = (dir / "nginx.conf").string(), prefix = dir.string() + "/",
              errors = (dir / "error.log").string();
  std::vector<char*> argv = {const_cast<char*>(nginx.c_str()), const_cast<char*>("-p"), prefix.data(),
                             const_cast<char*>("-e"), errors.data(), const_cast<char*>("-c"), conf.data(),
                             nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, nginx.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    std::printf("nginx: could not start %s\n", nginx.c_str());
    return;
  }
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    up = Get(port, "GET /state HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").starts_with("HTTP/1.1 200");
  }
  if (up) {
    Result r = Load(port, "/state", clients, seconds);
    std::string name = "nginx, " + std::to_string(workers) + " worker" + (workers == 1 ? "" : "s");
    Print(name.c_str(), r);
  } else {
    std::printf("nginx did not answer; see %s\n", errors.c_str());
  }
  ::kill(pid, SIGQUIT);
  ::waitpid(pid, nullptr, 0);
  std::error_code ec;
  if (up) fs::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
  int clients = 64;
  double seconds = 5;
  bool nginx = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--clients" && i + 1 < argc) clients = std::atoi(argv[++i]);
    else if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (a == "--no-nginx") nginx = false;
    else {
      std::fprintf(stderr, "usage: ui_server_bench [--clients N] [--seconds S] [--no-nginx]\n");
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  auto dir = std::filesystem::temp_directory_path() / ("ui-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  Program::UseDir(dir.string());

  // A signed-in player with Steam and the four protections.
  Ui::StateSources sources;
  sources.steamId = [] { return std::optional<std::string>("76561198000000001"); };
  sources.personaName = [](const std::string&) { return std::optional<std::string>("Игрок"); };
  sources.steamPath = [] { return std::optional<std::string>("/nonexistent/Steam"); };
  sources.gameRunning = [] { return true; };
  sources.features = [] {
    return std::vector<Probe::Feature>{{"sb", "Secure Boot", true, false},
                                       {"tpm", "TPM 2.0", true, false},
                                       {"hvci", "Целостность памяти", false, true},
                                       {"dma", "IOMMU — защита от DMA", false, false}};
  };
  sources.account = [] {
    return std::optional<Account>(
        Account{"Игрок", "https://localhost/a/1.png", "2024-03-05T10:00:00Z", "76561198000000001"});
  };
  sources.waitingLogin = [] { return false; };
  sources.version = "1.3.9";
  Ui::UseStateSources(std::move(sources));
  Ui::WindowState w;
  w.Status = "ok";
  w.Online = w.Registered = true;
  w.LastBeat = 0;
  w.Beats = 42;
  Ui::State().Set(w);

  Ui::ServerHost host;
  host.state = [] { return Ui::StateJson(); };
  Ui::Server server(std::move(host));
  server.Listen();
  server.Run();
  std::string path = "/" + server.Token() + "/state";
  std::printf("%d clients, %.1f s each, one request per connection, state body %zu B, %u logical processors\n",
              clients, seconds, Ui::StateJson().size(), std::thread::hardware_concurrency());
  Result ours = Load(uint16_t(server.Port()), path, clients, seconds);
  std::string name = "window server, " + std::to_string(Ui::Server::kWorkers) + " workers";
  Print(name.c_str(), ours);

  if (nginx) {
    std::string exe = FindNginx();
    if (exe.empty()) {
      std::printf("nginx: not installed (apt-get install nginx-light), no comparison\n");
    } else {
      std::string body = Ui::StateJson();
      RunNginx(exe, body, clients, seconds, 1);
      RunNginx(exe, body, clients, seconds, int(Ui::Server::kWorkers));
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::fflush(stdout);
  // The server's threads run to the end: leave without unwinding under them.
  std::_Exit(0);
}
