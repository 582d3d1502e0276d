#include "site/site.h"

#include <thread>

#include "base/error.h"
#include "base/fs.h"
#include "base/program.h"
#include "build_config.h"
#include "site/fingerprint.h"
#include "site/tpm_keys.h"
#include "wire/charset.h"
#include "wire/json.h"

// Defined per platform (site_win.cpp, site_posix.cpp).
std::optional<std::array<unsigned, 4>> OwnFileVersion();
std::string ProtectForUser(std::string_view data, bool protect);

namespace {

std::string& BaseStorage() {
  static std::string base = BuildConfig::kSiteBase;
  return base;
}

SiteOptions WithDefaults(SiteOptions o) {
  if (o.dir.empty()) o.dir = Program::Dir();
  if (!o.makeClient) o.makeClient = MakeHttpClient;
  if (!o.tpmOpen) o.tpmOpen = TpmKeys::Open;
  if (!o.tpmCreate) o.tpmCreate = TpmKeys::Create;
  if (!o.tpmDelete) o.tpmDelete = TpmKeys::Delete;
  if (!o.dpapi) o.dpapi = ProtectForUser;
  if (!o.captureShot) o.captureShot = [] { return ShotPicture{}; };
  if (!o.startThread) o.startThread = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
  if (o.releaseKey.empty()) o.releaseKey = BuildConfig::kReleaseKey;
  o.sources = WithNeutralDefaults(std::move(o.sources));
  return o;
}

}  // namespace

const std::string& Site::Base() { return BaseStorage(); }
void Site::UseBase(std::string base) { BaseStorage() = std::move(base); }

std::string Site::VersionText(std::optional<std::array<unsigned, 4>> v) {
  if (!v) return "1.0.0";
  return std::to_string((*v)[0]) + "." + std::to_string((*v)[1]) + "." + std::to_string((*v)[2]);
}

const std::string& Site::Version() {
  static const std::string version = VersionText(OwnFileVersion());
  return version;
}

Site::Site() : Site(SiteOptions{}) {}

Site::Site(SiteOptions options)
    : options_(WithDefaults(std::move(options))),
      keyName_(TpmKeys::KeyNameFor(options_.dir)),
      DownloadClient(options_.makeClient({Base(), kDownloadTimeoutMs, false})),
      ApiClient(options_.makeClient({Base(), kApiTimeoutMs, true, kApiMaxBody, kApiMaxDecoded})),
      DeviceFile(JoinPath(options_.dir, "device.json")) {}

namespace {

// The record in the text of "device.json"; none when it is not one.
std::optional<Saved> ParseDevice(const std::string& bytes) {
  try {
    return Json::Read<std::optional<Saved>>(DecodeStoredText(bytes));
  } catch (const Error& e) {
    if (e.Type() != "JsonError") throw;
    return std::nullopt;
  }
}

}  // namespace

// The software key of a record; none when the record holds no usable key.
// DPAPI failures other than data this user cannot unprotect are thrown.
std::shared_ptr<const EcKey> Site::SoftKeyOf(const Saved& saved) const {
  if (!saved.key) return nullptr;
  std::string pkcs8;
  try {
    pkcs8 = options_.dpapi(Crypto::Base64Decode(*saved.key), false);
  } catch (const Error& e) {
    if (e.Type() != "FormatError") throw;
    return nullptr;
  }
  try {
    return SoftKey::ImportPkcs8(pkcs8);
  } catch (const Error&) {
    return nullptr;
  }
}

void Site::LoadOrCreateKey() {
  if (Key.Get()) {
    if (SaveDue) SaveDevice();
    return;
  }
  // A file that is there but cannot be read throws: its identity stays.
  std::optional<std::string> bytes = ReadFileIfPresent(DeviceFile);
  std::optional<Saved> saved = bytes ? ParseDevice(*bytes) : std::nullopt;
  if (saved) {
    if (saved->tpm) {
      if (auto key = options_.tpmOpen(saved->key.value_or(""))) {
        Key.Set(std::move(key));
        IsTpm = true;
        DeviceId.Set(saved->deviceId);
        return;
      }
      Program::Log("ключ в TPM не открылся — новое устройство");
    } else if (auto key = SoftKeyOf(*saved)) {
      Key.Set(std::move(key));
      DeviceId.Set(saved->deviceId);
      return;
    }
  }
  // New device. The old record goes first and the new key is written at
  // once, so that no restart can pair the old id with the new key.
  if (bytes) WriteStoredText(DeviceFile, "null");
  if (auto key = options_.tpmCreate(keyName_)) {
    Key.Set(std::move(key));
    IsTpm = true;
  } else {
    Key.Set(SoftKey::Generate());
    IsTpm = false;
  }
  DeviceId.Set(std::nullopt);
  SaveDue = true;
  SaveDevice();
}

void Site::SaveDevice() {
  CreateDirs(options_.dir);
  Saved saved;
  saved.deviceId = DeviceId.Get();
  if (IsTpm) {
    saved.key = keyName_;
    saved.tpm = true;
  } else {
    auto soft = std::dynamic_pointer_cast<const SoftKey>(Key.Get());
    if (!soft) throw InvalidOperation("no software device key to save");
    saved.key = Crypto::Base64Encode(options_.dpapi(soft->ExportPkcs8(), true));
    saved.tpm = false;
  }
  WriteStoredText(DeviceFile, Json::Write(saved));
  SaveDue = false;
}

Site::RekeyOffer Site::TryRekey(std::string_view nonce,
                                const std::function<std::vector<Probe::Feature>()>& features) {
  if (IsTpm || RekeyTried || !DeviceId.Get()) return {};
  try {
    auto pending = PendingKey.Get();
    if (!pending) {
      bool tpmOk = false;
      for (const auto& f : features())
        if (f.key == "tpm" && f.ok) {
          tpmOk = true;
          break;
        }
      if (!tpmOk) {
        RekeyTried = true;
        return {};
      }
      pending = options_.tpmCreate(keyName_);
      if (!pending) {
        RekeyTried = true;
        return {};
      }
      PendingKey.Set(pending);
    }
    return {true, pending->PublicKeyBase64(), pending->SignBase64("rekey." + std::string(nonce))};
  } catch (...) {
    Program::Log("ключ в TPM: " + CurrentErrorType());
    options_.tpmDelete(keyName_);
    PendingKey.Set(nullptr);
    RekeyTried = true;
    return {};
  }
}

bool Site::Register() {
  auto key = Key.Get();
  if (!key) throw InvalidOperation("no device key");
  RegisterIn in{key->PublicKeyBase64(), Probe::Fingerprint(), Version()};
  HttpRequest req;
  req.method = "POST";
  req.url = "/api/zintor/register";
  req.contentType = std::string(Json::kContentType);
  req.body = Json::Write(in);
  HttpResponse res = ApiClient->Send(req);
  auto out = Json::Read<std::optional<RegisterOut>>(DecodeHttpText(res.body, res.contentType));
  if (!out || !out->deviceId) return false;
  DeviceId.Set(out->deviceId);
  SaveDue = true;
  SaveDevice();
  return true;
}
