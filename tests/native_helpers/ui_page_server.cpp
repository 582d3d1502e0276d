// The window's real loopback server with the embedded page, for the page's
// browser tests. `ui_page_server STATE_FILE` prints one line "url <address>",
// answers "state" with the text of STATE_FILE read anew at each request,
// prints "post <route> <body>" for every POST it receives (the route as
// requested after the token, with its query) and ends when stdin closes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "base/program.h"
#include "app/resources.h"
#include "base/fs.h"
#include "ui/server.h"

namespace {
std::mutex g_out;

void PrintLine(const std::string& line) {
  std::lock_guard lock(g_out);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// One line: CR, LF and backslash escaped.
std::string OneLine(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui_page_server STATE_FILE\n");
    return 2;
  }
  const std::string stateFile = std::filesystem::absolute(argv[1]).string();
  // The server's log lines go to a folder of this run.
  auto dir = std::filesystem::temp_directory_path() / ("ui_page_server-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  Program::UseDir(dir.string());

  Ui::ServerHost host;
  host.version = "0.0.0.0";
  host.siteBase = "https://localhost";
  host.openUrl = [](const std::string&) {};
  host.closeWindow = [] {};
  host.startLogin = [] {};
  host.logout = [] {};
  host.state = [stateFile] { return ReadFileBytes(stateFile); };
  host.avatarFile = [] { return std::optional<std::string>(); };
  for (size_t i = 0; i < Resources::kCount; ++i) host.resourceNames.emplace_back(Resources::kEntries[i].name);
  host.resource = [](std::string_view name) -> std::optional<std::string_view> {
    if (const Resources::Entry* e = Resources::Find(name)) return e->Bytes();
    return std::nullopt;
  };
  host.onPost = [](std::string_view target, std::string_view body) {
    PrintLine("post " + OneLine(target) + " " + OneLine(body));
  };
  Ui::Start(std::move(host));
  if (Ui::Url().empty()) {
    std::fprintf(stderr, "ui_page_server: the server did not start (see %s)\n", dir.c_str());
    return 1;
  }
  PrintLine("url " + Ui::Url());

  char buffer[256];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  // The server's threads run to the end: leave without unwinding under them.
  std::_Exit(0);
}
