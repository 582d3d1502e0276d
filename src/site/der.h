#pragma once
// DER forms of P-256 keys: SubjectPublicKeyInfo and PKCS#8 PrivateKeyInfo
// (RFC 5480, RFC 5915, RFC 5208), built and parsed from the raw numbers.
#include <optional>
#include <string>
#include <string_view>

namespace Der {

// Raw P-256 numbers, 32 bytes each, big-endian.
struct EcPoint {
  std::string x, y;
};
struct EcPrivate {
  std::string d;
  std::optional<EcPoint> pub;  // none when the PKCS#8 leaves it out
};

// 91 bytes: the algorithm id-ecPublicKey with prime256v1 and the
// uncompressed point.
std::string Spki(const EcPoint& q);
// Throws CryptoError unless it is a P-256 key with an uncompressed point.
EcPoint ParseSpki(std::string_view der);

// 138 bytes: version 0, the algorithm, and an ECPrivateKey (version 1, d,
// the public key) without its own parameters.
std::string Pkcs8(const std::string& d, const EcPoint& q);
// Accepts the optional parameters and public key of ECPrivateKey; throws
// CryptoError unless it is a P-256 private key.
EcPrivate ParsePkcs8(std::string_view der);

}  // namespace Der
