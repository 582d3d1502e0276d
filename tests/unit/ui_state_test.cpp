/*
 * Checks how the state record for the page is built, cached and written as JSON. A build combines
 * the window state held by Ui::State() with the answers of the installed source functions, which
 * here read the fixture's members, so a test changes a member and builds again. Window state,
 * sources and clock are shared by the whole process, so the fixture sets them before each test and
 * resets them after it. Time stands still unless a test advances it, which lets limits be tested
 * to the millisecond.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/clock.h"
#include "base/fs.h"
#include "support/test_support.h"
#include "ui/state.h"
#include "wire/json.h"

namespace {

class UiStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::SetFake(1'000'000);
    Ui::State().Set({});
    Install();
  }
  // The sources hold this fixture's address, so they must be dropped before it is destroyed.
  void TearDown() override {
    Ui::State().Set({});
    Ui::UseStateSources({});
    Clock::UseReal();
  }

  // Sources that read this fixture's members at each build.
  void Install() {
    Ui::StateSources s;
    // A build asks for the id once, so this counter tells how often a record was really built.
    s.steamId = [this] { ++builds; return steamId; };
    // One id alone has a name, so a test can switch to an account whose name is unknown.
    s.personaName = [this](const std::string& id) { return id == "76561198000000001" ? persona : std::nullopt; };
    s.steamPath = [this] { return steamPath; };
    s.gameRunning = [this] { return game; };
    s.features = [] {
      return std::vector<Probe::Feature>{{"sb", "Secure Boot", true, false}, {"tpm", "TPM 2.0", false, true}};
    };
    s.account = [this] { return account; };
    s.waitingLogin = [this] { return waiting; };
    s.version = "1.3.9.0";
    s.usage = [this] { return usage; };
    Ui::UseStateSources(std::move(s));
  }

  int builds = 0;
  std::optional<std::string> steamId, persona, steamPath;
  bool game = false, waiting = false;
  std::optional<Account> account;
  // 1000 ms of processor time, 3.5 MiB of memory (reported as "mem":3.5) and eight processors.
  Ui::ProcessUsage usage{1000, 3 * 1048576 + 524288, 8};
};

TEST_F(UiStateTest, BeforeTheFirstBeat) {
  // Missing values are written as null, not left out. The text is compared as a whole, so the
  // order of the fields counts too.
  EXPECT_EQ(Ui::StateJson(),
            R"({"status":"connecting","ban":null,"steam":null,"cs2":false,"online":false,"lastBeat":null,)"
            R"("beats":0,"registered":false,"cpu":null,"mem":3.5,"version":"1.3.9.0","account":null,)"
            R"("waitingLogin":false,"security":[{"key":"sb","name":"Secure Boot","ok":true,"required":false},)"
            R"({"key":"tpm","name":"TPM 2.0","ok":false,"required":true}]})");
}

TEST_F(UiStateTest, CopiesTheWindowStateAndTheSources) {
  // The window state holds the time of the last beat and the record holds its age: 1800 * 1000 ms
  // ago becomes 1800.
  Ui::State().Set({"banned", "читы", true, true, Clock::UtcMs() - 1800 * 1000, 12});
  game = true;
  waiting = true;
  account = Account{"Игрок", "https://a/1.png", "2024-03-05T10:00:00Z", "76561198000000001"};
  UiState s = Ui::BuildState();
  EXPECT_EQ(s.status, "banned");
  EXPECT_EQ(s.ban, "читы");
  EXPECT_TRUE(s.online);
  EXPECT_TRUE(s.registered);
  EXPECT_EQ(s.lastBeat, 1800);
  EXPECT_EQ(s.beats, 12);
  EXPECT_TRUE(s.cs2);
  EXPECT_TRUE(s.waitingLogin);
  ASSERT_TRUE(s.account);
  EXPECT_EQ(s.account->nickname, "Игрок");
}

// Part seconds are cut towards zero, so 1999 ms gives 1 and -1500 ms gives -1. An age of 2^31
// seconds is one more than the result can hold and stops at 2147483647.
TEST_F(UiStateTest, LastBeatInWholeSeconds) {
  const std::pair<int64_t, int32_t> cases[] = {
      {0, 0},        {999, 0},         {1999, 1},    {1800 * 1000, 1800},
      {-1500, -1},   {(int64_t{1} << 31) * 1000, 2147483647}, {(int64_t{1} << 40) * 1000, 2147483647},
  };
  for (auto [ago, seconds] : cases) EXPECT_EQ(Ui::SecondsSince(Clock::UtcMs() - ago, Clock::UtcMs()), seconds) << ago;
  Ui::WindowState w;
  w.LastBeat = Clock::UtcMs() - 61500;
  Ui::State().Set(w);
  EXPECT_EQ(Ui::BuildState().lastBeat, 61);
}

// The first build only stores a baseline, here 1000 ms of processor time.
TEST_F(UiStateTest, CpuIsNoneUntilFourSecondsAfterTheBaseline) {
  // One busy thread on eight processors: 12.5 %.
  EXPECT_EQ(Ui::BuildState().cpu, std::nullopt);
  Clock::Advance(3999);
  usage.cpuMs += 3999;
  EXPECT_EQ(Ui::BuildState().cpu, std::nullopt);
  Clock::Advance(1);
  usage.cpuMs += 1;
  // 4000 ms of work in 4000 ms on eight processors is 4000 / 32000.
  EXPECT_EQ(Ui::BuildState().cpu, 12.5);
  // Between measurements the last one is reported again.
  Clock::Advance(2000);
  usage.cpuMs += 2000 * 8;
  EXPECT_EQ(Ui::BuildState().cpu, 12.5);
  Clock::Advance(2000);
  // Four seconds after the last measurement, the 16000 ms used since then count: 16000 / 32000 is
  // 50 %.
  EXPECT_EQ(Ui::BuildState().cpu, 16000.0 / (8 * 4000) * 100);
  EXPECT_NE(Ui::StateJson().find(R"("cpu":50,)"), std::string::npos) << Ui::StateJson();
}

TEST_F(UiStateTest, CpuSampleArithmetic) {
  Ui::CpuSample s;
  // The arguments are the sample, processor time, tick and processor count. The first call has
  // nothing to compare with and only fills the sample.
  EXPECT_EQ(Ui::UpdateCpu(s, 100, 5000, 4), std::nullopt);
  EXPECT_EQ(s.tick, 5000);
  EXPECT_EQ(Ui::UpdateCpu(s, 100, 9000, 4), 0.0);
  EXPECT_EQ(Ui::UpdateCpu(s, 400, 11000, 4), 0.0);  // too soon: the baseline stays
  EXPECT_EQ(s.tick, 9000);
  // The skipped call left its 400 behind unused, so the difference runs from 100 to 1300 and from
  // tick 9000 to 15000.
  EXPECT_EQ(Ui::UpdateCpu(s, 1300, 15000, 3), 1200.0 / (3 * 6000) * 100);
  EXPECT_EQ(Ui::UpdateCpu(s, 1300, 19000, 0), 0.0);  // an unknown count reads as one
}

TEST_F(UiStateTest, CacheKeepsARecordFor900Ms) {
  UiState first = Ui::CachedState();
  EXPECT_EQ(builds, 1);
  Ui::WindowState w;
  w.Beats = 5;
  Ui::State().Set(w);
  Clock::Advance(500);
  EXPECT_EQ(Ui::CachedState().beats, 0);
  // At an age of 899 ms the old record still stands; one more millisecond makes the next call
  // build again.
  Clock::Advance(399);
  EXPECT_EQ(Ui::CachedState().beats, 0);
  EXPECT_EQ(builds, 1);
  Clock::Advance(1);
  EXPECT_EQ(Ui::CachedState().beats, 5);
  EXPECT_EQ(builds, 2);
  // The age now counts from the second build, not from the first.
  Clock::Advance(899);
  Ui::CachedState();
  EXPECT_EQ(builds, 2);
}

// A source's exception passes through StateJson to its caller instead of turning into a partial
// record.
TEST_F(UiStateTest, AFailedBuildReachesTheRequest) {
  Ui::StateSources broken;
  broken.steamId = []() -> std::optional<std::string> { throw std::runtime_error("registry"); };
  Ui::UseStateSources(std::move(broken));
  EXPECT_THROW(Ui::StateJson(), std::runtime_error);
}

TEST_F(UiStateTest, SteamAccountAndItsAvatarFile) {
  EXPECT_EQ(Ui::BuildState().steam.has_value(), false);
  EXPECT_EQ(Ui::AvatarFile(), std::nullopt);

  steamId = "76561198000000001";
  persona = "Ник";
  EXPECT_EQ(UiJson::Write(Ui::BuildState().steam), R"({"id":"76561198000000001","name":"\u041D\u0438\u043A","avatar":false})");

  std::string steam = TempDir("ui-state-steam");
  steamPath = steam;
  // A known folder is not enough: the picture named after the id must exist in config/avatarcache.
  EXPECT_EQ(Ui::AvatarFile(), std::nullopt);
  std::string folder = JoinPath(JoinPath(steam, "config"), "avatarcache");
  CreateDirs(folder);
  WriteFileBytes(JoinPath(folder, "76561198000000001.png"), "png");
  EXPECT_EQ(Ui::AvatarFile(), JoinPath(folder, "76561198000000001.png"));
  EXPECT_TRUE(Ui::BuildState().steam->avatar);

  // The name and the picture belong to the first id, so neither may show up for this one, though
  // the account itself is still reported.
  steamId = "76561198000000002";
  EXPECT_EQ(Ui::AvatarFile(), std::nullopt);
  UiState other = Ui::BuildState();
  EXPECT_EQ(other.steam->name, std::nullopt);
  EXPECT_FALSE(other.steam->avatar);
}

}  // namespace
