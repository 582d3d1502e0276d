// TPM keys through NCrypt and the Platform Crypto Provider.
#include <windows.h>
#include <ncrypt.h>

#include <mutex>
#include <utility>

#include "base/error.h"
#include "base/program.h"
#include "base/scoped.h"
#include "base/text.h"
#include "site/cng_win.h"
#include "site/der.h"
#include "site/tpm_keys.h"

namespace {

constexpr const wchar_t* kProvider = L"Microsoft Platform Crypto Provider";

void FreeNcrypt(NCRYPT_HANDLE h) { NCryptFreeObject(h); }
// A key storage provider or a key (NCryptFreeObject).
using NcryptHandle = Scoped<NCRYPT_HANDLE, FreeNcrypt>;

// Passes any status other than success to Cng::Fail under the name of the call, so the callers
// below go on only after success.
void Check(const char* call, SECURITY_STATUS st) {
  if (st != ERROR_SUCCESS) Cng::Fail(call, st);
}


void OpenProvider(NcryptHandle& prov) {
  Check("NCryptOpenStorageProvider", NCryptOpenStorageProvider(prov.Out(), kProvider, 0));
}

// Opens the named key; false when the provider has no key of that name.
bool OpenKey(NCRYPT_PROV_HANDLE prov, const std::wstring& name, NcryptHandle& key) {
  SECURITY_STATUS st = NCryptOpenKey(prov, key.Out(), name.c_str(), 0, 0);
  // Only a missing key is an ordinary answer here; a PC without a key store still goes to Check as
  // a failure.
  if (TpmKeys::ClassifyOpenStatus(uint32_t(st)) == TpmKeys::OpenAnswer::NoSuchKey) return false;
  Check("NCryptOpenKey", st);
  return true;
}

// An EcKey that holds only a provider handle, while the private key stays in the key store. Open
// and Create fill the handle through key.Out() after construction, so no method may be called
// before that has succeeded.
class TpmKey final : public EcKey {
 public:
  NcryptHandle key;

 private:
  mutable std::mutex signing_;

 public:

  std::string PublicKeySpki() const override {
    NCRYPT_KEY_HANDLE k = NCRYPT_KEY_HANDLE(key.Get());
    DWORD size = 0;
    // The first call passes no buffer and only learns the size; the second one fills the blob.
    Check("NCryptExportKey", NCryptExportKey(k, 0, BCRYPT_ECCPUBLIC_BLOB, nullptr, nullptr, 0, &size, 0));
    std::string blob(size, '\0');
    Check("NCryptExportKey", NCryptExportKey(k, 0, BCRYPT_ECCPUBLIC_BLOB, nullptr,
                                             reinterpret_cast<PBYTE>(blob.data()), size, &size, 0));
    blob.resize(size);
    // The blob is a header followed by the X and Y coordinates, 32 bytes each for P-256; these two
    // parts go into the SPKI.
    return Der::Spki({Cng::BlobPart(blob, 0), Cng::BlobPart(blob, 1)});
  }
  std::string Sign(std::string_view data) const override {
    Crypto::Digest h = Crypto::Sha256(data);
    // The provider gives a P-256 signature as raw r and s, 32 bytes each and not DER, hence
    // exactly 64 bytes.
    std::string sig(64, '\0');
    DWORD len = 0;
    std::lock_guard<std::mutex> lock(signing_);  // one signer at a time per key handle
    Check("NCryptSignHash", NCryptSignHash(NCRYPT_KEY_HANDLE(key.Get()), nullptr, h.data(), DWORD(h.size()),
                                           reinterpret_cast<PBYTE>(sig.data()), DWORD(sig.size()), &len, 0));
    if (len != 64) throw CryptoError("unexpected signature size");
    return sig;
  }
  bool Verify(std::string_view data, std::string_view sig) const override {
    // A signature of another length, such as a DER one of 70 bytes, is refused without asking the
    // provider.
    if (sig.size() != 64) return false;
    Crypto::Digest h = Crypto::Sha256(data);
    std::string s(sig);
    // Any status but success reads as false, so a provider error looks the same to the caller as a
    // wrong signature.
    return NCryptVerifySignature(NCRYPT_KEY_HANDLE(key.Get()), nullptr, h.data(), DWORD(h.size()),
                                 reinterpret_cast<PBYTE>(s.data()), DWORD(s.size()), 0) == ERROR_SUCCESS;
  }
};

}  // namespace

