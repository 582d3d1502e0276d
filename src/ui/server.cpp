/*
 * Runs the window's local HTTP server, from accepting a socket to sending the one reply. The
 * accept thread holds new connections until they have bytes to read, then passes them through
 * WorkerPool's queue to a worker, which reads once, parses the request, checks the token prefix
 * and picks the route. Listen must come before Run, because the accept loop polls the listener.
 * The workers share the host functions, the prefix and the resource map without a lock, since they
 * only read them.
 */
#include "ui/server.h"

#include <algorithm>

#include "base/error.h"
#include "base/fs.h"
#include "base/program.h"
#include "base/text.h"
#include "ui/hosts.h"

namespace Ui {

// ---- Request parsing and replies ----

ResourceMap::ResourceMap(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::string key = ReplaceAll(name, "\\", "/");
    // The cut comes after the slashes are turned: "ab\Img\A.svg" becomes "ab/Img/A.svg", then
    // "Img/A.svg", and is stored as "img/a.svg". A name shorter than three characters leaves an
    // empty key.
    key.erase(0, std::min<size_t>(3, key.size()));
    // When two names give the same key, emplace keeps the first.
    byKey_.emplace(ToLowerAscii(key), name);
  }
}

const std::string* ResourceMap::Find(std::string_view key) const {
  auto it = byKey_.find(ToLowerAscii(key));
  return it == byKey_.end() ? nullptr : &it->second;
}

std::string_view ContentType(std::string_view key) {
  size_t slash = key.find_last_of('/');
  // The dot is looked for in the last segment only, so "a.b/page" has no extension and gets the
  // default type.
  std::string_view last = slash == std::string_view::npos ? key : key.substr(slash + 1);
  size_t dot = last.find_last_of('.');
  std::string ext = dot == std::string_view::npos ? std::string() : ToLowerAscii(last.substr(dot));
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".woff2") return "font/woff2";
  return "application/octet-stream";
}

void WriteResponse(Connection& c, int code, std::string_view contentType, std::string_view body) {
  std::string head = "HTTP/1.1 " + std::to_string(code) + " OK\r\nContent-Type: ";
  head += contentType;
  head += "\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  c.Send(head);
  if (!body.empty()) c.Send(body);
}

void ReplyNotFound(Connection& c) { WriteResponse(c, 404, "text/plain", "nf"); }
void ReplyOk(Connection& c) { WriteResponse(c, 200, "text/plain", ""); }

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A decimal 32-bit integer with optional white space around it and a sign.
std::optional<int32_t> ParseInt32(std::string_view s) {
  while (!s.empty() && IsWhite(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsWhite(s.back())) s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    v = v * 10 + (c - '0');
    // Tested after each digit, so v cannot overflow 64 bits however long the text is. 2147483648
    // still passes here because "-2147483648" is valid; the range test after the sign refuses the
    // positive one.
    if (v > int64_t{1} << 31) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(v);
}
}  // namespace

std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    int hi, lo;
    // i + 2 must be an index inside the text, so "%41" at the very end is still decoded (4 * 16 +
    // 1 = 65, "A"), while "%4" is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size() && (hi = HexValue(s[i + 1])) >= 0 && (lo = HexValue(s[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      // Skips both digits, so text is decoded once: "%2541" gives "%41", not "A".
      i += 2;
    } else {
      out += s[i];
    }
  }
  // Done on the finished bytes, since one character may be spread over several escapes.
  return ValidUtf8(out);
}

std::optional<int32_t> HeightRequest(std::string_view target) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view piece = target.substr(q + 1);
  // The value ends at a second "?" but not at "&": "?h=900?x" gives 900, clamped to 640, while
  // "?h=480&x=1" is no number and gives none.
  piece = piece.substr(0, piece.find('?'));
  if (!piece.starts_with("h=")) return std::nullopt;
  std::optional<int32_t> h = ParseInt32(piece.substr(2));
  if (!h) return std::nullopt;
  return std::clamp<int32_t>(*h, 200, 640);
}

