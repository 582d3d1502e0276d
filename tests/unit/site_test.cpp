// Site with every platform part replaced: fake HTTPS, a fake key store and a
// reversible stand-in for DPAPI, so the same cases run natively and under
// Wine.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <regex>

#include "app/program.h"
#include "base/error.h"
#include "base/fs.h"
#include "base/text.h"
#include "site/crypto.h"
#include "site/fingerprint.h"
#include "site/site.h"
#include "site/tpm_keys.h"
#include "support/fake_http.h"
#include "support/fake_site.h"
#include "support/test_support.h"
#include "wire/json.h"

namespace {

std::string Utf16Le(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out += char(c & 0xff);
    out += char(c >> 8);
  }
  return out;
}

std::string LogText() {
  std::string path = JoinPath(Program::Dir(), "zintor.log");
  return FileExists(path) ? ReadFileBytes(path) : std::string();
}

class SiteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Program::UseDir(TempDir("site-program")); }

  void SetUp() override {
    dir = TempDir(std::string("site-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    logBefore = LogText().size();
  }

  std::unique_ptr<Site> Make() {
    auto site = fake.Make(dir, options);
    api = fake.api;
    download = fake.download;
    return site;
  }

  void WriteDevice(std::string_view text) { WriteFileBytes(JoinPath(dir, "device.json"), text); }
  std::string DeviceJson() { return ReadFileBytes(JoinPath(dir, "device.json")); }
  std::string NewLog() { return LogText().substr(logBefore); }

  // A device.json of a software key with that device id member.
  std::string SoftDevice(const SoftKey& key, std::string_view idMember = "deviceId", std::string_view id = "dev-7") {
    return "{\"" + std::string(idMember) + "\":\"" + std::string(id) + "\",\"key\":\"" +
           Crypto::Base64Encode(FakeProtect(key.ExportPkcs8(), true)) + "\",\"tpm\":false}";
  }

  std::string dir;
  size_t logBefore = 0;
  SiteOptions options;
  FakeSite fake;
  FakeTpm& tpm = fake.tpm;
  FakeHttp* api = nullptr;
  FakeHttp* download = nullptr;
};

TEST(SiteVersion, FromTheFourPartNumber) {
  EXPECT_EQ(Site::VersionText(std::nullopt), "1.0.0");
  EXPECT_EQ(Site::VersionText(std::array<unsigned, 4>{1, 3, 9, 0}), "1.3.9");
  EXPECT_EQ(Site::VersionText(std::array<unsigned, 4>{2, 10, 0, 7}), "2.10.0");
}

TEST(SiteKeyName, FromTheInstallFolder) {
  std::string a = TpmKeys::KeyNameFor("C:\\Users\\p\\AppData\\Local\\VelkZintor");
  EXPECT_TRUE(std::regex_match(a, std::regex("VelkZintor-[0-9A-F]{12}"))) << a;
  EXPECT_EQ(a, TpmKeys::KeyNameFor("C:\\USERS\\P\\appdata\\local\\velkzintor"));
  EXPECT_NE(a, TpmKeys::KeyNameFor("C:\\Users\\q\\AppData\\Local\\VelkZintor"));
  // The digest is taken over the lower-cased UTF-8 path.
  Crypto::Digest d = Crypto::Sha256("c:\\a");
  EXPECT_EQ(TpmKeys::KeyNameFor("C:\\A"), "VelkZintor-" + HexUpper(d.data(), d.size()).substr(0, 12));
#ifdef _WIN32
  EXPECT_EQ(TpmKeys::KeyNameFor("C:\\Пользователи\\Ёж"), TpmKeys::KeyNameFor("C:\\пользователи\\ёж"));
#endif
}

TEST_F(SiteTest, StartsWithItsInitialValues) {
  auto site = Make();
  EXPECT_EQ(site->DeviceFile, JoinPath(dir, "device.json"));
  EXPECT_EQ(site->BeatInterval, 10);
  EXPECT_FALSE(site->Key.Get());
  EXPECT_FALSE(site->DeviceId.Get());
  EXPECT_FALSE(site->Nonce.Get());
  EXPECT_FALSE(site->Account.Get());
  EXPECT_FALSE(site->IsTpm);
  EXPECT_FALSE(site->RekeyTried);
  ASSERT_TRUE(api && download);
  EXPECT_EQ(api->Options().timeoutMs, 10000);
  EXPECT_TRUE(api->Options().decompress);
  EXPECT_EQ(download->Options().timeoutMs, 90000);
  EXPECT_FALSE(download->Options().decompress);
  EXPECT_EQ(api->Options().base, Site::Base());
  EXPECT_FALSE(FileExists(site->DeviceFile));
}

TEST_F(SiteTest, NewDeviceTakesTheTpmWhenItWorks) {
  auto site = Make();
  site->LoadOrCreateKey();
  EXPECT_TRUE(site->IsTpm);
  EXPECT_EQ(site->Key.Get(), tpm.keys.at(site->TpmKeyName()));
  EXPECT_FALSE(site->DeviceId.Get());
  // Written at once, without an id: a restart keeps this key.
  EXPECT_EQ(DeviceJson(), "{\"key\":\"" + site->TpmKeyName() + "\",\"tpm\":true}");
}

TEST_F(SiteTest, NewDeviceWithoutTpmGetsASoftwareKey) {
  tpm.works = false;
  auto site = Make();
  site->LoadOrCreateKey();
  EXPECT_FALSE(site->IsTpm);
  ASSERT_TRUE(std::dynamic_pointer_cast<const SoftKey>(site->Key.Get()));
  auto first = site->Key.Get();
  site->LoadOrCreateKey();  // a set key stays
  EXPECT_EQ(site->Key.Get(), first);
}

TEST_F(SiteTest, SavedSoftwareDeviceLoadsAndSavesBack) {
  tpm.works = false;
  auto key = SoftKey::Generate();
  struct Case { std::string name, text; bool keepsKey; Text id; };
  const std::string soft = SoftDevice(*key);
  const std::string body = soft.substr(0, soft.size() - std::string(",\"tpm\":false}").size());
  std::vector<Case> cases = {
      {"plain", soft, true, "dev-7"},
      {"byte-order mark", "\xEF\xBB\xBF" + soft, true, "dev-7"},
      {"no tpm member", body + "}", true, "dev-7"},
      {"misspelt DeviceId", SoftDevice(*key, "DeviceId"), true, std::nullopt},
      {"tpm as text", body + ",\"tpm\":\"true\"}", false, std::nullopt},
      {"tpm null", body + ",\"tpm\":null}", false, std::nullopt},
      {"document null", "null", false, std::nullopt},
      {"empty", "", false, std::nullopt},
      {"not JSON", "{\"deviceId\":", false, std::nullopt},
      {"key none", "{\"deviceId\":\"dev-7\",\"tpm\":false}", false, std::nullopt},
      {"key not base64", "{\"deviceId\":\"dev-7\",\"key\":\"%%%\",\"tpm\":false}", false, std::nullopt},
      {"DPAPI refuses", "{\"deviceId\":\"dev-7\",\"key\":\"" + Crypto::Base64Encode("Xjunk") + "\",\"tpm\":false}",
       false, std::nullopt},
      {"not a key", "{\"deviceId\":\"dev-7\",\"key\":\"" + Crypto::Base64Encode("Pjunk") + "\",\"tpm\":false}", false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteDevice(c.text);
    size_t before = LogText().size();
    auto site = Make();
    site->LoadOrCreateKey();
    ASSERT_TRUE(site->Key.Get());
    EXPECT_EQ(site->Key.Get()->PublicKeySpki() == key->PublicKeySpki(), c.keepsKey);
    EXPECT_EQ(site->DeviceId.Get(), c.id);
    EXPECT_FALSE(site->IsTpm);
    // Silently (other tests' threads may log meanwhile).
    const std::string logged = LogText().substr(before);
    EXPECT_EQ(logged.find("TPM"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("ключ"), std::string::npos) << logged;
    if (c.keepsKey) {
      EXPECT_EQ(DeviceJson(), c.text);  // nothing written while loading
    } else {
      // A new key is written at once, and never with the old id.
      auto soft = std::dynamic_pointer_cast<const SoftKey>(site->Key.Get());
      EXPECT_EQ(Json::Read<Saved>(DeviceJson()).key, Crypto::Base64Encode(FakeProtect(soft->ExportPkcs8(), true)));
      EXPECT_FALSE(Json::Read<Saved>(DeviceJson()).deviceId);
    }
  }
}

TEST_F(SiteTest, SavedTpmDevice) {
  auto site = Make();
  tpm.keys["VelkZintor-0123456789AB"] = SoftKey::Generate();
  WriteDevice("{\"deviceId\":\"dev-000123\",\"key\":\"VelkZintor-0123456789AB\",\"tpm\":true}");
  site->LoadOrCreateKey();
  EXPECT_TRUE(site->IsTpm);
  EXPECT_EQ(site->Key.Get(), tpm.keys["VelkZintor-0123456789AB"]);
  EXPECT_EQ(site->DeviceId.Get(), "dev-000123");
  EXPECT_EQ(NewLog(), "");
}

TEST_F(SiteTest, TpmKeyThatDoesNotOpenMakesANewDevice) {
  tpm.works = false;
  WriteDevice("{\"deviceId\":\"dev-000123\",\"key\":\"VelkZintor-0123456789AB\",\"tpm\":true}");
  auto site = Make();
  site->LoadOrCreateKey();
  EXPECT_NE(NewLog().find("ключ в TPM не открылся — новое устройство\r\n"), std::string::npos) << NewLog();
  EXPECT_FALSE(site->DeviceId.Get());  // registers again, not the old id with a software key
  EXPECT_FALSE(site->IsTpm);
  EXPECT_TRUE(site->Key.Get());
}

TEST(SiteKeyStore, WhatAnOpenStatusMeans) {
  using A = TpmKeys::OpenAnswer;
  const std::vector<std::pair<uint32_t, A>> cases = {
      {0x80090016u, A::NoSuchKey},   // NTE_BAD_KEYSET
      {0x8009000Du, A::NoSuchKey},   // NTE_NO_KEY
      {0x80090029u, A::NoKeyStore},  // NTE_NOT_SUPPORTED (Wine)
      {0x80090035u, A::NoKeyStore},  // NTE_DEVICE_NOT_FOUND
      {0x8028400Fu, A::NoKeyStore},  // TBS_E_TPM_NOT_FOUND
      {0x80090030u, A::Failure},     // NTE_DEVICE_NOT_READY
      {0x80070005u, A::Failure},     // E_ACCESSDENIED
      {0x80090020u, A::Failure},     // NTE_FAIL
      {0x8009000Fu, A::Failure},     // NTE_EXISTS
  };
  for (auto [status, answer] : cases) EXPECT_EQ(TpmKeys::ClassifyOpenStatus(status), answer) << std::hex << status;
}

// Faults that pass fail the beat and leave the stored identity alone: no new
// key, nothing written, nothing sent. Once the fault is gone the registered
// pair beats on without a new registration.
TEST_F(SiteTest, PassingFaultsKeepTheStoredIdentity) {
  const std::string tpmName = "VelkZintor-0123456789AB";
  const std::shared_ptr<EcKey> tpmKey = SoftKey::Generate();
  const std::shared_ptr<SoftKey> softKey = SoftKey::Generate();
  bool dpapiFails = false;
  options.dpapi = [&](std::string_view data, bool protect) {
    if (dpapiFails) throw CryptoError("DPAPI failed (0x800706BA)");
    return FakeProtect(data, protect);
  };
  const std::string deviceFile = JoinPath(dir, "device.json");
  struct Case {
    std::string name, file, id;
    std::shared_ptr<const EcKey> key;
    std::function<void(bool)> fault;
  };
  std::vector<Case> cases = {
      {"the key store fails", "{\"deviceId\":\"dev-8\",\"key\":\"" + tpmName + "\",\"tpm\":true}", "dev-8", tpmKey,
       [&](bool on) {
         if (on) tpm.openError = CryptoError("NCryptOpenKey failed: 0x80090030");
         else tpm.openError.reset();
       }},
      {"DPAPI fails", SoftDevice(*softKey), "dev-7", softKey, [&](bool on) { dpapiFails = on; }},
#ifndef _WIN32
      // Under Wine the locked file of tests/win stands for this.
      {"device.json cannot be read", SoftDevice(*softKey), "dev-7", softKey,
       [&](bool on) {
         if (on) {
           std::filesystem::rename(U8Path(deviceFile), U8Path(deviceFile + ".aside"));
           std::filesystem::create_symlink("device.json", U8Path(deviceFile));  // a loop
         } else {
           std::filesystem::remove(U8Path(deviceFile));
           std::filesystem::rename(U8Path(deviceFile + ".aside"), U8Path(deviceFile));
         }
       }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteDevice(c.file);
    tpm.works = true;  // a new device would take a new TPM key
    tpm.keys = {{tpmName, tpmKey}};
    c.fault(true);
    auto site = Make();
    for (int beat = 0; beat < 2; ++beat) {
      EXPECT_THROW(site->Beat(), Error);
      EXPECT_FALSE(site->Key.Get());
      EXPECT_FALSE(site->DeviceId.Get());
    }
    EXPECT_TRUE(api->Requests().empty());
    EXPECT_EQ(tpm.keys.size(), 1u);
    EXPECT_TRUE(tpm.deleted.empty());
    c.fault(false);
    EXPECT_EQ(DeviceJson(), c.file);

    api->Push(200, R"({"nonce":"n1","status":"ok"})");
    EXPECT_TRUE(site->Beat());
    auto reqs = api->Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].url, "/api/zintor/beat");
    EXPECT_EQ(reqs[0].body, "{\"deviceId\":\"" + c.id + "\"}");
    EXPECT_EQ(site->Key.Get()->PublicKeySpki(), c.key->PublicKeySpki());
    EXPECT_EQ(DeviceJson(), c.file);
  }
}

// The TPM lost the key that device.json names, and the new key takes the same
// name (this folder's). The old id leaves the file before the new key is
// made, so no restart can pair them; until the file can be written nothing is
// made and nothing is sent.
TEST_F(SiteTest, ANewKeyNeverMeetsTheOldId) {
  const std::string name = Make()->TpmKeyName();
  const std::string old = "{\"deviceId\":\"dev-old\",\"key\":\"" + name + "\",\"tpm\":true}";
  WriteDevice(old);
  const std::string blocker = JoinPath(dir, "device.json.tmp");
  CreateDirs(blocker);
  auto site = Make();
  for (int beat = 0; beat < 2; ++beat) EXPECT_THROW(site->Beat(), Error);
  EXPECT_TRUE(api->Requests().empty());
  EXPECT_TRUE(tpm.keys.empty());
  EXPECT_EQ(DeviceJson(), old);

  std::filesystem::remove(U8Path(blocker));
  api->Push(200, R"({"deviceId":"dev-new"})");
  api->Push(200, R"({"nonce":"n1","status":"ok"})");
  EXPECT_TRUE(site->Beat());
  auto reqs = api->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].url, "/api/zintor/register");
  EXPECT_EQ(reqs[1].body, R"({"deviceId":"dev-new"})");
  EXPECT_EQ(site->Key.Get(), tpm.keys.at(name));
  EXPECT_EQ(DeviceJson(), "{\"deviceId\":\"dev-new\",\"key\":\"" + name + "\",\"tpm\":true}");

  // A start that finds the old record cleared but not yet the new one: a new
  // device; the key of that name stays where it is.
  WriteDevice("null");
  auto kept = tpm.keys.at(name);
  auto again = Make();
  again->LoadOrCreateKey();
  EXPECT_FALSE(again->DeviceId.Get());
  EXPECT_FALSE(again->IsTpm);
  EXPECT_EQ(tpm.keys.at(name), kept);
  EXPECT_TRUE(tpm.deleted.empty());
}

