// The report of a beat, built from injected sources: each source lands in
// its own member, and the rules that combine sources hold.
#include <gtest/gtest.h>

#include "app/program.h"
#include "base/text.h"
#include "support/fake_site.h"
#include "support/test_support.h"
#include "wire/json.h"

namespace {

class ReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Program::UseDir(TempDir("report-program")); }
  void SetUp() override { fake.tpm.works = false; }

  // The payload of the second beat (the first one only fetches a nonce).
  Payload Report() {
    SiteOptions o;
    o.sources = sources;
    auto site = fake.Make(TempDir("report"), o);
    fake.api->Push(200, R"({"deviceId":"d1"})");
    fake.api->Push(200, R"({"nonce":"n1"})");
    fake.api->Push(200, R"({"nonce":"n2"})");
    EXPECT_TRUE(site->Beat());
    EXPECT_TRUE(site->Beat());
    BeatIn sent = Json::Read<BeatIn>(fake.api->Requests().back().body);
    EXPECT_TRUE(sent.payload);
    return Json::Read<Payload>(sent.payload.value_or("{}"));
  }

  FakeSite fake;
  ReportSources sources;
};

TEST_F(ReportTest, NeutralSourcesGiveTheNeutralReport) {
  Payload p = Report();
  EXPECT_FALSE(p.steam);
  EXPECT_FALSE(p.cs2);
  EXPECT_EQ(p.lan, TextList{});
  EXPECT_EQ(p.flags, TextList{});
  EXPECT_FALSE(p.rv || p.mc || p.mi || p.pr || p.gf || p.bl || p.sh || p.art || p.cp);
  ASSERT_TRUE(p.sec);
  EXPECT_FALSE(p.sec->sb || p.sec->tpm || p.sec->hvci || p.sec->ts || p.sec->dbg || p.sec->dma);
  EXPECT_EQ(p.kt, "soft");
}

TEST_F(ReportTest, EachSourceReachesItsMember) {
  sources.steamId = [] { return std::optional<std::string>("76561198000000001"); };
  sources.findGame = [] { return std::optional<uint32_t>(4242); };
  sources.lanAddresses = [] { return TextList{"192.168.1.5", "10.0.0.2"}; };
  sources.rulesVersion = [] { return Text("r-17"); };
  sources.takeGameReport = [] { return std::optional<GameReport>(GameReport{"build-9"}); };
  sources.artifacts = [] { return std::optional<std::vector<Artifact>>({Artifact{"ab12", "dll"}}); };
  sources.gameUdpPorts = [] { return std::optional<std::vector<int32_t>>({27005, 27015}); };
  Payload p = Report();
  EXPECT_EQ(p.steam, "76561198000000001");
  EXPECT_TRUE(p.cs2);
  EXPECT_EQ(p.lan, (TextList{"192.168.1.5", "10.0.0.2"}));
  EXPECT_EQ(p.rv, "r-17");
  ASSERT_TRUE(p.gf);
  EXPECT_EQ(p.gf->b, "build-9");
  ASSERT_TRUE(p.art && p.art->size() == 1);
  EXPECT_EQ((*p.art)[0].sha, "ab12");
  EXPECT_EQ(p.cp, (std::vector<int32_t>{27005, 27015}));
}

TEST_F(ReportTest, ProtectionsAndCodeIntegrityBitsMapToTheirOwnMembers) {
  // One source true at a time: exactly its member is true.
  struct Case {
    const char* feature;         // the one protection that is ok, or null
    Probe::CodeIntegrity ci;     // the code-integrity options
    bool SecState::*member;      // the member that must be true, or null
  } cases[] = {
      {"sb", {}, &SecState::sb},
      {"tpm", {}, &SecState::tpm},
      {"hvci", {}, &SecState::hvci},
      {"dma", {}, &SecState::dma},
      {nullptr, {false, true, false}, &SecState::ts},
      {nullptr, {false, false, true}, &SecState::dbg},
      {nullptr, {true, false, false}, nullptr},  // "enabled" is not reported
  };
  bool SecState::*all[] = {&SecState::sb, &SecState::tpm, &SecState::hvci,
                           &SecState::ts, &SecState::dbg, &SecState::dma};
  for (const Case& c : cases) {
    std::string key = c.feature ? c.feature : "";
    sources.features = [key] {
      std::vector<Probe::Feature> list;
      for (const char* k : {"sb", "tpm", "hvci", "dma"}) list.push_back({k, k, key == k, false});
      return list;
    };
    sources.codeIntegrity = [ci = c.ci] { return ci; };
    Payload p = Report();
    ASSERT_TRUE(p.sec);
    for (bool SecState::*m : all) EXPECT_EQ((*p.sec).*m, m == c.member) << key << " " << c.ci.testSigning;
  }
}

