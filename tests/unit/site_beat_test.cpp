#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/program.h"
#include "app/sources.h"
#include "base/fs.h"
#include "base/text.h"
#include "site/crypto.h"
#include "steam/features.h"
#include "steam/steam.h"
#include "support/fake_site.h"
#include "support/test_support.h"
#include "wire/json.h"

#ifdef _WIN32
#include "base/win32.h"
#else
#include <pthread.h>
#endif

namespace {

std::string ThisThreadName() {
#ifdef _WIN32
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  auto get = Win32::Bind<GetDescription>(L"kernel32.dll", "GetThreadDescription");
  PWSTR name = nullptr;
  if (!get || FAILED(get(GetCurrentThread(), &name))) return "";
  std::string text = Narrow(name);
  LocalFree(name);
  return text;
#else
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
#endif
}

class BeatTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Program::UseDir(TempDir("beat-program")); }
  void SetUp() override {
    fake.tpm.works = false;
    dir = TempDir(std::string("beat-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    options.sources = Program::ProductSources();
    // The PC's own addresses differ between hosts; the network facts have tests of their own.
    options.sources.lanAddresses = [] { return TextList{}; };
    site = fake.Make(dir, options);
    Probe::SetRequiredKeys({});
    auto no = [] { return false; };
    Probe::UseFeatureProbes(Probe::FeatureProbes{no, no, no, no});
  }
  void TearDown() override { Probe::UseFeatureProbes(std::nullopt); }

  // Registers as "d1" and takes the first nonce "n1".
  void Start() {
    fake.api->Push(200, R"({"deviceId":"d1"})");
    fake.api->Push(200, R"({"nonce":"n1","status":"ok"})");
    ASSERT_TRUE(site->Beat());
  }
  // One beat answered with `answer`, returning what it sent.
  BeatIn BeatWith(const std::string& answer, int status = 200) {
    fake.api->Push(status, answer);
    bool ok = site->Beat();
    (void)ok;
    return LastBeat();
  }
  BeatIn LastBeat() { return Json::Read<BeatIn>(fake.api->Requests().back().body); }

  FakeSite fake;
  SiteOptions options;
  std::string dir;
  std::unique_ptr<Site> site;
};

TEST_F(BeatTest, NonceChainAndSignedReport) {
  Start();
  auto reqs = fake.api->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].url, "/api/zintor/register");
  EXPECT_EQ(reqs[1].url, "/api/zintor/beat");
  EXPECT_EQ(reqs[1].method, "POST");
  EXPECT_EQ(reqs[1].contentType, "application/json; charset=utf-8");
  EXPECT_EQ(reqs[1].body, R"({"deviceId":"d1"})");  // no nonce yet: the id alone

  BeatIn in = BeatWith(R"({"nonce":"n2"})");
  ASSERT_EQ(in.nonce, "n1");
  ASSERT_TRUE(in.payload && in.sig);
  std::string reason = Probe::SteamReason();
  std::string expected = R"({"cs2":false,"v":")" + Site::Version() +
                         R"(","lan":[],"flags":[],"sec":{"sb":false,"tpm":false,"hvci":false,"ts":false,"dbg":false,"dma":false},)" +
                         (reason.empty() ? "" : "\"sh\":" + Json::Write(Text(reason)) + ",") + R"("kt":"soft"})";
  EXPECT_EQ(*in.payload, expected);
  EXPECT_EQ(Crypto::Base64Decode(*in.sig).size(), 64u);
  EXPECT_TRUE(site->Key.Get()->Verify("n1." + *in.payload, Crypto::Base64Decode(*in.sig)));

  // An answer without a nonce makes the next beat report-less again.
  BeatWith("{}");
  EXPECT_EQ(LastBeat().nonce, "n2");
  BeatIn bare = BeatWith(R"({"nonce":"n3"})");
  EXPECT_EQ(fake.api->Requests().back().body, R"({"deviceId":"d1"})");
  (void)bare;
}

