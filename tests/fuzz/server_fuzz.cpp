// libFuzzer entry of the window server's request handling: one request over
// a fake connection. The first byte of the input sets the case, the rest is
// what the connection hands out:
//   bit 0  every "@" of the request is the server's token
//   bit 1  the host's functions throw
//   bit 2  the read fails with a time-out
//   bit 3  the first write fails, bit 4 the second (a peer that went away)
//   bit 5  the avatar file exists
// Whatever comes, nothing escapes HandleClient; the reply is nothing or one
// well-formed response (cut short only by a failed write); nothing behind
// the token runs without it, no action without a POST; a POST logs one line
// without control characters; a stored height is one of 200..640.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fs.h"
#include "base/program.h"
#include "base/text.h"
#include "support/fake_connection.h"
#include "ui/hosts.h"
#include "ui/server.h"

namespace {

std::vector<std::string> g_logged;

struct Calls {
  int gated = 0;    // state, avatar, resources and actions: behind the token
  int actions = 0;  // open, close, login, logout: POST only
  int posts = 0;    // the POST observer
};
Calls g_calls;
bool g_throw = false;
bool g_avatar = false;

void MaybeFail() {
  if (g_throw) throw IoError("host: failed");
}

// The avatar route's file, removed when the process ends.
struct AvatarPng {
  std::string path = PathText(std::filesystem::temp_directory_path() /
                              ("vz-server-fuzz-" + std::to_string(getpid()) + ".png"));
  AvatarPng() { WriteFileBytes(path, std::string("\x89PNG\r\n\x1a\n", 8)); }
  ~AvatarPng() { RemoveFile(path); }
};
const std::string& AvatarFile() {
  static const AvatarPng file;
  return file.path;
}

Ui::ServerHost FakeHost() {
  Ui::ServerHost h;
  h.version = "1.2.3.4";
  h.siteBase = "https://site.test";
  auto action = [](const auto&...) {
    ++g_calls.gated;
    ++g_calls.actions;
    MaybeFail();
  };
  h.openUrl = action;
  h.closeWindow = action;
  h.startLogin = action;
  h.logout = action;
  h.state = [] {
    ++g_calls.gated;
    MaybeFail();
    return std::string(R"({"status":"ok"})");
  };
  h.avatarFile = []() -> std::optional<std::string> {
    ++g_calls.gated;
    MaybeFail();
    if (g_avatar) return AvatarFile();
    return std::nullopt;
  };
  // "ui/gone.html" is listed but has no bytes.
  h.resourceNames = {"ui/index.html", "ui/logo.svg", "ui/fonts\\exo2-latin.woff2", "icon/zintor-ok.ico",
                     "ui/gone.html"};
  h.resource = [](std::string_view name) -> std::optional<std::string_view> {
    ++g_calls.gated;
    MaybeFail();
    if (name == "ui/index.html") return "<!doctype html>";
    if (name == "ui/logo.svg") return "<svg/>";
    if (name == "ui/fonts\\exo2-latin.woff2") return "wOF2";
    if (name == "icon/zintor-ok.ico") return "ICO";
    return std::nullopt;
  };
  h.onPost = [](std::string_view, std::string_view) {
    ++g_calls.posts;
    MaybeFail();
  };
  return h;
}

// Fails the given write (1: the first) as a reset connection does.
class FlakyConnection : public FakeConnection {
 public:
  FlakyConnection(std::string input, bool failReceive, int failWrite)
      : FakeConnection(std::move(input), failReceive), failWrite_(failWrite) {}
  void Send(std::string_view bytes) override {
    if (static_cast<int>(writes.size()) + 1 == failWrite_) throw IoError("send: connection reset");
    FakeConnection::Send(bytes);
  }

 private:
  int failWrite_;
};

const std::string& NotFound() {
  static const std::string reply = [] {
    FakeConnection c("");
    Ui::ReplyNotFound(c);
    return c.Sent();
  }();
  return reply;
}

[[noreturn]] void Broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "broken: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool Take(std::string_view& s, std::string_view part) {
  if (!s.starts_with(part)) return false;
  s.remove_prefix(part.size());
  return true;
}

