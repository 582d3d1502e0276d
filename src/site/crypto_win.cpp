// CNG (BCrypt) implementation of the crypto interface.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/error.h"
#include "base/scoped.h"
#include "site/cng_win.h"
#include "site/crypto.h"
#include "site/der.h"

namespace {

void Check(const char* call, NTSTATUS st) {
  if (st < 0) Cng::Fail(call, st);
}

// Algorithm providers, opened once per process and kept.
BCRYPT_ALG_HANDLE Provider(const wchar_t* alg) {
  BCRYPT_ALG_HANDLE h = nullptr;
  Check("BCryptOpenAlgorithmProvider", BCryptOpenAlgorithmProvider(&h, alg, nullptr, 0));
  return h;
}
BCRYPT_ALG_HANDLE Sha256Alg() {
  static BCRYPT_ALG_HANDLE h = Provider(BCRYPT_SHA256_ALGORITHM);
  return h;
}
BCRYPT_ALG_HANDLE EcdsaAlg() {
  static BCRYPT_ALG_HANDLE h = Provider(BCRYPT_ECDSA_P256_ALGORITHM);
  return h;
}

void DestroyKey(BCRYPT_KEY_HANDLE h) { BCryptDestroyKey(h); }
// A CNG key (BCryptDestroyKey).
using KeyHandle = Scoped<BCRYPT_KEY_HANDLE, DestroyKey>;

std::string ExportBlob(BCRYPT_KEY_HANDLE key, const wchar_t* type) {
  ULONG size = 0;
  Check("BCryptExportKey", BCryptExportKey(key, nullptr, type, nullptr, 0, &size, 0));
  std::string blob(size, '\0');
  Check("BCryptExportKey", BCryptExportKey(key, nullptr, type, reinterpret_cast<PUCHAR>(blob.data()), size, &size, 0));
  blob.resize(size);
  return blob;
}

std::string MakeBlob(ULONG magic, const Der::EcPoint& q, const std::string* d) {
  BCRYPT_ECCKEY_BLOB head{magic, 32};
  std::string blob(reinterpret_cast<const char*>(&head), sizeof head);
  blob += q.x + q.y;
  if (d) blob += *d;
  return blob;
}

bool VerifyWith(BCRYPT_KEY_HANDLE key, std::string_view data, std::string_view sig) {
  if (sig.size() != 64) return false;
  Crypto::Digest h = Crypto::Sha256(data);
  std::string s(sig);
  return BCryptVerifySignature(key, nullptr, h.data(), ULONG(h.size()), reinterpret_cast<PUCHAR>(s.data()),
                               ULONG(s.size()), 0) >= 0;
}

class CngSoftKey final : public SoftKey {
 public:
  CngSoftKey() = default;
  KeyHandle key;

 private:
  mutable std::mutex signing_;

 public:

  std::string PublicKeySpki() const override {
    std::string blob = ExportBlob(key.Get(), BCRYPT_ECCPUBLIC_BLOB);
    return Der::Spki({Cng::BlobPart(blob, 0), Cng::BlobPart(blob, 1)});
  }
  std::string Sign(std::string_view data) const override {
    Crypto::Digest h = Crypto::Sha256(data);
    std::string sig(64, '\0');
    ULONG len = 0;
    // Beat and screenshot threads may sign at once; CNG does not promise
    // that one key handle serves them concurrently.
    std::lock_guard<std::mutex> lock(signing_);
    Check("BCryptSignHash", BCryptSignHash(key.Get(), nullptr, h.data(), ULONG(h.size()),
                                           reinterpret_cast<PUCHAR>(sig.data()), ULONG(sig.size()), &len, 0));
    if (len != 64) throw CryptoError("unexpected signature size");
    return sig;
  }
  bool Verify(std::string_view data, std::string_view sig) const override { return VerifyWith(key.Get(), data, sig); }
  std::string ExportPkcs8() const override {
    std::string blob = ExportBlob(key.Get(), BCRYPT_ECCPRIVATE_BLOB);
    return Der::Pkcs8(Cng::BlobPart(blob, 2), {Cng::BlobPart(blob, 0), Cng::BlobPart(blob, 1)});
  }
};

}  // namespace