TEST_F(BeatTest, IntervalStatusBanAndUpdate) {
  Start();
  struct Case {
    const char* answer;
    int interval;
  } cases[] = {{R"({"nonce":"x","every":2})", 10},  {R"({"nonce":"x","every":3})", 3},
               {R"({"nonce":"x","every":120})", 3}, {R"({"nonce":"x","every":119})", 119},
               {R"({"nonce":"x","every":-5})", 119}};
  for (const auto& c : cases) {
    BeatWith(c.answer);
    EXPECT_EQ(site->BeatInterval, c.interval) << c.answer;
  }
  BeatWith(R"({"nonce":"x","status":"banned","ban":"читы","update":{"version":"1.4.0"}})");
  EXPECT_EQ(site->Status.Get(), "banned");
  EXPECT_EQ(site->Ban.Get(), "читы");
  EXPECT_EQ(site->UpdateOffer.Get()->version, "1.4.0");
  BeatWith(R"({"nonce":"x"})");  // no status: the old one stays; ban and offer clear
  EXPECT_EQ(site->Status.Get(), "banned");
  EXPECT_FALSE(site->Ban.Get());
  EXPECT_FALSE(site->UpdateOffer.Get());
}

TEST_F(BeatTest, UnknownDeviceRegistersAgain) {
  Start();
  // "device" with 200 and a 404 with a JSON body both forget the device.
  for (auto [status, body] : {std::pair{200, R"({"error":"device"})"}, std::pair{404, "{}"}}) {
    fake.api->Push(status, body);
    fake.api->Push(200, R"({"deviceId":"d2"})");
    EXPECT_TRUE(site->Beat()) << body;
    EXPECT_EQ(site->DeviceId.Get(), "d2");
    EXPECT_FALSE(site->Nonce.Get());
    EXPECT_EQ(fake.api->Requests().back().url, "/api/zintor/register");
    fake.api->Push(200, R"({"nonce":"n1"})");
    site->Beat();
  }
  // "Device" is just another error: applied, no registration.
  fake.api->Push(200, R"({"nonce":"n5","error":"Device"})");
  EXPECT_TRUE(site->Beat());
  EXPECT_EQ(site->DeviceId.Get(), "d2");
  EXPECT_EQ(site->Nonce.Get(), "n5");

  // A 404 with an HTML body fails the beat and keeps the device.
  fake.api->Push(404, "<html>not found</html>", "text/html");
  EXPECT_THROW(site->Beat(), Error);
  EXPECT_EQ(site->DeviceId.Get(), "d2");
  EXPECT_EQ(site->Nonce.Get(), "n5");
  // The literal null gives false and keeps the nonce.
  fake.api->Push(200, "null");
  EXPECT_FALSE(site->Beat());
  EXPECT_EQ(site->Nonce.Get(), "n5");
}

TEST_F(BeatTest, AccountFollowsAnswersWithStatus) {
  Start();
  BeatWith(R"({"nonce":"x","status":"ok","account":{"nickname":"Ника","steam":"7656"}})");
  ASSERT_TRUE(site->Account.Get());
  EXPECT_EQ(site->Account.Get()->nickname, "Ника");
  BeatWith(R"({"nonce":"x","account":{"nickname":"Другой"}})");  // no status: ignored
  EXPECT_EQ(site->Account.Get()->nickname, "Ника");
  BeatWith(R"({"nonce":"x","status":"logged_out"})");  // status without account: signed out
  EXPECT_FALSE(site->Account.Get());
  // An answer to a report-less beat sets neither account nor login code.
  BeatWith("{}");
  BeatWith(R"({"status":"ok","account":{"nickname":"Ника"},"login":"c1"})");
  EXPECT_FALSE(site->Account.Get());
  EXPECT_FALSE(site->LoginCode.Get());
}

TEST_F(BeatTest, LogoutClearsOnlyAfterAnErrorFreeAnswer) {
  Start();
  BeatWith(R"({"nonce":"x","status":"ok","account":{"nickname":"Ника"}})");
  site->PendingAction.Set("logout");
  BeatIn sent = BeatWith(R"({"nonce":"x","error":"busy"})");
  EXPECT_NE(sent.payload->find(R"("act":"logout")"), std::string::npos);
  EXPECT_TRUE(site->Account.Get());
  EXPECT_EQ(site->PendingAction.Get(), "logout");

  // The player asks to sign in while the logout beat is under way.
  fake.api->SetHandler([&](const HttpRequest&) {
    site->PendingAction.Set("login");
    return HttpResponse{200, "application/json", R"({"nonce":"y"})"};
  });
  EXPECT_TRUE(site->Beat());
  EXPECT_FALSE(site->Account.Get());
  EXPECT_EQ(site->PendingAction.Get(), "login");
  fake.api->SetHandler(nullptr);
  BeatIn next = BeatWith(R"({"nonce":"z","login":"code-1"})");
  EXPECT_NE(next.payload->find(R"("act":"login")"), std::string::npos);
  EXPECT_FALSE(site->PendingAction.Get());
  EXPECT_EQ(site->LoginCode.Get(), "code-1");
}