TEST_F(SiteTest, SaveDeviceWritesSavedRecords) {
  {
    tpm.works = false;
    auto site = Make();
    site->LoadOrCreateKey();
    site->DeviceId.Set("d");
    site->SaveDevice();
    auto saved = Json::Read<Saved>(DeviceJson());
    EXPECT_EQ(saved.deviceId, "d");
    EXPECT_FALSE(saved.tpm);
    auto soft = std::dynamic_pointer_cast<const SoftKey>(site->Key.Get());
    EXPECT_EQ(FakeProtect(Crypto::Base64Decode(*saved.key), false), soft->ExportPkcs8());
    EXPECT_EQ(DeviceJson(), "{\"deviceId\":\"d\",\"key\":\"" + ReplaceAll(*saved.key, "+", "\\u002B") + "\",\"tpm\":false}");
    auto again = Make();
    again->LoadOrCreateKey();
    EXPECT_EQ(again->Key.Get()->PublicKeySpki(), soft->PublicKeySpki());
    EXPECT_EQ(again->DeviceId.Get(), "d");
  }
  {
    tpm.works = true;
    std::string sub = JoinPath(dir, "nested\\missing");
    dir = sub;  // SaveDevice creates missing folders
    auto site = Make();
    site->LoadOrCreateKey();
    site->DeviceId.Set("e");
    site->SaveDevice();
    EXPECT_EQ(DeviceJson(), "{\"deviceId\":\"e\",\"key\":\"" + site->TpmKeyName() + "\",\"tpm\":true}");
  }
}

