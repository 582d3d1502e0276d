#pragma once
// The loopback HTTP server of the window: one request per connection on
// 127.0.0.1, answered only under "/" + token + "/". It serves the embedded
// page, the window state and the Steam avatar, and turns the page's action
// routes into calls of the functions the application passes in.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ui/net.h"

namespace Ui {

// What the server needs from the rest of the client.
struct ServerHost {
  std::string version;   // for the start-up log line
  std::string siteBase;  // "open-site" opens it, "open-help" its security page
  std::function<void(const std::string& url)> openUrl;
  std::function<void()> closeWindow;
  std::function<void()> startLogin;
  std::function<void()> logout;
  // The "state" route's JSON bytes; may throw (the request then ends without a reply).
  std::function<std::string()> state;
  // Full path of the Steam avatar file, or none.
  std::function<std::optional<std::string>()> avatarFile;
  // The embedded resources: every name, and the bytes of one name.
  std::vector<std::string> resourceNames;
  std::function<std::optional<std::string_view>(std::string_view name)> resource;
  // Sees every POST (the target after the prefix, with its query, or the
  // whole path outside it, and what came after the headers in the one read).
  std::function<void(std::string_view target, std::string_view body)> onPost;
};

// One accepted connection, as the request handler uses it.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual void SetReceiveTimeout(int ms) = 0;
  // One read of at most `size` bytes; 0 when the peer closed its side.
  virtual size_t Receive(char* buffer, size_t size) = 0;
  virtual void Send(std::string_view bytes) = 0;
};

// The request key -> embedded resource name map: each name with "\" turned
// into "/" and its first three characters dropped; keys ignore ASCII case.
class ResourceMap {
 public:
  explicit ResourceMap(const std::vector<std::string>& names);
  const std::string* Find(std::string_view key) const;

 private:
  std::map<std::string, std::string, std::less<>> byKey_;  // lower-case key -> name
};

// Content-Type for a resource key, by its lower-cased extension.
std::string_view ContentType(std::string_view key);
// Status line, the four headers and the body, in two writes. The reason
// phrase is always "OK".
void WriteResponse(Connection& c, int code, std::string_view contentType, std::string_view body);
void ReplyNotFound(Connection& c);  // 404, "text/plain", "nf"
void ReplyOk(Connection& c);        // 200, "text/plain", empty

// Percent escapes decoded as UTF-8; "+" stays "+"; a "%" without two hex
// digits after it stays as it is.
std::string PercentDecode(std::string_view s);
// The height that a "size" request target ("/token/size?h=480") asks for,
// clamped to 200..640; none when it asks for nothing valid.
std::optional<int32_t> HeightRequest(std::string_view target);

// The request line's parts that the server uses.
struct Request {
  bool post = false;
  std::string target;  // part 2 of the request line, with its query
  std::string path;    // target up to its first "?"
  std::string body;    // what follows the headers in the bytes read
};
// From the bytes of the one read; none when the request line has fewer than
// two space-separated parts. Bytes above 0x7F read as "?".
std::optional<Request> ParseRequest(std::string_view bytes);

// 24 lower-case hexadecimal digits from 12 bytes of the system's secure
// random generator (platform files).
std::string NewToken();

// A bounded set of worker threads with a bounded queue in front of them.
class WorkerPool {
 public:
  WorkerPool(size_t workers, size_t queueLimit, std::function<void(Net::Socket)> work);
  ~WorkerPool();
  // Waits while the queue is full; false once the pool is stopping.
  bool Push(Net::Socket s);
  void Stop();

 private:
  void Run();

  std::function<void(Net::Socket)> work_;
  size_t limit_;
  std::mutex m_;
  std::condition_variable notEmpty_, notFull_;
  std::deque<Net::Socket> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class Server {
 public:
  static constexpr int kReceiveTimeoutMs = 3000;
  static constexpr size_t kRequestLimit = 4096;
  static constexpr size_t kWorkers = 4;
  static constexpr size_t kQueueLimit = 64;
  // Connections accepted and waiting for their first bytes; beyond it the
  // longest-waiting one is dropped.
  static constexpr size_t kWaitingLimit = 256;

  // Makes the token and the resource map.
  explicit Server(ServerHost host);
  // Ends the threads (tests; the product's server lives as long as the process).
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listener; throws IoError when there is none.
  void Listen();
  // Starts the accept loop and the workers.
  void Run();
  int Port() const { return port_; }
  const std::string& Token() const { return token_; }
  // "http://127.0.0.1:" + port + "/" + token + "/".
  std::string Url() const;

  // One request, one reply (or none); failures end it silently.
  void HandleClient(Connection& c) const;

 private:
  struct Waiting {
    Net::Socket socket;
    std::chrono::steady_clock::time_point deadline;
  };
  void AcceptLoop();
  void Serve(Net::Socket s) const;
  void Route(Connection& c, const Request& r, std::string_view route) const;

  ServerHost host_;
  std::string token_;
  std::string prefix_;  // "/" + token + "/"
  ResourceMap resources_;
  Net::Socket listener_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<WorkerPool> pool_;
  std::thread acceptThread_;
};

// The process's server (Program::Main, once, on the main thread): logs the
// port, under debug also the address, and serves until the process ends.
// A listener that cannot be opened is logged; the client runs on without
// its window.
void Start(ServerHost host);
// The process server's address; empty before Start.
std::string Url();

}  // namespace Ui
