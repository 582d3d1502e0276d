#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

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
