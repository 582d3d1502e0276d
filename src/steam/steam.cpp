#include "steam/steam.h"

#include <charconv>
#include <chrono>
#include <ctime>

#include "base/clock.h"
#include "base/error.h"
#include "base/fs.h"
#include "base/shared.h"
#include "base/text.h"
#include "base/tick_cache.h"

namespace Probe {

namespace {
constexpr int64_t kSteamCacheMs = 2000;
constexpr uint64_t kSteamIdBase = 76561197960265728ULL;
constexpr size_t kLogTailBytes = 262144;
// A sign-in may be logged shortly before the Steam process start we see.
constexpr int64_t kStartSlackSeconds = 120;

struct PersonaCache {
  bool valid = false;
  std::string id;
  std::optional<std::string> name;
};

Shared<std::string>& Reason() {
  static Shared<std::string> reason;
  return reason;
}
Shared<PersonaCache>& Personas() {
  static Shared<PersonaCache> cache;
  return cache;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

template <class Int>
std::optional<Int> ParseDecimal(std::string_view digits) {
  Int value{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// Seconds from 1970-01-01 to midnight UTC of the date.
int64_t UtcSeconds(int year, int month, int day) {
  using namespace std::chrono;
  const sys_days date{std::chrono::year{year} / month / day};
  return duration_cast<seconds>(date.time_since_epoch()).count();
}
}  // namespace

std::optional<std::string> SteamId() {
  static TickCache<std::optional<std::string>> cache(kSteamCacheMs);
  return cache.Get(DetectSteamId);
}

std::string SteamReason() { return Reason().Get(); }

std::optional<std::string> DetectSteamId() {
  const auto list = SteamProcesses();
  if (list.empty()) {
    Reason().Set("нет steam.exe");
    return std::nullopt;
  }
  std::vector<std::string> notes;
  size_t own = 0;
  for (const auto& p : list) own += p.Own ? 1 : 0;

  if (own > 0) {
    ActiveUser user = ReadActiveUser();
    switch (user.kind) {
      case ActiveUser::Account:
        Reason().Set("реестр");
        return SteamId64(user.value);
      case ActiveUser::NotAnAccount: notes.push_back("реестр: 0"); break;
      case ActiveUser::Missing: notes.push_back("реестр: нет"); break;
      case ActiveUser::Failed: notes.push_back("реестр: ошибка"); break;
    }
  }

  const int64_t boot = Clock::UtcMs() / 1000 - Clock::Tick() / 1000;
  auto notBefore = [&](const SteamProcess& p) { return p.StartTime > 0 ? p.StartTime : boot; };

  // A file source of every Steam folder in turn: the first account it gives wins.
  auto fromFiles = [&](auto read, auto parse, const char* reason, const char* label,
                       const char* nothing) -> std::optional<std::string> {
    for (const auto& p : list) {
      try {
        auto text = read(p.Folder);
        auto id = text ? parse(*text, notBefore(p)) : std::nullopt;
        if (id) {
          Reason().Set(reason);
          return id;
        }
        notes.push_back(std::string(label) + ": " + nothing);
      } catch (const std::exception&) {
        notes.push_back(std::string(label) + ": " + CurrentErrorType());
      }
    }
    return std::nullopt;
  };
  if (auto id = fromFiles(ReadConnectionLog, SteamIdFromLog, "журнал Steam", "журнал", "нет входа")) return id;
  if (auto id = fromFiles(ReadLoginUsers, SteamIdFromLoginUsers, "loginusers", "loginusers", "нет")) return id;
  Reason().Set("steam.exe " + std::to_string(list.size()) + " (свой " + std::to_string(own) + "): " + Join(notes, ", "));
  return std::nullopt;
}

// Matchers for the few patterns of Steam's files, written out by hand: a
// backtracking regex engine recurses once per character of a long run, so a
// damaged file could overflow the stack.
namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// White space as \s has it: space, tab, line feed, vertical tab, form feed, carriage return.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Consumes `word` at `pos`, ASCII letters in either case when `anyCase`.
bool Take(std::string_view text, size_t& pos, std::string_view word, bool anyCase = false) {
  if (text.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (anyCase ? Lower(text[pos + i]) != Lower(word[i]) : text[pos + i] != word[i]) return false;
  pos += word.size();
  return true;
}
// Consumes the run of characters that satisfy `is`; false when it is shorter than `min`.
template <class Is>
bool TakeRun(std::string_view text, size_t& pos, size_t min, Is is) {
  size_t end = pos;
  while (end < text.size() && is(text[end])) ++end;
  if (end - pos < min) return false;
  pos = end;
  return true;
}
// Consumes exactly `count` digits.
bool TakeDigits(std::string_view text, size_t& pos, size_t count) {
  if (text.size() - pos < count) return false;
  for (size_t i = 0; i < count; ++i)
    if (!IsDigit(text[pos + i])) return false;
  pos += count;
  return true;
}

// The next position of one character, for callers that ask from ever later
// positions: each part of the text is searched once.
class NextOf {
 public:
  NextOf(std::string_view text, char c) : text_(text), c_(c) {}
  size_t From(size_t from) {
    if (!known_ || (at_ != std::string_view::npos && at_ < from)) at_ = text_.find(c_, from);
    known_ = true;
    return at_;
  }

 private:
  std::string_view text_;
  char c_;
  bool known_ = false;
  size_t at_ = std::string_view::npos;
};

struct LogEvent {
  std::string_view stamp, kind, account;
  size_t end;
};
// \[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\] \[(Logged On|Logged Off|Logging Off)[^\]]*\] \[U:1:(\d+)\] at `pos`.
std::optional<LogEvent> LogEventAt(std::string_view text, size_t pos, NextOf& close) {
  LogEvent e{};
  if (!Take(text, pos, "[")) return std::nullopt;
  const size_t stamp = pos;
  if (!TakeDigits(text, pos, 4) || !Take(text, pos, "-") || !TakeDigits(text, pos, 2) || !Take(text, pos, "-") ||
      !TakeDigits(text, pos, 2) || !Take(text, pos, " ") || !TakeDigits(text, pos, 2) || !Take(text, pos, ":") ||
      !TakeDigits(text, pos, 2) || !Take(text, pos, ":") || !TakeDigits(text, pos, 2))
    return std::nullopt;
  e.stamp = text.substr(stamp, pos - stamp);
  if (!Take(text, pos, "] [")) return std::nullopt;
  const size_t kind = pos;
  if (!Take(text, pos, "Logged On") && !Take(text, pos, "Logged Off") && !Take(text, pos, "Logging Off"))
    return std::nullopt;
  e.kind = text.substr(kind, pos - kind);
  pos = close.From(pos);  // [^\]]* ends at the first ']'
  if (pos == std::string_view::npos || !Take(text, pos, "] [U:1:")) return std::nullopt;
  const size_t account = pos;
  if (!TakeRun(text, pos, 1, IsDigit)) return std::nullopt;
  e.account = text.substr(account, pos - account);
  if (!Take(text, pos, "]")) return std::nullopt;
  e.end = pos;
  return e;
}

enum class Value { Digits, Any };
// The value of the first "name"\s+"(\d+)" (Digits) or "name"\s+"([^"]*)" (Any)
// in `text`; with `anyCase` the name matches in either case.
std::optional<std::string_view> QuotedValue(std::string_view text, std::string_view name, bool anyCase, Value kind) {
  for (size_t at = text.find('"'); at != std::string_view::npos; at = text.find('"', at + 1)) {
    size_t pos = at + 1;
    if (!Take(text, pos, name, anyCase) || !Take(text, pos, "\"") || !TakeRun(text, pos, 1, IsSpace) ||
        !Take(text, pos, "\""))
      continue;
    const size_t value = pos;
    if (kind == Value::Digits ? !TakeRun(text, pos, 1, IsDigit) : (pos = text.find('"', pos)) == std::string_view::npos)
      continue;
    if (!Take(text, pos, "\"")) continue;
    return text.substr(value, pos - 1 - value);
  }
  return std::nullopt;
}

// Whether "MostRecent"\s+"1" occurs in `text`, the name in either case.
bool MarkedMostRecent(std::string_view text) {
  for (size_t at = text.find('"'); at != std::string_view::npos; at = text.find('"', at + 1)) {
    size_t pos = at + 1;
    if (Take(text, pos, "MostRecent", true) && Take(text, pos, "\"") && TakeRun(text, pos, 1, IsSpace) &&
        Take(text, pos, "\"1\""))
      return true;
  }
  return false;
}
}  // namespace

std::optional<std::string> SteamIdFromLog(std::string_view text, int64_t notBefore) {
  // The last event at the start of a line.
  std::optional<LogEvent> last;
  NextOf close(text, ']');
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    if (auto e = LogEventAt(text, pos, close)) {
      last = e;
      next = e->end;
    }
    size_t newline = text.find('\n', next);
    if (newline == std::string_view::npos) break;
    pos = newline + 1;
  }
  if (!last || last->kind != "Logged On") return std::nullopt;
  if (notBefore > 0) {
    auto stamp = LocalStampToUnix(last->stamp);
    if (stamp && *stamp < notBefore - kStartSlackSeconds) return std::nullopt;
  }
  auto account = ParseDecimal<uint32_t>(last->account);
  if (!account || *account == 0) return std::nullopt;
  return SteamId64(*account);
}

std::optional<std::string> SteamIdFromLoginUsers(std::string_view text, int64_t notBefore) {
  int64_t best = -1;
  std::optional<std::string> candidate;
  // Each "(7656\d{13})"\s*\{([^}]*)\} in file order, the next searched after the last.
  NextOf close(text, '}');
  for (size_t at = text.find("\"7656"); at != std::string_view::npos; at = text.find("\"7656", at + 1)) {
    size_t pos = at + 5;
    if (!TakeDigits(text, pos, 13) || !Take(text, pos, "\"")) continue;
    const std::string id(text.substr(at + 1, 17));
    TakeRun(text, pos, 0, IsSpace);
    if (!Take(text, pos, "{")) continue;
    const size_t end = close.From(pos);
    if (end == std::string_view::npos) break;  // no block closes after this point
    const std::string_view block = text.substr(pos, end - pos);
    at = end;

    int64_t ts = 0;
    if (auto t = QuotedValue(block, "timestamp", true, Value::Digits)) ts = ParseDecimal<int64_t>(*t).value_or(0);
    if (MarkedMostRecent(block) && (notBefore == 0 || ts == 0 || ts >= notBefore - kStartSlackSeconds)) return id;
    if (ts > best) {
      best = ts;
      candidate = id;
    }
  }
  if (candidate && (notBefore == 0 || best >= notBefore - kStartSlackSeconds)) return candidate;
  return std::nullopt;
}

std::optional<std::string> PersonaNameIn(std::string_view text, std::string_view id) {
  std::string quoted;
  quoted.reserve(id.size() + 2);
  quoted.append(1, '"').append(id).append(1, '"');
  size_t at = text.find(quoted);
  if (at == std::string_view::npos) return std::nullopt;
  size_t close = text.find('}', at + quoted.size());
  std::string_view piece = text.substr(at, close == std::string_view::npos ? std::string_view::npos : close - at);
  auto name = QuotedValue(piece, "PersonaName", false, Value::Any);
  if (!name) return std::nullopt;
  return std::string(*name);
}

std::optional<std::string> PersonaName(const std::string& id) {
  auto cached = Personas().Ptr();
  if (cached->valid && cached->id == id) return cached->name;
  std::optional<std::string> name;
  try {
    auto steam = SteamPath();
    auto text = steam ? ReadLoginUsers(*steam) : std::nullopt;
    if (text) name = PersonaNameIn(*text, id);
  } catch (const std::exception&) {
    name = std::nullopt;
  }
  Personas().Set(PersonaCache{true, id, name});
  return name;
}

std::optional<std::string> ReadConnectionLog(const std::string& folder) {
  const std::string file = JoinPath(JoinPath(folder, "logs"), "connection_log.txt");
  if (DirExists(file)) return std::nullopt;  // not a file: missing, as for loginusers.vdf
  auto bytes = ReadFileTail(file, kLogTailBytes);
  if (!bytes) return std::nullopt;
  return ValidUtf8(*bytes);
}

std::optional<std::string> ReadLoginUsers(const std::string& folder) {
  std::string file = JoinPath(JoinPath(folder, "config"), "loginusers.vdf");
  if (!FileExists(file)) return std::nullopt;
  std::string text = ValidUtf8(ReadFileBytes(file));
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

std::string SteamId64(uint32_t account) { return std::to_string(kSteamIdBase + account); }

std::optional<int64_t> LocalStampToUnix(std::string_view s) {
  // yyyy-MM-dd HH:mm:ss
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  auto field = [&](size_t at, size_t len) { return ParseDecimal<int>(s.substr(at, len)); };
  auto year = field(0, 4), month = field(5, 2), day = field(8, 2);
  auto hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = *year - 1900;
  tm.tm_mon = *month - 1;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t != static_cast<std::time_t>(-1)) return static_cast<int64_t>(t);
  // Outside the C library's range (before 1970, or after 3000 on Windows):
  // the stamp read as UTC, which is off by the zone's offset at most.
  return UtcSeconds(*year, *month, *day) + *hour * 3600 + *minute * 60 + *second;
}

}  // namespace Probe