namespace Crypto {

Digest Sha256(std::string_view data) {
  Digest out{};
  BCRYPT_HASH_HANDLE h = nullptr;
  Check("BCryptCreateHash", BCryptCreateHash(Sha256Alg(), &h, nullptr, 0, nullptr, 0, 0));
  NTSTATUS st = BCryptHashData(h, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), ULONG(data.size()), 0);
  if (st >= 0) st = BCryptFinishHash(h, out.data(), ULONG(out.size()), 0);
  BCryptDestroyHash(h);
  Check("BCryptHashData", st);
  return out;
}

Sha256Stream::Sha256Stream() {
  BCRYPT_HASH_HANDLE h = nullptr;
  Check("BCryptCreateHash", BCryptCreateHash(Sha256Alg(), &h, nullptr, 0, nullptr, 0, 0));
  state_ = h;
}

Sha256Stream::~Sha256Stream() { BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_)); }

void Sha256Stream::Add(std::string_view data) {
  // One call takes at most ULONG bytes.
  while (!data.empty()) {
    size_t n = std::min<size_t>(data.size(), 1u << 30);
    Check("BCryptHashData", BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(state_),
                                           reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), ULONG(n), 0));
    data.remove_prefix(n);
  }
}

Digest Sha256Stream::Finish() {
  Digest out{};
  Check("BCryptFinishHash", BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(state_), out.data(), ULONG(out.size()), 0));
  return out;
}

std::string RandomBytes(size_t count) {
  std::string out(count, '\0');
  Check("BCryptGenRandom", BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), ULONG(count),
                                           BCRYPT_USE_SYSTEM_PREFERRED_RNG));
  return out;
}

bool VerifySpki(std::string_view spkiDer, std::string_view data, std::string_view signature) {
  try {
    Der::EcPoint q = Der::ParseSpki(spkiDer);
    std::string blob = MakeBlob(BCRYPT_ECDSA_PUBLIC_P256_MAGIC, q, nullptr);
    KeyHandle key;
    Check("BCryptImportKeyPair",
          BCryptImportKeyPair(EcdsaAlg(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.Out(),
                              reinterpret_cast<PUCHAR>(blob.data()), ULONG(blob.size()), 0));
    return VerifyWith(key.Get(), data, signature);
  } catch (const Error&) {
    return false;
  }
}

}  // namespace Crypto

std::shared_ptr<SoftKey> SoftKey::Generate() {
  auto k = std::make_shared<CngSoftKey>();
  Check("BCryptGenerateKeyPair", BCryptGenerateKeyPair(EcdsaAlg(), k->key.Out(), 256, 0));
  Check("BCryptFinalizeKeyPair", BCryptFinalizeKeyPair(k->key.Get(), 0));
  return k;
}

std::shared_ptr<SoftKey> SoftKey::ImportPkcs8(std::string_view der) {
  Der::EcPrivate p = Der::ParsePkcs8(der);
  // CNG's private blob carries the public point; keys without it are not
  // produced by this client or by OpenSSL.
  if (!p.pub) throw CryptoError("PKCS#8 key without its public key");
  std::string blob = MakeBlob(BCRYPT_ECDSA_PRIVATE_P256_MAGIC, *p.pub, &p.d);
  auto k = std::make_shared<CngSoftKey>();
  NTSTATUS st = BCryptImportKeyPair(EcdsaAlg(), nullptr, BCRYPT_ECCPRIVATE_BLOB, k->key.Out(),
                                    reinterpret_cast<PUCHAR>(blob.data()), ULONG(blob.size()), 0);
  SecureZeroMemory(blob.data(), blob.size());
  Check("BCryptImportKeyPair", st);
  return k;
}