TEST_F(SiteTest, FailedSaveLeavesTheOldFile) {
  tpm.works = false;
  auto site = Make();
  site->LoadOrCreateKey();
  site->DeviceId.Set("new");
  const std::string old = "{\"deviceId\":\"old\",\"key\":\"x\",\"tpm\":false}";
  WriteDevice(old);
  // The temporary file beside it cannot be written.
  CreateDirs(JoinPath(dir, "device.json.tmp"));
  EXPECT_THROW(site->SaveDevice(), std::exception);
  EXPECT_EQ(DeviceJson(), old);
  EXPECT_EQ(site->DeviceId.Get(), "new");
}

TEST_F(SiteTest, TryRekey) {
  std::vector<Probe::Feature> tpmOk{{"sb", "Secure Boot", false, false}, {"tpm", "TPM 2.0", true, false}};
  std::vector<Probe::Feature> tpmOff{{"tpm", "TPM 2.0", false, false}};
  auto features = [&](const std::vector<Probe::Feature>& f) { return [f] { return f; }; };
  auto softSite = [&] {
    bool was = tpm.works;
    tpm.works = false;
    auto s = Make();
    s->LoadOrCreateKey();
    tpm.works = was;
    return s;
  };

  {  // not registered, or already in the TPM: nothing, nothing tried
    auto s = softSite();
    EXPECT_FALSE(s->TryRekey("n", features(tpmOk)).moved);
    s->DeviceId.Set("d");
    s->IsTpm = true;
    EXPECT_FALSE(s->TryRekey("n", features(tpmOk)).moved);
    EXPECT_FALSE(s->RekeyTried);
  }
  {  // TPM not reported ok
    auto s = softSite();
    s->DeviceId.Set("d");
    EXPECT_FALSE(s->TryRekey("n", features(tpmOff)).moved);
    EXPECT_TRUE(s->RekeyTried);
    EXPECT_FALSE(s->TryRekey("n", features(tpmOk)).moved);
  }
  {  // the TPM key cannot be made
    tpm.works = false;
    auto s = softSite();
    s->DeviceId.Set("d");
    EXPECT_FALSE(s->TryRekey("n", features(tpmOk)).moved);
    EXPECT_TRUE(s->RekeyTried);
    tpm.works = true;
  }
  {  // a pending key, offered again with a fresh proof
    auto s = softSite();
    s->DeviceId.Set("d");
    auto r1 = s->TryRekey("n1", features(tpmOk));
    ASSERT_TRUE(r1.moved);
    auto pending = s->PendingKey.Get();
    ASSERT_TRUE(pending);
    EXPECT_EQ(*r1.publicKey, pending->PublicKeyBase64());
    EXPECT_EQ(r1.publicKey->size(), 124u);
    EXPECT_TRUE(Crypto::VerifySpki(pending->PublicKeySpki(), "rekey.n1", Crypto::Base64Decode(*r1.proof)));
    EXPECT_NE(pending, s->Key.Get());
    auto r2 = s->TryRekey("n2", [] () -> std::vector<Probe::Feature> { throw Error("X", "not asked again"); });
    ASSERT_TRUE(r2.moved);
    EXPECT_EQ(r2.publicKey, r1.publicKey);
    EXPECT_TRUE(Crypto::VerifySpki(pending->PublicKeySpki(), "rekey.n2", Crypto::Base64Decode(*r2.proof)));
    EXPECT_FALSE(s->RekeyTried);
  }
  {  // an error while preparing: logged, key deleted, no second attempt
    auto s = softSite();
    s->DeviceId.Set("d");
    auto r = s->TryRekey("n", [] () -> std::vector<Probe::Feature> { throw Error("CryptoError", "boom"); });
    EXPECT_FALSE(r.moved);
    EXPECT_FALSE(r.publicKey);
    EXPECT_TRUE(s->RekeyTried);
    EXPECT_FALSE(s->PendingKey.Get());
    ASSERT_FALSE(tpm.deleted.empty());
    EXPECT_EQ(tpm.deleted.back(), s->TpmKeyName());
    EXPECT_NE(NewLog().find("ключ в TPM: CryptoError\r\n"), std::string::npos) << NewLog();
  }
}