std::optional<Request> ParseRequest(std::string_view bytes) {
  std::string text(bytes);
  for (char& c : text)
    if (static_cast<unsigned char>(c) > 0x7F) c = '?';
  size_t eol = text.find("\r\n");
  // Without a line end eol is npos, and the whole text counts as the request line.
  std::string_view line = std::string_view(text).substr(0, eol);
  size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(sp1 + 1);
  Request r;
  r.post = line.substr(0, sp1) == "POST";
  r.target = std::string(rest.substr(0, rest.find(' ')));
  r.path = r.target.substr(0, r.target.find('?'));
  if (size_t end = text.find("\r\n\r\n"); end != std::string::npos) r.body = text.substr(end + 4);
  return r;
}

// ---- Worker pool ----

WorkerPool::WorkerPool(size_t workers, size_t queueLimit, std::function<void(Net::Socket)> work)
    : work_(std::move(work)), limit_(queueLimit) {
  // The threads start in the body, when the members that Run uses are already built.
  for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() { Stop(); }

bool WorkerPool::Push(Net::Socket s) {
  {
    std::unique_lock lock(m_);
    notFull_.wait(lock, [&] { return stopping_ || queue_.size() < limit_; });
    if (stopping_) return false;
    queue_.push_back(std::move(s));
  }
  notEmpty_.notify_one();
  return true;
}

// May run twice, as when ~Server stops the pool and the pool's destructor follows: the second call
// finds no threads. It must not be called from a worker, which would then join itself.
void WorkerPool::Stop() {
  {
    std::lock_guard lock(m_);
    // Set under the lock, so a thread that has just tested its condition cannot miss the change
    // and sleep through the notification.
    stopping_ = true;
  }
  notEmpty_.notify_all();
  notFull_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

void WorkerPool::Run() {
  for (;;) {
    Net::Socket s;
    {
      std::unique_lock lock(m_);
      notEmpty_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Stopping wins over queued work: sockets still in the queue are not served.
      if (stopping_) return;
      s = std::move(queue_.front());
      queue_.pop_front();
    }
    notFull_.notify_one();
    // Called outside the lock, so other workers and Push go on meanwhile. An exception leaving it
    // would end the process; Serve therefore catches everything.
    work_(std::move(s));
  }
}

// ---- Server ----

namespace {
// Borrows the handle and does not close it, so the Net::Socket it came from must outlive it.
class SocketConnection : public Connection {
 public:
  explicit SocketConnection(Net::Native s) : s_(s) {}
  void SetReceiveTimeout(int ms) override { Net::SetReceiveTimeout(s_, ms); }
  size_t Receive(char* buffer, size_t size) override { return Net::Receive(s_, buffer, size); }
  void Send(std::string_view bytes) override { Net::SendAll(s_, bytes); }

 private:
  Net::Native s_;
};

// The text after the path's last "/", for the log: control characters that
// a request line may carry (a lone LF, ESC) become "?", so a request cannot
// forge log lines.
std::string LastSegment(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string last(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (char& c : last)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return last;
}

// Whether the path begins with the prefix, in a time that does not depend on
// where a guessed token first differs.
bool HasPrefix(std::string_view path, std::string_view prefix) {
  // Only the length shows in the timing, and the prefix length is the same for every token.
  if (path.size() < prefix.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < prefix.size(); ++i) diff |= static_cast<unsigned char>(path[i] ^ prefix[i]);
  return diff == 0;
}
}  // namespace

// Members are built in their declared order, which this list needs: prefix_ reads token_, and
// resources_ reads host_ after it has been filled.
Server::Server(ServerHost host)
    : host_(std::move(host)), token_(NewToken()), prefix_("/" + token_ + "/"), resources_(host_.resourceNames) {}

Server::~Server() {
  // Set before the wake-up connection below, so the loop finds it true when its wait returns.
  stopping_ = true;
  // First the workers, so that an accept loop waiting for room in the queue
  // goes on; then a connection of our own wakes its wait for sockets.
  if (pool_) pool_->Stop();
  if (acceptThread_.joinable()) {
    try {
      Net::ConnectLoopback(static_cast<uint16_t>(port_));
    } catch (...) {
    }
    acceptThread_.join();
  }
}

void Server::Listen() {
  listener_ = Net::ListenLoopback();
  // Read back from the open socket; Url and the wake-up in the destructor both need it.
  port_ = Net::LocalPort(listener_);
}

void Server::Run() {
  // The pool comes first because AcceptLoop uses it without a null check.
  pool_ = std::make_unique<WorkerPool>(kWorkers, kQueueLimit, [this](Net::Socket s) { Serve(std::move(s)); });
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

std::string Server::Url() const { return "http://127.0.0.1:" + std::to_string(port_) + prefix_; }

// Keeps silent connections out of the pool: without this wait, four idle ones could occupy all the
// workers until their receive timeouts.
void Server::AcceptLoop() {
  using Clock = std::chrono::steady_clock;
  std::deque<Waiting> waiting;
  std::vector<Net::Native> sockets;
  std::vector<bool> ready;
  while (!stopping_) {
    try {
      // The listener takes index 0, so waiting[i] is found at ready[i + 1].
      sockets.assign(1, listener_.Get());
      for (const Waiting& w : waiting) sockets.push_back(w.socket.Get());
      // The connections wait in the order they came, so the first one's
      // deadline is the nearest.
      int timeout = -1;
      if (!waiting.empty()) {
        // Rounded up, so that 0.4 ms left waits 1 ms instead of polling with 0 until the deadline
        // passes.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(waiting.front().deadline - Clock::now());
        // An overdue connection gives 0, never a negative number such as the -1 used when nothing
        // waits.
        timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
      }
      Net::WaitReadable(sockets, ready, timeout);
      if (stopping_) break;

      // Connections with bytes (or a close) go to the workers; silent ones
      // past their time are dropped without a reply.
      const Clock::time_point now = Clock::now();
      std::deque<Waiting> still;
      for (size_t i = 0; i < waiting.size(); ++i) {
        // Readiness is tested before the deadline, so a connection whose bytes came late is still
        // served.
        if (ready[i + 1]) {
          // Blocks while the queue is full, which also holds up accepting; false means the server
          // is ending.
          if (!pool_->Push(std::move(waiting[i].socket))) return;
        } else if (waiting[i].deadline > now) {
          still.push_back(std::move(waiting[i]));
        }
      }
      waiting.swap(still);

      if (ready[0]) {
        // At most 64 per round, so a flood of new connections cannot keep the waiting ones from
        // being looked at.
        for (int i = 0; i < 64; ++i) {
          Net::Socket s = Net::Accept(listener_);
          if (!s) break;
          if (waiting.size() >= kWaitingLimit) waiting.pop_front();
          // One now serves the whole batch, which keeps the deque ordered by deadline as the
          // timeout above requires.
          waiting.push_back({std::move(s), now + std::chrono::milliseconds(kReceiveTimeoutMs)});
        }
      }
    } catch (...) {
      // The pause keeps an error that persists from turning the loop into a busy one.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
}

void Server::Serve(Net::Socket s) const {
  try {
    // A peer that stops reading cannot hold a worker longer either.
    Net::SetSendTimeout(s.Get(), kReceiveTimeoutMs);
    SocketConnection c(s.Get());
    HandleClient(c);
    // Reached even when the request failed, because HandleClient keeps its exceptions to itself.
    Net::Finish(s.Get());
  } catch (...) {
  }
}

void Server::HandleClient(Connection& c) const {
  try {
    c.SetReceiveTimeout(kReceiveTimeoutMs);
    char buffer[kRequestLimit];
    size_t n = c.Receive(buffer, sizeof buffer);
    if (n == 0) return;
    std::optional<Request> r = ParseRequest(std::string_view(buffer, n));
    if (!r) return;
    if (r->post) {
      // Logged and reported before the prefix check, so a POST that gets 404 is seen too.
      Program::Log("окно: " + LastSegment(r->path));
      if (host_.onPost) {
        std::string_view target = r->target;
        if (HasPrefix(target, prefix_)) target.remove_prefix(prefix_.size());
        host_.onPost(target, r->body);
      }
    }
    if (!HasPrefix(r->path, prefix_)) return ReplyNotFound(c);
    // Decoded after the prefix has matched, so an escaped token is not accepted. For
    // "/T/size?h=480" with prefix "/T/" the route is "size", while onPost saw "size?h=480".
    std::string route = PercentDecode(std::string_view(r->path).substr(prefix_.size()));
    // Url() ends right after the prefix, so opening it asks for the empty route.
    if (route.empty()) route = "index.html";
    Route(c, *r, route);
  } catch (...) {
  }
}

// The order decides: "state" and "avatar" answer any method, the actions only POST. A GET of
// "close" therefore falls through to the resources. Action names must match in case, resource
// names need not.
void Server::Route(Connection& c, const Request& r, std::string_view route) const {
  // The JSON is made before any byte is sent, so an exception leaves no half reply.
  if (route == "state") return WriteResponse(c, 200, "application/json", host_.state());
  if (route == "avatar") {
    std::optional<std::string> file = host_.avatarFile ? host_.avatarFile() : std::nullopt;
    if (!file || !FileExists(*file)) return WriteResponse(c, 404, "image/png", "");
    return WriteResponse(c, 200, "image/png", ReadFileBytes(*file));
  }
  if (r.post) {
    if (route == "open-help") {
      host_.openUrl(host_.siteBase + "/zintor#security");
      return ReplyOk(c);
    }
    if (route == "open-site") {
      host_.openUrl(host_.siteBase);
      return ReplyOk(c);
    }
    if (route == "close") {
      // Answered first, so the page gets its reply before its window goes away.
      ReplyOk(c);
      return host_.closeWindow();
    }
    if (route == "size") {
      // An invalid height leaves the old request in place and still gets 200. The window picks the
      // value up by itself.
      if (std::optional<int32_t> h = HeightRequest(r.target)) WebWindow::RequestedHeight = *h;
      return ReplyOk(c);
    }
    if (route == "login") {
      ReplyOk(c);
      return host_.startLogin();
    }
    if (route == "logout") {
      ReplyOk(c);
      return host_.logout();
    }
  }
  if (const std::string* name = resources_.Find(route)) {
    std::optional<std::string_view> bytes = host_.resource(*name);
    if (!bytes) return;
    return WriteResponse(c, 200, ContentType(route), *bytes);
  }
  ReplyNotFound(c);
}

// ---- The process's server ----

namespace {
Server*& ProcessServer() {
  static Server* server = nullptr;
  return server;
}
}  // namespace

void Start(ServerHost host) {
  // Copied out because host is moved from on the next statement.
  const std::string version = host.version;
  // Never destroyed: the listener lives as long as the process.
  Server* server = new Server(std::move(host));
  try {
    server->Listen();
  } catch (...) {
    Program::Log("окно: сервер не запущен: " + CurrentErrorType() + ": " + CurrentErrorMessage());
    // Neither pool nor accept thread exists yet, so the destructor has nothing to stop.
    delete server;
    return;
  }
  Program::Log("запуск " + version + ", окно на порту " + std::to_string(server->Port()));
  StartEdgeWatcher();
  // The address contains the token, so without debug only the port is logged.
  if (Program::Debug()) Program::Log("окно (отладка): " + server->Url());
  server->Run();
  // Published last: Url() stays empty until the server is running.
  ProcessServer() = server;
}

std::string Url() {
  const Server* server = ProcessServer();
  return server ? server->Url() : std::string();
}

}  // namespace Ui
