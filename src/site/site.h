#pragma once
// The site client: its two HTTPS clients, the device key and id, and what
// the site's answers leave behind. Fields are shared between threads without
// a lock held across work: each write replaces a whole value (Shared<T> for
// texts, records and keys; atomics for numbers and flags).
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/shared.h"
#include "site/crypto.h"
#include "site/http.h"
#include "site/sources.h"
#include "wire/records.h"

// A screenshot for the site: the JPEG (none when no picture could be taken)
// and how it was taken.
struct ShotPicture {
  std::optional<std::string> jpeg;
  std::string method;
};

// Platform parts a Site uses; tests replace them. Empty members take the
// product's default (WinHTTP, the TPM key store, DPAPI of the current user).
struct SiteOptions {
  // Install folder holding "device.json"; Program::Dir() when empty.
  std::string dir;
  HttpClientFactory makeClient;
  // As TpmKeys::Open, Create and Delete: Open gives none when there is no
  // such key and throws when the key store fails.
  std::function<std::shared_ptr<EcKey>(std::string_view name)> tpmOpen;
  std::function<std::shared_ptr<EcKey>(std::string_view name)> tpmCreate;
  std::function<void(std::string_view name)> tpmDelete;
  // Protects (true) or unprotects (false) data for the current user. Data
  // that this user cannot unprotect (another account's, damaged) throws
  // FormatError; other failures throw other kinds.
  std::function<std::string(std::string_view data, bool protect)> dpapi;
  // Takes the screenshot that a beat answer asks for; runs on the shot
  // thread. Empty: no picture (the shell hands in the game window's).
  std::function<ShotPicture()> captureShot;
  // Runs a body on a new thread; std::thread when empty.
  std::function<void(std::function<void()> body)> startThread;
  // Release verification key, base64 SubjectPublicKeyInfo;
  // BuildConfig::kReleaseKey when empty.
  std::string releaseKey;
  // What the report is made of; empty members give neutral values.
  ReportSources sources;
};

class Site {
 public:
  // Process-wide values.
  // The site base URL ("https://host[:port]"), BuildConfig::kSiteBase unless
  // UseBase was called before the first Site was made.
  static const std::string& Base();
  static void UseBase(std::string base);
  // "major.minor.build" of the executable's version resource; "1.0.0"
  // without one.
  static const std::string& Version();
  static std::string VersionText(std::optional<std::array<unsigned, 4>> version);
  static constexpr int kApiTimeoutMs = 10000;
  static constexpr int kDownloadTimeoutMs = 90000;
  // An answer of ApiClient: at most 4 MiB as received, 16 MiB decoded.
  static constexpr size_t kApiMaxBody = size_t{4} << 20;
  static constexpr size_t kApiMaxDecoded = size_t{16} << 20;

  Site();
  explicit Site(SiteOptions options);
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

 private:
  SiteOptions options_;
  std::string keyName_;

 public:
  // Update download and screenshot upload: 90 s, no decompression. Shared
  // with a running upload, which may outlive the Site.
  const std::shared_ptr<HttpClient> DownloadClient;
  // Registration and beat: 10 s, "gzip, deflate, br", the limits above.
  const std::unique_ptr<HttpClient> ApiClient;
  const std::string DeviceFile;

  Shared<std::shared_ptr<const EcKey>> Key;
  Shared<std::shared_ptr<const EcKey>> PendingKey;
  Shared<Text> DeviceId;
  Shared<Text> Nonce;
  Shared<Text> Status;
  Shared<Text> Ban;
  Shared<std::optional<::Account>> Account;
  Shared<Text> LoginCode;
  Shared<Text> PendingAction;
  Shared<std::optional<Update>> UpdateOffer;
  Shared<Text> ProbeAnswer;
  std::atomic<int> BeatInterval{10};
  std::atomic<bool> IsTpm{false};
  std::atomic<bool> RekeyTried{false};
  // 1 while a screenshot upload of this Site runs; shared with its thread.
  const std::shared_ptr<std::atomic<int>> ShotBusy = std::make_shared<std::atomic<int>>(0);

  // Makes sure Key is set and "device.json" records it. The key comes from
  // "device.json" when that is usable; a missing file, unreadable content or
  // a TPM key that is not there makes a new device (a TPM key, else a
  // software key) without an id, written to "device.json" at once. A file
  // that cannot be read, a DPAPI failure or a key-store failure is thrown
  // and the stored identity stays for the next try. A save that failed
  // before (SaveDue) is retried first.
  void LoadOrCreateKey();
  // Writes "device.json" from the current fields, replacing it atomically,
  // and clears SaveDue. Throws on DPAPI or file errors.
  void SaveDevice();
  // "device.json" lags behind the fields (a new key, a registration or a
  // confirmed move into the TPM whose save failed).
  std::atomic<bool> SaveDue{false};

  struct RekeyOffer {
    bool moved = false;
    Text publicKey;  // base64 SubjectPublicKeyInfo of PendingKey
    Text proof;      // base64 signature of "rekey." + nonce by PendingKey
  };
  // Prepares the move of a software key into the TPM. `features` is called
  // only when a new TPM key might be made (the protections list).
  RekeyOffer TryRekey(std::string_view nonce, const std::function<std::vector<Probe::Feature>()>& features);

  // Registers the device: true when the site gave a device id (stored in
  // DeviceId and "device.json"). Network, time-out, JSON and save errors
  // are thrown.
  bool Register();

  // One beat: a report signed along the nonce chain (none without a nonce),
  // then the answer applied. True when an answer record was applied; false
  // when registration gave false or the answer was null; the registration's
  // result when the site did not know the device. Errors are thrown.
  bool Beat();
  SecState BuildSecState();
  // The ok of the first feature with this key; false when none has it.
  static bool FeatureOk(std::string_view key, const std::vector<Probe::Feature>& features);

  // What one screenshot upload works with: the values of the Site when it
  // was asked for, so the upload needs no Site.
  struct ShotJob {
    std::string token;
    Text deviceId;
    std::shared_ptr<const EcKey> key;
    std::shared_ptr<HttpClient> client;
    std::function<ShotPicture()> capture;
    std::shared_ptr<std::atomic<int>> busy;
  };
  // Starts the shot thread for a token unless an upload runs (ShotBusy 0 to
  // 1); a thread that cannot start releases ShotBusy and throws.
  void StartShot(const std::string& token);
  // The shot thread's body: the upload in the background mode, then
  // ShotBusy back to 0.
  static void ShotThread(const std::shared_ptr<const ShotJob>& job);
  // Takes the picture and uploads it, or reports signed that there is none;
  // logs the result or the error's type name and never throws.
  static void SendShot(const ShotJob& job);

  // Whether the offer carries a release signature by the release key over
  // its version and digest. Never throws.
  bool VerifyUpdate(const Update& offer) const;
  // Downloads a verified offer into the folder "update" and returns the path
  // of "VelkZintor.exe" there; none when the signature or the digest does not
  // hold. The body goes to a temporary file (at most Release::kMaxBytes) that
  // is renamed only once both checks hold and is deleted otherwise. Network,
  // status and file errors are thrown.
  std::optional<std::string> Download(const Update& offer);

  // The TPM key name of this install folder, and the key store's delete.
  const std::string& TpmKeyName() const { return keyName_; }
  void TpmDelete(std::string_view name) const { options_.tpmDelete(name); }

 private:
  Payload BuildReport(const std::string& nonce, const Text& act);
  std::shared_ptr<const EcKey> SoftKeyOf(const Saved& saved) const;
  void ApplyAnswer(const BeatOut& answer, const Text& act, const Text& payload);
};
