// The site client on the real platform parts under Wine: no TPM (NCrypt's
// Platform Crypto Provider answers NTE_NOT_SUPPORTED), DPAPI, the registry
// and volume facts, WinHTTP.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>

#include "app/program.h"
#include "base/error.h"
#include "base/fs.h"
#include "base/text.h"
#include "base/win32.h"
#include "site/crypto.h"
#include "site/fingerprint.h"
#include "site/http.h"
#include "site/site.h"
#include "site/tpm_keys.h"
#include "support/fake_http.h"
#include "support/test_support.h"
#include "wire/json.h"

namespace {

std::string LogText() {
  std::string path = JoinPath(Program::Dir(), "zintor.log");
  return FileExists(path) ? ReadFileBytes(path) : std::string();
}

class SiteWin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Program::UseDir(TempDir("site-win-program")); }
  void SetUp() override {
    dir = TempDir(std::string("site-win-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    logBefore = LogText().size();
  }
  std::unique_ptr<Site> Make() {
    SiteOptions o;
    o.dir = dir;
    return std::make_unique<Site>(std::move(o));
  }
  std::string NewLog() { return LogText().substr(logBefore); }
  void WriteDevice(std::string_view text) { WriteFileBytes(JoinPath(dir, "device.json"), text); }

  std::string dir;
  size_t logBefore = 0;
};

TEST_F(SiteWin, NoTpmGivesASoftwareKeyThatSurvivesARestart) {
  auto site = Make();
  site->LoadOrCreateKey();
  EXPECT_FALSE(site->IsTpm);
  EXPECT_NE(NewLog().find("TPM: создать ключ — CryptoError: "), std::string::npos) << NewLog();
  site->DeviceId.Set("dev-1");
  site->SaveDevice();
  auto saved = Json::Read<Saved>(ReadFileBytes(site->DeviceFile));
  EXPECT_FALSE(saved.tpm);
  // The stored key is DPAPI-protected, not the bare PKCS#8.
  auto soft = std::dynamic_pointer_cast<const SoftKey>(site->Key.Get());
  std::string blob = Crypto::Base64Decode(*saved.key);
  EXPECT_EQ(blob.find(soft->ExportPkcs8()), std::string::npos);
  EXPECT_EQ(Win32::Dpapi(blob, false), soft->ExportPkcs8());

  auto again = Make();
  again->LoadOrCreateKey();
  EXPECT_EQ(again->Key.Get()->PublicKeySpki(), site->Key.Get()->PublicKeySpki());
  EXPECT_EQ(again->DeviceId.Get(), "dev-1");
}

// device.json held open by another program without sharing: the beat fails
// and the stored identity stays; once the file is free the same pair beats
// on, without a new registration.
TEST_F(SiteWin, LockedDeviceFileKeepsTheIdentity) {
  auto first = Make();
  first->LoadOrCreateKey();
  first->DeviceId.Set("dev-1");
  first->SaveDevice();
  const std::string stored = ReadFileBytes(first->DeviceFile);

  FakeHttp* api = nullptr;
  SiteOptions o;
  o.dir = dir;
  o.makeClient = [&](const HttpClientOptions& opt) -> std::unique_ptr<HttpClient> {
    auto c = std::make_unique<FakeHttp>(opt);
    if (opt.decompress) api = c.get();
    return c;
  };
  Site site(std::move(o));
  {
    Win32::Handle lock(CreateFileW(Widen(site.DeviceFile).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(lock);
    for (int beat = 0; beat < 2; ++beat) {
      try {
        site.Beat();
        ADD_FAILURE() << "the beat went on";
      } catch (const Error& e) {
        EXPECT_EQ(e.Type(), "IoError") << e.Message();
      }
      EXPECT_FALSE(site.Key.Get());
    }
  }
  EXPECT_EQ(ReadFileBytes(site.DeviceFile), stored);
  EXPECT_TRUE(api->Requests().empty());
  api->Push(200, R"({"nonce":"n1","status":"ok"})");
  EXPECT_TRUE(site.Beat());
  ASSERT_EQ(api->Requests().size(), 1u);
  EXPECT_EQ(api->Requests()[0].body, R"({"deviceId":"dev-1"})");
  EXPECT_EQ(site.Key.Get()->PublicKeySpki(), first->Key.Get()->PublicKeySpki());
  EXPECT_EQ(ReadFileBytes(site.DeviceFile), stored);
}

TEST_F(SiteWin, TpmDeviceWhoseKeyDoesNotOpen) {
  WriteDevice("{\"deviceId\":\"dev-000123\",\"key\":\"VelkZintor-0123456789AB\",\"tpm\":true}");
  auto site = Make();
  site->LoadOrCreateKey();
  std::string log = NewLog();
  EXPECT_NE(log.find("TPM: открыть ключ — CryptoError\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ключ в TPM не открылся — новое устройство\r\n"), std::string::npos) << log;
  EXPECT_FALSE(site->DeviceId.Get());
  EXPECT_FALSE(site->IsTpm);
  ASSERT_TRUE(site->Key.Get());
}

TEST_F(SiteWin, KeyFromAnotherAccountMakesANewDeviceSilently) {
  // Base64 of bytes that are no DPAPI blob of this user.
  WriteDevice("{\"deviceId\":\"dev-7\",\"key\":\"" + Crypto::Base64Encode(Crypto::RandomBytes(200)) +
              "\",\"tpm\":false}");
  auto site = Make();
  site->LoadOrCreateKey();
  EXPECT_FALSE(site->DeviceId.Get());
  EXPECT_EQ(NewLog().find("ключ в TPM не открылся"), std::string::npos);
  EXPECT_EQ(NewLog().find("TPM: открыть"), std::string::npos);
}

TEST_F(SiteWin, TpmKeysWithoutATpm) {
  EXPECT_FALSE(TpmKeys::Open("VelkZintor-000000000000"));
  EXPECT_FALSE(TpmKeys::Create("VelkZintor-000000000000"));
  TpmKeys::Delete("VelkZintor-000000000000");
  EXPECT_TRUE(std::regex_match(TpmKeys::KeyName(), std::regex("VelkZintor-[0-9A-F]{12}")));
  EXPECT_EQ(TpmKeys::KeyName(), TpmKeys::KeyNameFor(Program::Dir()));
}

TEST(SiteWinVersion, TestProgramHasNoVersionResource) { EXPECT_EQ(Site::Version(), "1.0.0"); }

class SiteFingerprint : public ::testing::Test {
 protected:
  // Reads, changes and restores HKLM\SOFTWARE\Microsoft\Cryptography\MachineGuid.
  static std::optional<std::wstring> Guid() {
    wchar_t buf[256];
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid", RRF_RT_REG_SZ, nullptr,
                     buf, &size) != ERROR_SUCCESS)
      return std::nullopt;
    return std::wstring(buf);
  }
  static void SetGuid(const std::optional<std::wstring>& v) {
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_SET_VALUE, &k), 0);
    if (v)
      RegSetValueExW(k, L"MachineGuid", 0, REG_SZ, reinterpret_cast<const BYTE*>(v->c_str()),
                     DWORD((v->size() + 1) * sizeof(wchar_t)));
    else
      RegDeleteValueW(k, L"MachineGuid");
    RegCloseKey(k);
  }
};