// The decimal digits at the front of `s`, taken off it.
std::optional<size_t> TakeNumber(std::string_view& s) {
  size_t n = 0, i = 0;
  for (; i < s.size() && i < 9 && s[i] >= '0' && s[i] <= '9'; ++i) n = n * 10 + static_cast<size_t>(s[i] - '0');
  if (i == 0) return std::nullopt;
  s.remove_prefix(i);
  return n;
}

// What was written is nothing or one response: its head in one write, then
// its body in one more unless the body is empty. `cut`: the write after the
// head may be missing.
void CheckReply(const std::vector<std::string>& writes, bool cut) {
  if (writes.empty()) return;
  std::string_view head = writes[0];
  std::optional<size_t> code, length;
  if (!Take(head, "HTTP/1.1 ") || !(code = TakeNumber(head)) || !Take(head, " OK\r\nContent-Type: "))
    Broken("status line", writes[0]);
  size_t eol = head.find("\r\n");
  std::string_view type = head.substr(0, eol);
  head.remove_prefix(eol == std::string_view::npos ? head.size() : eol);
  if (!Take(head, "\r\nContent-Length: ") || !(length = TakeNumber(head)) ||
      head != "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n")
    Broken("headers", writes[0]);
  static const std::string_view kTypes[] = {"text/plain", "application/json", "image/png", "text/html; charset=utf-8",
                                            "image/svg+xml", "font/woff2", "application/octet-stream"};
  if (std::find(std::begin(kTypes), std::end(kTypes), type) == std::end(kTypes)) Broken("content type", writes[0]);
  if (*code != 200 && *code != 404) Broken("status code", writes[0]);
  const size_t parts = *length == 0 ? 1 : 2;
  if (writes.size() > parts || (writes.size() < parts && !cut)) Broken("number of writes", writes[0]);
  std::string_view body = writes.size() > 1 ? std::string_view(writes[1]) : std::string_view();
  if (writes.size() == 2 && body.size() != *length) Broken("body length", writes[0]);
  if (*code == 404 && !(type == "text/plain" && *length == 2 && (writes.size() == 1 || body == "nf")) &&
      !(type == "image/png" && *length == 0))
    Broken("not-found reply", writes[0]);
}

}  // namespace

// The log file's stand-in: the lines of the current request.
void Program::Log(std::string_view text) { g_logged.emplace_back(text); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Ui::Server server(FakeHost());
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string request(reinterpret_cast<const char*>(data + 1), size - 1);
  if (flags & 1) request = ReplaceAll(request, "@", server.Token());
  g_throw = flags & 2;
  const bool failRead = flags & 4;
  const int failWrite = flags & 8 ? 1 : flags & 16 ? 2 : 0;
  g_avatar = flags & 32;
  g_calls = {};
  g_logged.clear();
  WebWindow::RequestedHeight = 0;

  FlakyConnection c(request, failRead, failWrite);
  try {
    server.HandleClient(c);
  } catch (...) {
    Broken("an exception left HandleClient", request);
  }

  // The one read the request gets; without a space in its first line there
  // is no request line and no reply.
  if (c.reads > 1 || c.asked > Ui::Server::kRequestLimit) Broken("reads", request);
  const std::string_view read =
      failRead ? std::string_view() : std::string_view(request).substr(0, Ui::Server::kRequestLimit);
  if (read.substr(0, read.find("\r\n")).find(' ') == std::string_view::npos && !c.writes.empty())
    Broken("a reply without a request line", request);
  CheckReply(c.writes, failWrite != 0);

  const std::string prefix = "/" + server.Token() + "/";
  const int32_t height = WebWindow::RequestedHeight.load();
  if (height != 0 && (height < 200 || height > 640)) Broken("stored height", request);
  if (read.find(prefix) == std::string_view::npos &&
      (g_calls.gated != 0 || height != 0 || !NotFound().starts_with(c.Sent())))
    Broken("reached behind the token without it", request);
  if (!read.starts_with("POST ") && (g_calls.actions != 0 || g_calls.posts != 0 || height != 0 || !g_logged.empty()))
    Broken("acted without a POST", request);
  if (g_logged.size() > 1) Broken("more than one log line", request);
  for (const std::string& line : g_logged) {
    if (!line.starts_with("окно: ")) Broken("log line", line);
    for (char ch : line)
      if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) Broken("control character in the log line", line);
  }
  return 0;
}
