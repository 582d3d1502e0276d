#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <regex>

#include "base/fs.h"
#include "steam/steam.h"
#include "support/test_support.h"

namespace {
std::string Fixture(const std::string& name) { return ReadFileBytes(TestData("steam/" + name)); }
int64_t Stamp(const char* text) { return Probe::LocalStampToUnix(text).value(); }
}  // namespace

TEST(SteamLog, LastEventDecides) {
  const int64_t on = Stamp("2026-01-10 19:00:05");
  EXPECT_EQ(Probe::SteamIdFromLog(Fixture("connection_log_on.txt"), 0), "76561197960287930");
  EXPECT_EQ(Probe::SteamIdFromLog(Fixture("connection_log_on.txt"), on + 120), "76561197960287930");
  EXPECT_EQ(Probe::SteamIdFromLog(Fixture("connection_log_on.txt"), on + 121), std::nullopt);
  EXPECT_EQ(Probe::SteamIdFromLog(Fixture("connection_log_off.txt"), 0), std::nullopt);
  EXPECT_EQ(Probe::SteamIdFromLog(Fixture("connection_log_logging_off.txt"), 0), std::nullopt);
}

TEST(SteamLog, EdgeCases) {
  const int64_t late = Stamp("2026-06-01 00:00:00");
  struct Case {
    const char* name;
    std::string text;
    int64_t notBefore;
    std::optional<std::string> id;
  } cases[] = {
      {"account 0", "[2026-01-10 19:00:05] [Logged On,2,0] [U:1:0] [x]\n", 0, std::nullopt},
      {"largest account", "[2026-01-10 19:00:05] [Logged On,2,0] [U:1:4294967295] [x]\n", 0, "76561202255233023"},
      {"account above 32 bits", "[2026-01-10 19:00:05] [Logged On,2,0] [U:1:4294967296] [x]\n", 0, std::nullopt},
      {"month 13 skips the time test", "[2026-13-10 19:00:05] [Logged On,2,0] [U:1:22202] [x]\n", late,
       "76561197960287930"},
      {"valid old stamp fails the time test", "[2026-01-10 19:00:05] [Logged On,2,0] [U:1:22202] [x]\n", late,
       std::nullopt},
      {"stamp before 1970 fails the time test", "[1969-12-31 23:59:59] [Logged On,2,0] [U:1:22202] [x]\n", late,
       std::nullopt},
      {"stamp after 3000 passes the time test", "[3001-01-01 00:00:00] [Logged On,2,0] [U:1:22202] [x]\n", late,
       "76561197960287930"},
      {"only at line starts", "x[2026-01-10 19:00:05] [Logged On,2,0] [U:1:22202] [x]\n", 0, std::nullopt},
      {"log-off inside a line does not count",
       "[2026-01-10 19:00:05] [Logged On,2,0] [U:1:22202] [x]\n"
       "note [2026-01-10 19:10:00] [Logged Off,0,0] [U:1:22202] [x]\n",
       0, "76561197960287930"},
      {"last line without line end", "[2026-01-10 19:00:05] [Logged Off] [U:1:5]\n[2026-01-10 19:00:06] [Logged On] [U:1:7]",
       0, "76561197960265735"},
      {"case-sensitive event", "[2026-01-10 19:00:05] [logged on,2,0] [U:1:22202] [x]\n", 0, std::nullopt},
      {"no events", "[2026-01-10 19:00:05] [0,0] Connecting\n", 0, std::nullopt},
      {"empty", "", 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Probe::SteamIdFromLog(c.text, c.notBefore), c.id) << c.name;
}

TEST(SteamLog, ReadsOnlyTheLastQuarterMebibyte) {
  const std::string filler = "[2026-01-10 19:00:00] [0,0] RecvMsgClientHeartBeat() ......................... ok\r\n";
  std::string head = "[2026-01-10 18:00:00] [Logged On,2,0] [U:1:11111] [x]\r\n";
  std::string body;
  while (body.size() < 300 * 1024) body += filler;

  std::string dir = TempDir("steam-log-tail");
  CreateDirs(JoinPath(dir, "logs"));
  const std::string file = JoinPath(JoinPath(dir, "logs"), "connection_log.txt");

  // The relevant line near the end is found although the file is larger.
  WriteFileBytes(file, head + body + "[2026-01-10 19:00:05] [Logged On,2,0] [U:1:22202] [x]\r\n" + filler + filler);
  auto text = Probe::ReadConnectionLog(dir);
  ASSERT_TRUE(text);
  EXPECT_LE(text->size(), 262144u + 16);  // a few replacement characters at the cut at most
  EXPECT_EQ(Probe::SteamIdFromLog(*text, 0), "76561197960287930");

  // A sign-in only before the last 256 KiB is not seen.
  WriteFileBytes(file, head + body);
  EXPECT_EQ(Probe::SteamIdFromLog(Probe::ReadConnectionLog(dir).value(), 0), std::nullopt);

  EXPECT_EQ(Probe::ReadConnectionLog(JoinPath(dir, "missing")), std::nullopt);
}

TEST(SteamLog, InvalidUtf8BecomesReplacement) {
  std::string dir = TempDir("steam-log-utf8");
  CreateDirs(JoinPath(dir, "logs"));
  WriteFileBytes(JoinPath(JoinPath(dir, "logs"), "connection_log.txt"),
                 "\xD0\r\n[2026-01-10 19:00:05] [Logged On,2,0] [U:1:22202] [\xFF]\r\n");
  auto text = Probe::ReadConnectionLog(dir).value();
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBF\xBD");
  EXPECT_EQ(Probe::SteamIdFromLog(text, 0), "76561197960287930");
}

TEST(SteamLoginUsers, Choice) {
  struct Case {
    const char* file;
    int64_t notBefore;
    std::optional<std::string> id;
  } cases[] = {
      // Newest timestamp wins when no account is marked; other case of the names is fine.
      {"loginusers_two.vdf", 0, "76561197960287931"},
      {"loginusers_two.vdf", 1767226000 + 120, "76561197960287931"},
      {"loginusers_two.vdf", 1767226000 + 121, std::nullopt},
      // Equal timestamps keep the first account.
      {"loginusers_tie.vdf", 0, "76561197960287940"},
      // A marked account wins while it is recent enough, else the newest.
      {"loginusers_mostrecent.vdf", 0, "76561197960287951"},
      {"loginusers_mostrecent.vdf", 1767225000 + 120, "76561197960287951"},
      {"loginusers_mostrecent.vdf", 1767225000 + 121, "76561197960287950"},
      {"loginusers_mostrecent.vdf", 1767229000 + 121, std::nullopt},
      // A marked account without a timestamp is taken at once.
      {"loginusers_mostrecent_no_ts.vdf", 2000000000, "76561197960287961"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Probe::SteamIdFromLoginUsers(Fixture(c.file), c.notBefore), c.id) << c.file << " " << c.notBefore;
  EXPECT_EQ(Probe::SteamIdFromLoginUsers("", 0), std::nullopt);
  EXPECT_EQ(Probe::SteamIdFromLoginUsers("\"users\" { \"123\" { \"MostRecent\" \"1\" } }", 0), std::nullopt);
}

TEST(SteamLoginUsers, ReadsFromSteamFolder) {
  std::string dir = TempDir("steam-loginusers");
  EXPECT_EQ(Probe::ReadLoginUsers(dir), std::nullopt);
  CreateDirs(JoinPath(dir, "config"));
  WriteFileBytes(JoinPath(JoinPath(dir, "config"), "loginusers.vdf"), "\xEF\xBB\xBF" + Fixture("loginusers_tie.vdf"));
  EXPECT_EQ(Probe::SteamIdFromLoginUsers(Probe::ReadLoginUsers(dir).value(), 0), "76561197960287940");
}

TEST(SteamPersona, NameOfAnAccount) {
  const std::string text = Fixture("loginusers_two.vdf");
  EXPECT_EQ(Probe::PersonaNameIn(text, "76561197960287930"), "Альфа");
  EXPECT_EQ(Probe::PersonaNameIn(text, "76561197960287931"), "");
  // The name is looked up only inside the account's own block.
  EXPECT_EQ(Probe::PersonaNameIn(text, "76561197960287932"), std::nullopt);
  EXPECT_EQ(Probe::PersonaNameIn(text, "76561197960287999"), std::nullopt);
  EXPECT_EQ(Probe::PersonaNameIn("\"7656\" { \"PersonaName\" \"open", "7656"), std::nullopt);
  EXPECT_EQ(Probe::PersonaNameIn("\"7656\" { \"PersonaName\"  \"end\"", "7656"), "end");
}

TEST(SteamHelpers, SteamIds) {
  EXPECT_EQ(Probe::SteamId64(0), "76561197960265728");
  EXPECT_EQ(Probe::SteamId64(4294967295u), "76561202255233023");
}

TEST(SteamHelpers, LocalStamps) {
  EXPECT_EQ(Stamp("2026-01-10 19:00:05") - Stamp("2026-01-10 19:00:00"), 5);
  EXPECT_EQ(Stamp("2024-03-01 00:00:00") - Stamp("2024-02-29 00:00:00"), 86400);
  for (const char* bad : {"2026-02-29 00:00:00", "2026-13-01 00:00:00", "2026-00-01 00:00:00", "2026-04-31 00:00:00",
                          "2026-01-01 24:00:00", "2026-01-01 00:60:00", "2026-01-01 00:00:60", "2026-1-01 00:00:00",
                          "2026-01-01T00:00:00", "0000-01-01 00:00:00"})
    EXPECT_EQ(Probe::LocalStampToUnix(bad), std::nullopt) << bad;
#ifndef _WIN32
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(Stamp("2026-01-01 00:00:00"), 1767225600);
  setenv("TZ", "MSK-3", 1);
  tzset();
  EXPECT_EQ(Stamp("2026-01-01 03:00:00"), 1767225600);
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
#endif
}

namespace {
// The patterns as regular expressions, to check the hand-written matchers on
// short texts (a backtracking engine is fine there).
std::optional<std::string> LogByRegex(const std::string& text) {
  static const std::regex event(
      R"(\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\] \[(Logged On|Logged Off|Logging Off)[^\]]*\] \[U:1:(\d+)\])");
  std::smatch m, last;
  bool found = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    if (std::regex_search(text.cbegin() + pos, text.cend(), m, event, std::regex_constants::match_continuous)) {
      last = m;
      found = true;
      next = static_cast<size_t>(m[0].second - text.cbegin());
    }
    size_t newline = text.find('\n', next);
    if (newline == std::string::npos) break;
    pos = newline + 1;
  }
  if (!found || last[2].str() != "Logged On") return std::nullopt;
  const std::string digits = last[3].str();
  if (digits.size() > 10 || std::stoull(digits) == 0 || std::stoull(digits) > 4294967295ull) return std::nullopt;
  return Probe::SteamId64(static_cast<uint32_t>(std::stoull(digits)));
}

std::optional<std::string> LoginUsersByRegex(const std::string& text) {
  static const std::regex account(R"re("(7656\d{13})"\s*\{([^}]*)\})re");
  static const std::regex timestamp(R"re("timestamp"\s+"(\d+)")re", std::regex::icase);
  static const std::regex mostRecent(R"re("MostRecent"\s+"1")re", std::regex::icase);
  int64_t best = -1;
  std::optional<std::string> candidate;
  for (std::sregex_iterator it(text.begin(), text.end(), account), end; it != end; ++it) {
    const std::string block = (*it)[2].str();
    int64_t ts = 0;
    std::smatch t;
    if (std::regex_search(block, t, timestamp) && t[1].length() < 19) ts = std::stoll(t[1].str());
    if (std::regex_search(block, mostRecent)) return (*it)[1].str();
    if (ts > best) {
      best = ts;
      candidate = (*it)[1].str();
    }
  }
  return candidate;
}

std::optional<std::string> PersonaByRegex(const std::string& text) {
  static const std::regex persona(R"re("PersonaName"\s+"([^"]*)")re");
  std::smatch m;
  if (!std::regex_search(text, m, persona)) return std::nullopt;
  return m[1].str();
}

// Random texts in the shape of the files: each part is mostly its first
// alternative and sometimes another, so matches and near misses both occur.
using Parts = std::vector<std::vector<std::string>>;
std::string RandomText(std::mt19937& rng, const Parts& parts, int repeat) {
  std::string text;
  for (int r = 0; r < repeat; ++r)
    for (const auto& alternatives : parts) text += alternatives[rng() % 3 ? 0 : rng() % alternatives.size()];
  return text;
}
}  // namespace

TEST(SteamMatchers, AgreeWithThePatterns) {
  std::mt19937 rng(7);
  const Parts logLine = {{"[", "x[", ""},
                         {"2026-01-10 19:00:05", "2026-1-10 19:00:05", "2026-13-10 19:00:05"},
                         {"] [", "]["},
                         {"Logged On", "Logged Off", "Logging Off", "logged on", "Logged"},
                         {",2,0", "", "\n", "]x", " [x"},
                         {"] [U:1:", "] [U:1", "] [U:2:"},
                         {"22202", "0", "4294967295", "4294967296", ""},
                         {"]", "", "]\n"},
                         {" [x]\n", "\r\n", "\n", ""}};
  const Parts account = {{"\"", ""},
                         {"76561197960287931", "76561197960287932", "7656119796028793", "765611979602879311"},
                         {"\"", ""},
                         {" ", "\n\t", ""},
                         {"{", "x{"},
                         {"\"timestamp\" \"1767226000\"", "\"TimeStamp\"\t\"1767225000\"", "\"timestamp\" \"12a\"",
                          "\"timestamp\"\"5\"", ""},
                         {" ", "\n"},
                         {"\"x\" \"y\"", "\"MostRecent\" \"1\"", "\"mostrecent\"\n\"1\"", "\"MostRecent\" \"10\"",
                          "\"MostRecent\"\"1\""},
                         {"}", "", "}}"},
                         {"\n", "\"users\"\n"}};
  const Parts persona = {{"\"7656\" {"},
                         {"\"x\" \"y\"", ""},
                         {" ", ""},
                         {"\"PersonaName\"", "\"personaname\"", "\"PersonaName"},
                         {" ", "\n\t", ""},
                         {"\"Альфа\"", "\"\"", "\"open", "x"},
                         {"}", " \"PersonaName\" \"b\"}"}};
  int logs = 0, users = 0, names = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string log = RandomText(rng, logLine, 1 + static_cast<int>(rng() % 4));
    const auto id = Probe::SteamIdFromLog(log, 0);
    ASSERT_EQ(id, LogByRegex(log)) << log;
    logs += id.has_value();
    const std::string list = RandomText(rng, account, 1 + static_cast<int>(rng() % 4));
    const auto chosen = Probe::SteamIdFromLoginUsers(list, 0);
    ASSERT_EQ(chosen, LoginUsersByRegex(list)) << list;
    users += chosen.has_value();
    const std::string block = RandomText(rng, persona, 1);
    const auto name = Probe::PersonaNameIn(block, "7656");
    ASSERT_EQ(name, PersonaByRegex(block.substr(0, block.find('}')))) << block;
    names += name.has_value();
  }
  // Both outcomes occur often enough to matter.
  EXPECT_GT(logs, 2000);
  EXPECT_GT(users, 2000);
  EXPECT_GT(names, 2000);
}

TEST(SteamMatchers, LongRunsInDamagedFiles) {
  // Megabytes without the character that ends a run: read through, no answer.
  const std::string run(4 << 20, 'x');
  EXPECT_EQ(Probe::SteamIdFromLog("[2026-01-10 19:00:05] [Logged On" + run, 0), std::nullopt);
  EXPECT_EQ(Probe::SteamIdFromLog("[2026-01-10 19:00:05] [Logged On" + run + "] [U:1:22202]", 0), "76561197960287930");
  EXPECT_EQ(Probe::SteamIdFromLoginUsers("\"76561197960287930\" {" + run, 0), std::nullopt);
  EXPECT_EQ(Probe::SteamIdFromLoginUsers("\"76561197960287930\" {" + run + "\"MostRecent\" \"1\"}", 0),
            "76561197960287930");
  EXPECT_EQ(Probe::PersonaNameIn("\"7656\" { \"PersonaName\" \"" + run, "7656"), std::nullopt);
  EXPECT_EQ(Probe::PersonaNameIn("\"7656\" { \"PersonaName\" \"" + run + "\"", "7656"), run);

  // Many lines that each start an event and never close it stay linear.
  std::string lines;
  while (lines.size() < 256 * 1024) lines += "[2026-01-10 19:00:05] [Logged On,2,0 " + std::string(40, 'x') + "\n";
  EXPECT_EQ(Probe::SteamIdFromLog(lines, 0), std::nullopt);
}