TEST_F(SiteFingerprint, TextAndHash) {
  std::string root = Probe::SystemRoot();
  EXPECT_TRUE(std::regex_match(root, std::regex("[A-Za-z]:\\\\"))) << root;
  std::string serial = Probe::VolumeSerial(root);
  EXPECT_TRUE(std::regex_match(serial, std::regex("[0-9a-f]{8}"))) << serial;
  std::string text = Probe::FingerprintText(root);
  auto guid = Guid();
  ASSERT_TRUE(guid);
  EXPECT_EQ(text.rfind(Narrow(*guid) + "|", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 9), "|" + serial);
  EXPECT_EQ(Probe::Fingerprint(), Crypto::Sha256Hex(text));
  EXPECT_TRUE(std::regex_match(Probe::Fingerprint(), std::regex("[0-9a-f]{64}")));
}

TEST_F(SiteFingerprint, MissingMachineGuidAndFailingVolume) {
  auto guid = Guid();
  ASSERT_TRUE(guid);
  SetGuid(std::nullopt);
  std::string text = Probe::FingerprintText(Probe::SystemRoot());
  SetGuid(guid);
  EXPECT_EQ(text.substr(0, 1), "|") << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 2);

  EXPECT_EQ(Probe::VolumeSerial("Q:\\"), "");
  std::string noVolume = Probe::FingerprintText("Q:\\");
  EXPECT_EQ(noVolume.back(), '|') << noVolume;
  EXPECT_EQ(noVolume, Probe::FingerprintText(Probe::SystemRoot()).substr(0, noVolume.size()));
}

TEST(SiteWinHttp, RefusedConnectionIsAnHttpError) {
  // Nothing listens on port 1.
  auto client = MakeHttpClient({"https://localhost:1", 10000, true});
  try {
    client->Send({"GET", "/api/zintor/beat"});
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Type(), "HttpError") << e.Message();
  }
}

}  // namespace