TEST_F(BeatTest, ALoginClickedWhileTheLogoutIsTakenIsNeverLost) {
  Start();
  for (int i = 0; i < 300; ++i) {
    site->PendingAction.Set("logout");
    std::atomic<bool> answered{false};
    std::thread player([&] {
      while (!answered) std::this_thread::yield();
      site->PendingAction.Set("login");  // races with the answer's clear
    });
    fake.api->SetHandler([&](const HttpRequest&) {
      answered = true;
      return HttpResponse{200, "application/json", R"({"nonce":"x"})"};
    });
    site->Beat();
    player.join();
    ASSERT_EQ(site->PendingAction.Get(), "login") << i;
  }
  fake.api->SetHandler(nullptr);
}

TEST_F(BeatTest, SelfCheckAnswerUntilAnErrorFreeAnswerTakesIt) {
  Start();
  // This client's self-check gives no answer: a request leaves nothing to send.
  BeatWith(R"({"nonce":"x","probe":{"o":1,"l":2,"s":"a"}})");
  EXPECT_FALSE(site->ProbeAnswer.Get());
  EXPECT_EQ(BeatWith(R"({"nonce":"x"})").payload->find("\"pr\":"), std::string::npos);
  site->ProbeAnswer.Set("answer");
  BeatIn a = BeatWith(R"({"nonce":"x","error":"later"})");
  EXPECT_NE(a.payload->find("\"pr\":"), std::string::npos);
  EXPECT_TRUE(site->ProbeAnswer.Get());  // kept after an error answer
  BeatIn b = BeatWith(R"({"nonce":"x"})");
  EXPECT_NE(b.payload->find("\"pr\":"), std::string::npos);
  EXPECT_FALSE(site->ProbeAnswer.Get());
}

TEST_F(BeatTest, RequiredKeysOnlyFromErrorFreeAnswers) {
  Start();
  BeatWith(R"({"nonce":"x","req":["tpm",null,"dma"]})");
  EXPECT_EQ(Probe::RequiredKeys(), (std::vector<std::string>{"tpm", "dma"}));
  BeatWith(R"({"nonce":"x","req":["sb"],"error":"e"})");
  EXPECT_EQ(Probe::RequiredKeys(), (std::vector<std::string>{"tpm", "dma"}));
  BeatWith(R"({"nonce":"x"})");
  EXPECT_TRUE(Probe::RequiredKeys().empty());
}

TEST(BeatShot, TwoRequestsWhileAnUploadRunsClaimOnce) {
  Program::UseDir(TempDir("beat-program"));
  std::atomic<int> captures{0};
  std::atomic<bool> release{false};
  SiteOptions o;
  o.captureShot = [&] {
    EXPECT_EQ(ThisThreadName(), "shot");
#ifdef _WIN32
    // The lowest priority, or the idle one of the background mode.
    EXPECT_LE(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_LOWEST);
#endif
    ++captures;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ShotPicture{};
  };
  FakeSite fake;
  fake.tpm.works = false;
  auto site = fake.Make(TempDir("beat-shot"), o);
  fake.download->SetHandler([](const HttpRequest&) { return HttpResponse{200, "", ""}; });
  fake.api->Push(200, R"({"deviceId":"d1"})");
  fake.api->Push(200, R"({"nonce":"n","shot":"t1"})");
  fake.api->Push(200, R"({"nonce":"n","shot":"t2"})");
  fake.api->Push(200, R"({"nonce":"n","shot":""})");
  EXPECT_TRUE(site->Beat());
  EXPECT_EQ(*site->ShotBusy, 1);
  EXPECT_TRUE(site->Beat());
  EXPECT_TRUE(site->Beat());

  // The flag is this Site's: another one uploads meanwhile.
  FakeSite otherFake;
  SiteOptions quick;
  quick.captureShot = [] { return ShotPicture{}; };
  auto other = otherFake.Make(TempDir("beat-shot-other"), quick);
  otherFake.download->SetHandler([](const HttpRequest&) { return HttpResponse{200, "", ""}; });
  otherFake.api->Push(200, R"({"deviceId":"d2"})");
  otherFake.api->Push(200, R"({"nonce":"n","shot":"u1"})");
  EXPECT_TRUE(other->Beat());
  while (*other->ShotBusy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(otherFake.download->Requests().size(), 1u);

  release = true;
  while (*site->ShotBusy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(captures, 1);
  auto uploads = fake.download->Requests();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].headers[1], (std::pair<std::string, std::string>{"x-token", "t1"}));
}

