// Release numbers, the release signature, the download into the folder
// "update" and the update check with its 5-minute gate.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/program.h"
#include "app/update.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/fs.h"
#include "base/text.h"
#include "site/crypto.h"
#include "site/release.h"
#include "site/site.h"
#include "support/fake_site.h"
#include "support/test_support.h"

// A version has two to four numbers, each at most 2147483647. They are compared as numbers from
// the left, so 1.3.10 is above 1.3.9 and 1.03 is above 1.2. If one version runs out first, the
// longer one is newer, as with 1.3.9 against 1.3.
TEST(Release, VersionOrder) {
  struct Case {
    const char *a, *b;
    bool newer;
  } cases[] = {
      {"1.3.9.1", "1.3.9", true},  {"1.3.9", "1.3", true},     {"1.3.9", "1.3.9.1", false},
      {"1.3", "1.3.9", false},     {"1.3.9", "1.3.9", false},  {"1.3.10", "1.3.9", true},
      {"2.0", "1.99.99.99", true}, {"1.03", "1.2", true},      {"0.9", "1.0.0", false},
      {"2147483647.0", "1.0", true},
      // Unparsable on either side: never newer.
      {"2", "1.0", false},         {"2.0.0.0.1", "1.0", false}, {"1.4.", "1.3", false},
      {"1..4", "1.3", false},      {".1.4", "1.3", false},     {"1.4a", "1.3", false},
      {"1.-4", "1.3", false},      {"+1.4", "1.3", false},     {" 1.4", "1.3", false},
      {"1.4 ", "1.3", false},      {"", "1.3", false},         {"2147483648.0", "1.0", false},
      {"99999999999.0", "1.0", false}, {"1.4", "x", false},    {"1.4", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Release::IsNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
  // A zero at the end stays as a part of its own.
  EXPECT_EQ(Release::ParseVersion("1.3.9.0"), (std::vector<uint32_t>{1, 3, 9, 0}));
}

TEST(Release, SignedTextLowerCasesTheDigest) {
  EXPECT_EQ(Release::SignedText("1.4.0", "BA7816BF8f01"), "1.4.0|ba7816bf8f01");
}

namespace {

std::string ToUpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// Each new Signer makes a fresh key pair, so a second one stands for a stranger's key. Copies
// share the key.
struct Signer {
  std::shared_ptr<SoftKey> key = SoftKey::Generate();
  std::string PublicKey() const { return key->PublicKeyBase64(); }
  std::string Sign(const std::string& text) const { return key->SignBase64(text); }
};

// A release file, an offer for it signed by `signer`, and a Site that trusts
// the signer.
class DownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Program::UseDir(TempDir("update-program")); }
  // The public key goes into the options before the site is made, and the offer is signed with the
  // same key, so the unchanged offer verifies.
  void SetUp() override {
    dir = TempDir("update-download");
    SiteOptions o;
    o.releaseKey = signer.PublicKey();
    site = fake.Make(dir, o);
    offer = Offer("1.4.0", Crypto::Sha256Hex(file));
  }
  Update Offer(const std::string& version, const std::string& sha) const {
    // The digest goes into the offer as given but into the signed text in lower case.
    return Update{version, sha, "/files/1.4.0.exe", signer.Sign(version + "|" + ToLowerAscii(sha))};
  }
  std::vector<std::string> UpdateFolder() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code the iterator is simply empty when the folder does not exist, so a missing
    // folder and an empty one look the same to the tests.
    for (const auto& e : std::filesystem::directory_iterator(U8Path(JoinPath(dir, "update")), ec))
      names.push_back(PathText(e.path().filename()));
    return names;
  }
  // The file name does not contain the version, so a new download takes the place of the one
  // before.
  std::string Target() const { return JoinPath(JoinPath(dir, "update"), "VelkZintor.exe"); }

  Signer signer;
  FakeSite fake;
  // Declared after `fake`, so the site is destroyed while the fake behind it still exists.
  std::unique_ptr<Site> site;
  std::string dir;
  std::string file = std::string(100000, 'x') + "MZ release";
  Update offer;
};

}  // namespace