namespace TpmKeys {

std::shared_ptr<EcKey> Open(std::string_view name) {
  NcryptHandle prov;
  // Follows the call that st came from, so the error at the end names the right one.
  const char* call = "NCryptOpenStorageProvider";
  SECURITY_STATUS st = NCryptOpenStorageProvider(prov.Out(), kProvider, 0);
  auto k = std::make_shared<TpmKey>();
  // Opening the provider and opening the key share st, so one classification below serves both
  // steps.
  if (st == ERROR_SUCCESS) {
    call = "NCryptOpenKey";
    st = NCryptOpenKey(NCRYPT_PROV_HANDLE(prov.Get()), k->key.Out(), Widen(name).c_str(), 0, 0);
  }
  if (st == ERROR_SUCCESS) return k;
  const OpenAnswer answer = ClassifyOpenStatus(uint32_t(st));
  // Tested before the log line because a missing key is an expected answer and is not logged.
  if (answer == OpenAnswer::NoSuchKey) return nullptr;
  Program::Log("TPM: открыть ключ — CryptoError");
  if (answer == OpenAnswer::NoKeyStore) return nullptr;
  // Only OpenAnswer::Failure gets here. Cng::Fail must not return, since no value follows it.
  Cng::Fail(call, st);
}

std::shared_ptr<EcKey> Create(std::string_view name) {
  try {
    NcryptHandle prov;
    OpenProvider(prov);
    std::wstring wname = Widen(name);
    // Without NCRYPT_OVERWRITE_KEY_FLAG a key of that name stays and the
    // call fails with NTE_EXISTS: it may be the one a device file names.
    auto k = std::make_shared<TpmKey>();
    NCRYPT_KEY_HANDLE* out = k->key.Out();
    Check("NCryptCreatePersistedKey",
          NCryptCreatePersistedKey(NCRYPT_PROV_HANDLE(prov.Get()), out, BCRYPT_ECDSA_P256_ALGORITHM, wname.c_str(), 0, 0));
    // Read only after the create call has filled the wrapper.
    NCRYPT_KEY_HANDLE h = NCRYPT_KEY_HANDLE(k->key.Get());
    // Export policy 0 keeps the private key from being exported, and the usage flag limits the key
    // to signing. Both have to be set before NCryptFinalizeKey, which completes the key and makes
    // it usable.
    DWORD exportPolicy = 0, usage = NCRYPT_ALLOW_SIGNING_FLAG;
    Check("NCryptSetProperty", NCryptSetProperty(h, NCRYPT_EXPORT_POLICY_PROPERTY, reinterpret_cast<PBYTE>(&exportPolicy),
                                                 sizeof exportPolicy, NCRYPT_PERSIST_FLAG));
    Check("NCryptSetProperty", NCryptSetProperty(h, NCRYPT_KEY_USAGE_PROPERTY, reinterpret_cast<PBYTE>(&usage),
                                                 sizeof usage, NCRYPT_PERSIST_FLAG));
    // The silent flag forbids the provider to show any window; if it would need one, the call
    // fails instead.
    Check("NCryptFinalizeKey", NCryptFinalizeKey(h, NCRYPT_SILENT_FLAG));
    const std::string probe("\x01\x02\x03", 3);
    // The key is already persisted at this point, so a failed check has to delete it by name, or
    // the name would stay taken and later Create calls would fail. The own handle is closed first,
    // as Delete opens another.
    if (!k->Verify(probe, k->Sign(probe))) {
      k.reset();
      Delete(name);
      return nullptr;
    }
    return k;
  } catch (...) {
    Program::Log("TPM: создать ключ — " + CurrentErrorType() + ": " + CurrentErrorMessage());
    return nullptr;
  }
}

void Delete(std::string_view name) {
  try {
    NcryptHandle prov;
    OpenProvider(prov);
    NcryptHandle key;
    if (!OpenKey(NCRYPT_PROV_HANDLE(prov.Get()), Widen(name), key)) return;
    // NCryptDeleteKey frees the handle as well.
    if (NCryptDeleteKey(NCRYPT_KEY_HANDLE(key.Get()), 0) == ERROR_SUCCESS) key.Release();
  } catch (...) {
  }
}

}  // namespace TpmKeys
