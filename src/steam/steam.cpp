#include "steam/steam.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <regex>

#include "base/clock.h"
#include "base/error.h"
#include "base/fs.h"
#include "base/shared.h"
#include "base/text.h"

namespace Probe {

namespace {
constexpr int64_t kSteamCacheMs = 2000;
constexpr uint64_t kSteamIdBase = 76561197960265728ULL;
constexpr size_t kLogTailBytes = 262144;
// A sign-in may be logged shortly before the Steam process start we see.
constexpr int64_t kStartSlackSeconds = 120;

struct SteamCache {
  std::optional<std::string> id;
  int64_t at = -10000;
};
struct PersonaCache {
  bool valid = false;
  std::string id;
  std::optional<std::string> name;
};

Shared<SteamCache>& SteamState() {
  static Shared<SteamCache> state;
  return state;
}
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
  auto cached = SteamState().Ptr();
  if (Clock::Tick() - cached->at < kSteamCacheMs) return cached->id;
  auto id = DetectSteamId();
  SteamState().Set(SteamCache{id, Clock::Tick()});
  return id;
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

std::optional<std::string> SteamIdFromLog(std::string_view text, int64_t notBefore) {
  // Matched at line starts only, as "^" does in multi-line mode.
  static const std::regex event(
      R"(\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\] \[(Logged On|Logged Off|Logging Off)[^\]]*\] \[U:1:(\d+)\])");
  std::match_results<std::string_view::const_iterator> m, last;
  bool found = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next;
    if (text[pos] == '[' &&
        std::regex_search(text.begin() + pos, text.end(), m, event, std::regex_constants::match_continuous)) {
      last = m;
      found = true;
      next = static_cast<size_t>(m[0].second - text.begin());
    } else {
      next = pos;
    }
    size_t newline = text.find('\n', next);
    if (newline == std::string_view::npos) break;
    pos = newline + 1;
  }
  if (!found || last[2].str() != "Logged On") return std::nullopt;
  if (notBefore > 0) {
    auto stamp = LocalStampToUnix(last[1].str());
    if (stamp && *stamp < notBefore - kStartSlackSeconds) return std::nullopt;
  }
  auto account = ParseDecimal<uint32_t>(last[3].str());
  if (!account || *account == 0) return std::nullopt;
  return SteamId64(*account);
}

std::optional<std::string> SteamIdFromLoginUsers(std::string_view text, int64_t notBefore) {
  static const std::regex account(R"re("(7656\d{13})"\s*\{([^}]*)\})re");
  static const std::regex timestamp(R"re("timestamp"\s+"(\d+)")re", std::regex::icase);
  static const std::regex mostRecent(R"re("MostRecent"\s+"1")re", std::regex::icase);
  using It = std::string_view::const_iterator;
  int64_t best = -1;
  std::optional<std::string> candidate;
  for (std::regex_iterator<It> it(text.begin(), text.end(), account), end; it != end; ++it) {
    const auto& m = *it;
    const std::string block = m[2].str();
    int64_t ts = 0;
    std::smatch t;
    if (std::regex_search(block, t, timestamp)) ts = ParseDecimal<int64_t>(t[1].str()).value_or(0);
    if (std::regex_search(block, mostRecent) &&
        (notBefore == 0 || ts == 0 || ts >= notBefore - kStartSlackSeconds))
      return m[1].str();
    if (ts > best) {
      best = ts;
      candidate = m[1].str();
    }
  }
  if (candidate && (notBefore == 0 || best >= notBefore - kStartSlackSeconds)) return candidate;
  return std::nullopt;
}

std::optional<std::string> PersonaNameIn(std::string_view text, std::string_view id) {
  static const std::regex persona(R"re("PersonaName"\s+"([^"]*)")re");
  std::string quoted;
  quoted.reserve(id.size() + 2);
  quoted.append(1, '"').append(id).append(1, '"');
  size_t at = text.find(quoted);
  if (at == std::string_view::npos) return std::nullopt;
  size_t close = text.find('}', at + quoted.size());
  std::string_view piece = text.substr(at, close == std::string_view::npos ? std::string_view::npos : close - at);
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_search(piece.begin(), piece.end(), m, persona)) return std::nullopt;
  return m[1].str();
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
  auto bytes = ReadFileTail(JoinPath(JoinPath(folder, "logs"), "connection_log.txt"), kLogTailBytes);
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
