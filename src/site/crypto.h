#pragma once
// Hashing, random bytes and ECDSA P-256 keys. The product uses CNG (BCrypt),
// the native build OpenSSL; both produce and accept the same bytes:
// SubjectPublicKeyInfo DER (91 bytes), PKCS#8 PrivateKeyInfo DER and
// signatures as r then s (64 bytes, big-endian).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Crypto {

using Digest = std::array<uint8_t, 32>;

Digest Sha256(std::string_view data);
// 64 lower-case hexadecimal digits of the SHA-256 of the bytes.
std::string Sha256Hex(std::string_view data);

// SHA-256 of data given in pieces. Throws CryptoError.
class Sha256Stream {
 public:
  Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  ~Sha256Stream();
  void Add(std::string_view data);
  // The digest of everything added; call once.
  Digest Finish();

 private:
  void* state_ = nullptr;
};
// Bytes from the system's cryptographic random generator.
std::string RandomBytes(size_t count);

// Standard base64 with "=" padding.
std::string Base64Encode(std::string_view bytes);
// Strict standard base64 (padding required, whitespace skipped); throws
// FormatError on anything else.
std::string Base64Decode(std::string_view text);

// Verifies an r-then-s signature over SHA-256(data) with a public key given
// as DER SubjectPublicKeyInfo. False for a bad signature or an unusable key.
bool VerifySpki(std::string_view spkiDer, std::string_view data, std::string_view signature);

}  // namespace Crypto

// An ECDSA P-256 signing key: a software key or a key in the TPM. Signing
// may run on several threads at once.
class EcKey {
 public:
  virtual ~EcKey() = default;
  // DER SubjectPublicKeyInfo, 91 bytes.
  virtual std::string PublicKeySpki() const = 0;
  // ECDSA with SHA-256 over the bytes; r then s, 64 bytes. Throws CryptoError.
  virtual std::string Sign(std::string_view data) const = 0;
  virtual bool Verify(std::string_view data, std::string_view signature) const = 0;

  // Base64 of PublicKeySpki (124 characters) and of Sign (88 characters).
  std::string PublicKeyBase64() const;
  std::string SignBase64(std::string_view text) const;
};

// A software key held in memory.
class SoftKey : public EcKey {
 public:
  // A fresh key on nistP256. Throws CryptoError.
  static std::shared_ptr<SoftKey> Generate();
  // From DER PKCS#8 PrivateKeyInfo. Throws CryptoError for unusable data.
  static std::shared_ptr<SoftKey> ImportPkcs8(std::string_view der);
  // DER PKCS#8 PrivateKeyInfo with the public key included (138 bytes).
  virtual std::string ExportPkcs8() const = 0;
};