TEST_F(DownloadTest, VerifyUpdateChecksTheSignatureOverVersionAndLowerCaseDigest) {
  EXPECT_TRUE(site->VerifyUpdate(offer));
  // An upper-case digest in the offer; the signature covers the lower-case one.
  Update upper = offer;
  upper.sha256 = ToUpperAscii(*offer.sha256);
  EXPECT_TRUE(site->VerifyUpdate(upper));
  Update signedUpper = upper;
  // A genuine signature by the right key, but over the upper-case digest. Verification lowers the
  // digest before it checks, so this text never matches.
  signedUpper.sig = signer.Sign("1.4.0|" + *upper.sha256);
  EXPECT_FALSE(site->VerifyUpdate(signedUpper));

  // Changes a fresh copy each time, so a refusal can only come from that one change.
  auto with = [&](auto change) {
    Update u = offer;
    change(u);
    return site->VerifyUpdate(u);
  };
  EXPECT_FALSE(with([](Update& u) { u.sig = std::nullopt; }));
  EXPECT_FALSE(with([](Update& u) { u.sig = ""; }));
  EXPECT_FALSE(with([](Update& u) { u.sig = "not base64!"; }));
  EXPECT_FALSE(with([](Update& u) { u.sig = Crypto::Base64Encode("short"); }));
  // The signature was made for 1.4.0, so it does not carry over to another version number.
  EXPECT_FALSE(with([](Update& u) { u.version = "1.4.1"; }));
  EXPECT_FALSE(with([](Update& u) { u.version = std::nullopt; }));
  EXPECT_FALSE(with([](Update& u) { u.sha256 = std::nullopt; }));
  EXPECT_FALSE(with([&](Update& u) { u.sig = Signer().Sign("1.4.0|" + *offer.sha256); }));  // another key

  // A client whose built-in key is unusable verifies nothing.
  for (const char* key : {"!", "AAAA"}) {
    SiteOptions o;
    o.releaseKey = key;
    // The site can still be made with such a key; it then refuses an offer that verifies
    // elsewhere.
    EXPECT_FALSE(FakeSite().Make(TempDir("update-badkey"), o)->VerifyUpdate(offer)) << key;
  }
}

TEST_F(DownloadTest, AVerifiedFileWithItsDigestIsKept) {
  WriteFileBytes(JoinPath(dir, "placeholder"), "");
  CreateDirs(JoinPath(dir, "update"));
  // The target is already taken in the first round, and in the second by the first round's
  // download, so both rounds must replace a file.
  WriteFileBytes(Target(), "an older download");
  for (bool upper : {false, true}) {
    fake.download->Push(200, file, "application/octet-stream");
    Update u = offer;
    // The signature stays valid, and the digest of the received bytes must match without regard to
    // case.
    if (upper) u.sha256 = ToUpperAscii(*u.sha256);
    std::optional<std::string> path = site->Download(u);
    ASSERT_EQ(path, Target()) << upper;
    EXPECT_EQ(ReadFileBytes(*path), file);
    // No temporary file may remain beside the finished one.
    EXPECT_EQ(UpdateFolder(), std::vector<std::string>{"VelkZintor.exe"});
  }
  auto requests = fake.download->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].url, "/files/1.4.0.exe");
}