class SiteRegisterTest : public SiteTest {
 protected:
  std::unique_ptr<Site> Ready() {
    tpm.works = false;
    auto s = Make();
    s->LoadOrCreateKey();
    return s;
  }
};

TEST_F(SiteRegisterTest, SendsRegisterInAndStoresTheId) {
  auto site = Ready();
  api->Push(200, "{\"deviceId\":\"dev-01\"}");
  EXPECT_TRUE(site->Register());
  auto reqs = api->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].url, "/api/zintor/register");
  EXPECT_EQ(reqs[0].contentType, "application/json; charset=utf-8");
  std::string pub = site->Key.Get()->PublicKeyBase64();
  // Base64's "+" is written as \u002B by the JSON writer.
  EXPECT_EQ(reqs[0].body, "{\"publicKey\":\"" + ReplaceAll(pub, "+", "\\u002B") + "\",\"fingerprint\":\"" +
                              Probe::Fingerprint() + "\",\"version\":\"" + Site::Version() + "\"}");
  EXPECT_TRUE(std::regex_match(Probe::Fingerprint(), std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(site->DeviceId.Get(), "dev-01");
  EXPECT_EQ(Json::Read<Saved>(DeviceJson()).deviceId, "dev-01");
  EXPECT_TRUE(download->Requests().empty());
}

TEST_F(SiteRegisterTest, AnswersWhateverTheStatus) {
  struct Case { std::string name; int status; std::string body, contentType; bool result; Text id; };
  std::vector<Case> cases = {
      {"500 with an id", 500, "{\"deviceId\":\"dev-5\"}", "application/json", true, "dev-5"},
      {"empty id", 200, "{\"deviceId\":\"\"}", "application/json", true, ""},
      {"refusal", 403, "{\"error\":\"banned\"}", "application/json", false, std::nullopt},
      {"null", 200, "null", "application/json", false, std::nullopt},
      {"misspelt member", 200, "{\"DeviceId\":\"x\"}", "", false, std::nullopt},
      {"UTF-16 charset", 200, Utf16Le(u"{\"deviceId\":\"\u0416\"}"),
       "application/json; charset=utf-16", true, "\xD0\x96"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(U8Path(JoinPath(dir, "device.json")));
    auto site = Ready();
    api->Push(c.status, c.body, c.contentType);
    EXPECT_EQ(site->Register(), c.result);
    EXPECT_EQ(site->DeviceId.Get(), c.id);
    EXPECT_EQ(Json::Read<Saved>(DeviceJson()).deviceId, c.id);
  }
}

TEST_F(SiteRegisterTest, ErrorsReachTheCaller) {
  struct Case { std::string name; std::function<void(FakeHttp&)> script; std::string type; };
  std::vector<Case> cases = {
      {"empty body", [](FakeHttp& h) { h.Push(200, ""); }, "JsonError"},
      {"HTML error page", [](FakeHttp& h) { h.Push(502, "<html>bad gateway</html>", "text/html"); }, "JsonError"},
      {"unknown charset", [](FakeHttp& h) { h.Push(200, "{}", "application/json; charset=x-klingon"); }, "JsonError"},
      {"time-out", [](FakeHttp& h) {
         h.SetHandler([](const HttpRequest&) -> HttpResponse { throw TimeoutError("net_http_request_timedout, 10"); });
       }, "TimeoutError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto site = Ready();
    c.script(*api);
    try {
      site->Register();
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.Type(), c.type);
    }
    EXPECT_FALSE(site->DeviceId.Get());
  }
}

TEST_F(SiteRegisterTest, SaveErrorEndsTheRegistration) {
  auto site = Ready();
  CreateDirs(JoinPath(dir, "device.json.tmp"));
  api->Push(200, "{\"deviceId\":\"dev-9\"}");
  EXPECT_THROW(site->Register(), std::exception);
  EXPECT_EQ(site->DeviceId.Get(), "dev-9");  // set before the save, as the save reads it
}

}  // namespace
