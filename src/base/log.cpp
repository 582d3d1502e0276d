#include "base/log.h"

#include <cstdio>
#include <mutex>

#include "base/fs.h"
#include "base/program.h"

namespace Program {

std::string FormatLogLine(const std::tm& t, std::string_view text) {
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string line = stamp;
  constexpr std::string_view kCut = "…";
  const size_t room = kLogLineLimit - line.size() - 2;
  if (text.size() > room) {
    size_t n = room - kCut.size();
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    line.append(text.substr(0, n));
    line.append(kCut);
  } else {
    line.append(text);
  }
  line += "\r\n";
  return line;
}

namespace {
std::mutex g_logLock;

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
#ifdef _WIN32
  localtime_s(&t, &now);
#else
  localtime_r(&now, &t);
#endif
  return t;
}
}  // namespace

void AppendLogLine(const std::string& path, std::string_view text) {
  try {
    std::string line = FormatLogLine(LocalNow(), text);
    std::lock_guard lock(g_logLock);
    LogFileLock others;
    if (!others.Held()) return;
    const auto size = FileSize(path);
    if (size && *size > static_cast<uint64_t>(kLogLimit) && !RemoveFile(path)) return;
    AppendFileBytes(path, line);
  } catch (...) {
  }
}

void Log(std::string_view text) { AppendLogLine(JoinPath(Dir(), "zintor.log"), text); }

}  // namespace Program