// There are two kinds of failure: a failed signature or digest check returns nothing, while a
// failed transfer throws. Neither leaves a file behind.
TEST_F(DownloadTest, NothingThatFailsACheckIsLeftInTheFolder) {
  // Bad signature: refused before any request.
  Update unsigned_ = offer;
  unsigned_.sig = "";
  EXPECT_EQ(site->Download(unsigned_), std::nullopt);
  EXPECT_TRUE(fake.download->Requests().empty());

  // The digest does not match the bytes (a changed file, a body cut short).
  for (std::string body : {file + "!", file.substr(0, file.size() / 2), std::string()}) {
    fake.download->Push(200, body, "application/octet-stream");
    EXPECT_EQ(site->Download(offer), std::nullopt) << body.size();
    EXPECT_TRUE(UpdateFolder().empty()) << body.size();
  }

  // An error status, a transport error and a file over the size limit are thrown.
  fake.download->Push(404, "not here", "text/plain");
  try {
    site->Download(offer);
    ADD_FAILURE() << "an error status was taken";
  } catch (const Error& e) {
    EXPECT_EQ(e.Type(), "HttpError");
    EXPECT_EQ(e.Message(), "net_http_message_not_success_statuscode, 404");
  }
  EXPECT_THROW(site->Download(offer), Error);  // no scripted answer: a transport error
  std::string huge(Release::kMaxBytes + 1, 'x');
  // The digest and signature fit the oversized file, so only the size limit can turn it down.
  Update big = Offer("1.4.0", Crypto::Sha256Hex(huge));
  fake.download->Push(200, huge, "application/octet-stream");
  try {
    site->Download(big);
    ADD_FAILURE() << "a file over the limit was taken";
  } catch (const Error& e) {
    EXPECT_EQ(e.Type(), "IoError");
  }
  EXPECT_TRUE(UpdateFolder().empty());

  // Exactly at the limit is fine.
  huge.pop_back();
  fake.download->Push(200, huge, "application/octet-stream");
  EXPECT_EQ(site->Download(Offer("1.4.0", Crypto::Sha256Hex(huge))), Target());
}

namespace {

// The update check against a fake download and a recorded start, on the
// driven tick clock. The native client's version is "1.0.0".
class CheckUpdateTest : public DownloadTest {
 protected:
  // The base set-up comes first because it makes the site and signs an offer for 1.4.0, which is
  // then replaced by one for 1.0.1.
  void SetUp() override {
    DownloadTest::SetUp();
    Clock::SetFake(10'000'000);
    // The remembered version and the gate belong to the program, not to the fixture, and would
    // carry over from the test before. A gate of 0 lies in the past on this clock.
    Program::LatestVersion().Set(std::nullopt);
    Program::NextUpdateTry() = 0;
    shell.webWindowOpen = [&] { return windowOpen; };
    shell.start = [&](const std::string& path, const std::vector<std::string>& args) {
      // Thrown before anything is recorded, so `starts` lists successful starts only.
      if (startFails) throw IoError("cannot start " + path + " (2)");
      starts.push_back({path, args});
    };
    offer = Offer("1.0.1", Crypto::Sha256Hex(file));
    // The log is shared by the tests of the suite; NewLog() returns what was added after this
    // point.
    logStart = LogText().size();
  }
  void TearDown() override { Clock::UseReal(); }
  void Check(const Update& u) { Program::CheckUpdateWith(*site, u, shell); }
  static std::string LogText() {
    std::string path = JoinPath(Program::Dir(), "zintor.log");
    return FileExists(path) ? ReadFileBytes(path) : "";
  }
  std::string NewLog() const { return LogText().substr(logStart); }

  struct Start {
    std::string path;
    std::vector<std::string> args;
  };
  Program::UpdateShell shell;
  std::vector<Start> starts;
  bool windowOpen = false, startFails = false;
  size_t logStart = 0;
};

}  // namespace

// Equal, older, shorter, unreadable and missing versions all count as not newer, and each is
// remembered just as it was offered.
TEST_F(CheckUpdateTest, AnOfferThatIsNotNewerIsRememberedWithoutADownload) {
  for (Text version : {Text("1.0.0"), Text("0.9.9.9"), Text("1.0"), Text("x.y"), Text(std::nullopt)}) {
    Update u = offer;
    u.version = version;
    Check(u);
    EXPECT_EQ(Program::LatestVersion().Get(), version) << version.value_or("none");
  }
  EXPECT_TRUE(fake.download->Requests().empty());
  EXPECT_TRUE(starts.empty());
  // The gate stays open, so a newer release offered next would not have to wait.
  EXPECT_EQ(Program::NextUpdateTry(), 0);
  EXPECT_EQ(NewLog(), "");
}