TEST(BeatSecState, FeatureOkAndFlags) {
  std::vector<Probe::Feature> list = {{"sb", "a", true, false}, {"tpm", "b", false, true}, {"sb", "c", false, false}};
  EXPECT_TRUE(Site::FeatureOk("sb", list));  // the first entry with the key
  EXPECT_FALSE(Site::FeatureOk("tpm", list));
  EXPECT_FALSE(Site::FeatureOk("SB", list));
  EXPECT_FALSE(Site::FeatureOk("dma", list));
}

TEST_F(BeatTest, KeyMovesIntoTheTpmWhenTheSiteConfirms) {
  fake.tpm.works = true;
  // A software device first: no TPM when the key was made.
  fake.tpm.works = false;
  Start();
  fake.tpm.works = true;
  Probe::UseFeatureProbes(Probe::FeatureProbes{[] { return false; }, [] { return true; }, [] { return false; },
                                               [] { return false; }});
  BeatIn offer = BeatWith(R"({"nonce":"n2","rekeyed":true})");
  ASSERT_TRUE(offer.payload);
  EXPECT_NE(offer.payload->find("\"nk\":\""), std::string::npos);
  EXPECT_TRUE(site->IsTpm);
  EXPECT_TRUE(site->RekeyTried);
  EXPECT_FALSE(site->PendingKey.Get());
  EXPECT_NE(ReadFileBytes(JoinPath(dir, "device.json")).find("\"tpm\":true"), std::string::npos);
  EXPECT_NE(ReadFileBytes(JoinPath(Program::Dir(), "zintor.log")).find("ключ устройства перенесён в TPM"),
            std::string::npos);
  BeatIn after = BeatWith(R"({"nonce":"n3"})");
  EXPECT_NE(after.payload->find(R"("kt":"tpm")"), std::string::npos);
  EXPECT_EQ(after.payload->find("\"nk\""), std::string::npos);
}

// A registration or a confirmed move into the TPM whose save fails: every
// later beat retries the save first and sends nothing until it succeeds; then
// the registered pair goes on, also after a restart, and nothing registers again.
TEST_F(BeatTest, AFailedSaveIsRetriedByEveryBeat) {
  const std::string blocker = JoinPath(dir, "device.json.tmp");
  auto saved = [&] { return Json::Read<Saved>(ReadFileBytes(JoinPath(dir, "device.json"))); };
  auto blockedBeats = [&] {
    const size_t sent = fake.api->Requests().size();
    EXPECT_THROW(site->Beat(), Error);
    EXPECT_EQ(fake.api->Requests().size(), sent);
  };

  // Registration.
  site->LoadOrCreateKey();
  CreateDirs(blocker);
  fake.api->Push(200, R"({"deviceId":"d1"})");
  EXPECT_THROW(site->Beat(), Error);
  EXPECT_EQ(site->DeviceId.Get(), "d1");
  blockedBeats();
  EXPECT_FALSE(saved().deviceId);
  std::filesystem::remove(U8Path(blocker));
  BeatIn first = BeatWith(R"({"nonce":"n1","status":"ok"})");
  EXPECT_EQ(first.deviceId, "d1");
  EXPECT_FALSE(first.nonce);
  EXPECT_EQ(saved().deviceId, "d1");
  EXPECT_FALSE(saved().tpm);

  // The move into the TPM, confirmed while the file cannot be replaced.
  fake.tpm.works = true;
  Probe::UseFeatureProbes(Probe::FeatureProbes{[] { return false; }, [] { return true; }, [] { return false; },
                                               [] { return false; }});
  CreateDirs(blocker);
  fake.api->Push(200, R"({"nonce":"n2","rekeyed":true})");
  EXPECT_THROW(site->Beat(), Error);
  EXPECT_TRUE(site->IsTpm);
  blockedBeats();
  EXPECT_FALSE(saved().tpm);
  std::filesystem::remove(U8Path(blocker));
  BeatIn next = BeatWith(R"({"nonce":"n3"})");
  EXPECT_EQ(next.nonce, "n2");
  const auto tpmKey = fake.tpm.keys.at(site->TpmKeyName());
  EXPECT_TRUE(Crypto::VerifySpki(tpmKey->PublicKeySpki(), "n2." + *next.payload, Crypto::Base64Decode(*next.sig)));
  EXPECT_EQ(saved().deviceId, "d1");
  EXPECT_TRUE(saved().tpm);

  const auto reqs = fake.api->Requests();
  EXPECT_EQ(std::count_if(reqs.begin(), reqs.end(), [](const HttpRequest& r) { return r.url == "/api/zintor/register"; }),
            1);
  auto again = fake.Make(dir);
  again->LoadOrCreateKey();
  EXPECT_EQ(again->DeviceId.Get(), "d1");
  EXPECT_EQ(again->Key.Get(), tpmKey);
}