TEST_F(ReportTest, InputCountsOnlyWhileWatchingAndTheGameIsNotFlagged) {
  struct Case {
    bool watching;
    bool game;        // a game process runs
    bool suspicious;  // the checks flag it
    bool counts;      // mc and mi are sent
    bool bl;
  } cases[] = {
      {false, false, false, false, false}, {true, false, false, true, false}, {true, true, false, true, false},
      {true, true, true, false, true},     {false, true, true, false, true},
  };
  for (const Case& c : cases) {
    sources.input = [&] { return InputMonitor::Counts{c.watching, 3, 5}; };
    sources.findGame = [&] { return c.game ? std::optional<uint32_t>(77) : std::nullopt; };
    uint32_t asked = 0;
    sources.gameSuspicious = [&](uint32_t pid) {
      asked = pid;
      return c.suspicious;
    };
    Payload p = Report();
    SCOPED_TRACE(std::to_string(c.watching) + std::to_string(c.game) + std::to_string(c.suspicious));
    EXPECT_EQ(p.mc, c.counts ? std::optional<int64_t>(3) : std::nullopt);  // devices
    EXPECT_EQ(p.mi, c.counts ? std::optional<int64_t>(5) : std::nullopt);  // programs
    EXPECT_EQ(p.bl, c.bl ? std::optional<bool>(true) : std::nullopt);
    EXPECT_EQ(asked, c.game ? 77u : 0u);  // the game's own process is tested
  }
}

TEST_F(ReportTest, FindingsOfChecksThenSweepWithoutRepeatsAtMostTwenty) {
  std::vector<std::string> checks, sweep;
  for (int i = 0; i < 12; ++i) checks.push_back("c" + std::to_string(i % 8));  // c0..c7, then c0..c3 again
  for (int i = 0; i < 20; ++i) sweep.push_back(i % 2 ? "s" + std::to_string(i) : "c" + std::to_string(i));
  sources.checkFindings = [&] { return checks; };
  sources.sweepFindings = [&] { return sweep; };
  TextList expected;
  for (int i = 0; i < 8; ++i) expected.push_back("c" + std::to_string(i));
  // The sweep's: c0 s1 c2 s3 ... ; c0..c7 are repeats.
  for (int i = 0; expected.size() < 20; ++i)
    if (i % 2 || i >= 8) expected.push_back((i % 2 ? "s" : "c") + std::to_string(i));
  Payload p = Report();
  EXPECT_EQ(p.flags, expected);

  checks = {"a", "a", "b"};
  sweep = {"b", "c"};
  EXPECT_EQ(Report().flags, (TextList{"a", "b", "c"}));
}

TEST_F(ReportTest, SteamReasonCutAtTwoHundredUnitsKeepingPairsWhole) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // one code point, two UTF-16 units
  struct Case {
    std::string reason;
    Text sent;
  } cases[] = {
      {"", std::nullopt},
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), std::string(200, 'a')},
      {std::string(199, 'a') + emoji, std::string(199, 'a')},
      {std::string(198, 'a') + emoji + "b", std::string(198, 'a') + emoji},
  };
  for (const Case& c : cases) {
    sources.steamReason = [&] { return c.reason; };
    Payload p = Report();
    EXPECT_EQ(p.sh, c.sent) << c.reason.size();
    if (p.sh) EXPECT_LE(Utf16Length(*p.sh), 200u);
  }
  // Cyrillic letters are one unit each but two bytes: the cut counts units.
  std::string cyr;
  for (int i = 0; i < 210; ++i) cyr += "ж";
  sources.steamReason = [&] { return cyr; };
  EXPECT_EQ(Utf16Length(*Report().sh), 200u);
}

}  // namespace