TEST_F(CheckUpdateTest, AVerifiedReleaseIsStartedWithUpdate) {
  for (bool open : {false, true}) {
    // The first round leaves 1.0.1 remembered and the gate five minutes ahead. The clock does not
    // move between rounds, so without this reset the second check would be held back.
    Program::LatestVersion().Set(std::nullopt);
    Program::NextUpdateTry() = 0;
    windowOpen = open;
    fake.download->Push(200, file, "application/octet-stream");
    Check(offer);
    EXPECT_EQ(Program::LatestVersion().Get(), "1.0.1");
    // The gate is set after a success too: 300000 ms from the check.
    EXPECT_EQ(Program::NextUpdateTry(), Clock::Tick() + 300000);
  }
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].path, Target());
  EXPECT_EQ(starts[0].args, std::vector<std::string>{"--update"});
  // An open window adds the second argument, so the order of the rounds decides which start has
  // it.
  EXPECT_EQ(starts[1].args, (std::vector<std::string>{"--update", "--keep-window"}));
  EXPECT_NE(NewLog().find(" обновление 1.0.0 → 1.0.1\r\n"), std::string::npos) << NewLog();
}

// Each case fails at a later stage: signature, digest, transfer, start. All of them must log the
// reason, leave the remembered version alone and set the gate, after which a good offer goes
// through.
TEST_F(CheckUpdateTest, ARefusedReleaseIsTriedAgainNoSoonerThanFiveMinutes) {
  struct Case {
    const char* name;
    // Called inside the loop, so the offer is made and signed when its case runs.
    std::function<Update()> offer;
    std::function<void()> answer;
    std::string log;
  } cases[] = {
      {"wrong signature", [&] { Update u = offer; u.sig = signer.Sign("1.0.2|" + *u.sha256); return u; }, [] {},
       "обновление 1.0.1: нет подписи выпуска или сумма не сошлась — не ставлю"},
      {"wrong digest", [&] { return Offer("1.0.1", Crypto::Sha256Hex("other")); },
       [&] { fake.download->Push(200, file, "application/octet-stream"); },
       "обновление 1.0.1: нет подписи выпуска или сумма не сошлась — не ставлю"},
      {"error status", [&] { return offer; }, [&] { fake.download->Push(500, "", "text/plain"); },
       "обновление 1.0.1: net_http_message_not_success_statuscode, 500"},
      {"start fails", [&] { return offer; },
       [&] {
         // Set here and not earlier, because the loop clears the flag before it prepares the
         // answer.
         startFails = true;
         fake.download->Push(200, file, "application/octet-stream");
       },
       "обновление 1.0.1: cannot start " + Target() + " (2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A known older version, so the check after the failure can show that the refused release was
    // not remembered.
    Program::LatestVersion().Set(std::string("1.0.0"));
    // The success that ended the case before has closed the gate again, and the clock only moves
    // forward.
    Program::NextUpdateTry() = 0;
    startFails = false;
    logStart = LogText().size();
    size_t requests = fake.download->Requests().size();
    const int64_t began = Clock::Tick();
    Update u = c.offer();
    c.answer();
    Check(u);
    EXPECT_NE(NewLog().find(" " + c.log + "\r\n"), std::string::npos) << NewLog();
    EXPECT_EQ(Program::LatestVersion().Get(), "1.0.0");
    // Counted from the start of the check, even when the signature already failed and nothing was
    // requested.
    EXPECT_EQ(Program::NextUpdateTry(), began + 300000);
    EXPECT_TRUE(starts.empty());

    // Beats 2 s apart offer it again: nothing happens before the gate.
    size_t after = fake.download->Requests().size();
    // The steps add up to 299999 ms, one short of the gate.
    for (int64_t step : {2000, 2000, 295999}) {
      Clock::Advance(step);
      Check(u);
    }
    EXPECT_EQ(fake.download->Requests().size(), after);
    EXPECT_EQ(Clock::Tick(), began + 299999);
    // At exactly 300000 ms the gate is open again.
    Clock::Advance(1);
    startFails = false;
    fake.download->Push(200, file, "application/octet-stream");
    // This is the fixture's good offer, not the case's, so it must now be downloaded and started.
    Check(offer);
    EXPECT_GT(fake.download->Requests().size(), requests);
    EXPECT_EQ(Program::LatestVersion().Get(), "1.0.1");
    ASSERT_EQ(starts.size(), 1u);
    // The next case expects an empty list after its failure.
    starts.clear();
  }
}