// An answer with an error other than "device" still sets the nonce, the
// interval, the status, the ban and the offered update; what an error holds
// back (sign-in, account, pending action, required keys) stays as it was.
TEST_F(BeatTest, AnotherErrorStillAppliesStatusBanUpdateAndInterval) {
  Start();
  site->PendingAction.Set(std::string("login"));
  Probe::SetRequiredKeys({"sb"});
  fake.api->Push(200, R"({"nonce":"n3","error":"nonce","every":7,"status":"banned","ban":"читы",)"
                      R"("update":{"version":"1.4.0"},"login":"c0de","account":{"nickname":"x"},"req":["tpm"]})");
  EXPECT_TRUE(site->Beat());
  EXPECT_EQ(site->Nonce.Get(), "n3");
  EXPECT_EQ(site->BeatInterval, 7);
  EXPECT_EQ(site->Status.Get(), "banned");
  EXPECT_EQ(site->Ban.Get(), "читы");
  ASSERT_TRUE(site->UpdateOffer.Get());
  EXPECT_EQ(site->UpdateOffer.Get()->version, "1.4.0");
  EXPECT_FALSE(site->LoginCode.Get());
  EXPECT_FALSE(site->Account.Get());
  EXPECT_EQ(site->PendingAction.Get(), "login");
  EXPECT_EQ(Probe::RequiredKeys(), std::vector<std::string>{"sb"});
}

// A move into the TPM that the site does not confirm: the new TPM key is
// deleted, the software key stays in memory and in device.json, and no second
// attempt is made in this run.
TEST_F(BeatTest, ARekeyNotConfirmedKeepsTheSoftwareKey) {
  Start();
  const auto soft = site->Key.Get();
  const std::string stored = ReadFileBytes(JoinPath(dir, "device.json"));
  fake.tpm.works = true;
  Probe::UseFeatureProbes(Probe::FeatureProbes{[] { return false; }, [] { return true; }, [] { return false; },
                                               [] { return false; }});
  BeatIn offer = BeatWith(R"({"nonce":"n2","status":"ok"})");
  ASSERT_TRUE(offer.payload);
  EXPECT_NE(offer.payload->find("\"nk\":\""), std::string::npos);
  EXPECT_EQ(site->Key.Get(), soft);
  EXPECT_FALSE(site->IsTpm);
  EXPECT_FALSE(site->PendingKey.Get());
  EXPECT_TRUE(site->RekeyTried);
  EXPECT_EQ(fake.tpm.deleted, std::vector<std::string>{site->TpmKeyName()});
  EXPECT_EQ(ReadFileBytes(JoinPath(dir, "device.json")), stored);
  BeatIn next = BeatWith(R"({"nonce":"n3"})");
  EXPECT_NE(next.payload->find(R"("kt":"soft")"), std::string::npos);
  EXPECT_EQ(next.payload->find("\"nk\""), std::string::npos);
  EXPECT_TRUE(Crypto::VerifySpki(soft->PublicKeySpki(), "n2." + *next.payload, Crypto::Base64Decode(*next.sig)));
}

}  // namespace
