// OpenSSL implementation of the crypto interface, for the native build.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>

#include "base/error.h"
#include "site/crypto.h"

namespace {

struct PkeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct CtxFree { void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); } };
struct SigFree { void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); } };
struct P8Free { void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); } };
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

[[noreturn]] void Fail(const char* what) { throw CryptoError(std::string(what) + " failed"); }

bool IsP256(EVP_PKEY* k) {
  if (EVP_PKEY_get_base_id(k) != EVP_PKEY_EC) return false;
  char name[64] = {};
  size_t len = 0;
  return EVP_PKEY_get_group_name(k, name, sizeof name, &len) == 1 && std::string_view(name, len) == "prime256v1";
}

std::string SpkiOf(EVP_PKEY* k) {
  unsigned char* out = nullptr;
  int n = i2d_PUBKEY(k, &out);
  if (n <= 0) Fail("i2d_PUBKEY");
  std::string der(reinterpret_cast<char*>(out), size_t(n));
  OPENSSL_free(out);
  return der;
}

std::string SignWith(EVP_PKEY* k, std::string_view data) {
  Crypto::Digest h = Crypto::Sha256(data);
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(k, nullptr));
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1) Fail("EVP_PKEY_sign_init");
  size_t len = 0;
  if (EVP_PKEY_sign(ctx.get(), nullptr, &len, h.data(), h.size()) != 1) Fail("EVP_PKEY_sign");
  std::string der(len, '\0');
  if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &len, h.data(), h.size()) != 1)
    Fail("EVP_PKEY_sign");
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &p, long(len)));
  if (!sig) Fail("d2i_ECDSA_SIG");
  std::string out(64, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), o, 32) != 32 || BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), o + 32, 32) != 32)
    Fail("BN_bn2binpad");
  return out;
}

bool VerifyWith(EVP_PKEY* k, std::string_view data, std::string_view sig) {
  if (sig.size() != 64) return false;
  auto* s = reinterpret_cast<const unsigned char*>(sig.data());
  std::unique_ptr<ECDSA_SIG, SigFree> es(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(s, 32, nullptr);
  BIGNUM* ss = BN_bin2bn(s + 32, 32, nullptr);
  if (!es || !r || !ss || ECDSA_SIG_set0(es.get(), r, ss) != 1) {
    BN_free(r);
    BN_free(ss);
    return false;
  }
  unsigned char* der = nullptr;
  int n = i2d_ECDSA_SIG(es.get(), &der);
  if (n <= 0) return false;
  Crypto::Digest h = Crypto::Sha256(data);
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(k, nullptr));
  bool ok = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
            EVP_PKEY_verify(ctx.get(), der, size_t(n), h.data(), h.size()) == 1;
  OPENSSL_free(der);
  return ok;
}

class OsslSoftKey final : public SoftKey {
 public:
  explicit OsslSoftKey(Pkey k) : k_(std::move(k)) {}
  std::string PublicKeySpki() const override { return SpkiOf(k_.get()); }
  std::string Sign(std::string_view data) const override { return SignWith(k_.get(), data); }
  bool Verify(std::string_view data, std::string_view sig) const override { return VerifyWith(k_.get(), data, sig); }
  std::string ExportPkcs8() const override {
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> info(EVP_PKEY2PKCS8(k_.get()));
    if (!info) Fail("EVP_PKEY2PKCS8");
    unsigned char* out = nullptr;
    int n = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &out);
    if (n <= 0) Fail("i2d_PKCS8_PRIV_KEY_INFO");
    std::string der(reinterpret_cast<char*>(out), size_t(n));
    OPENSSL_clear_free(out, size_t(n));
    return der;
  }

 private:
  Pkey k_;
};

}  // namespace

namespace Crypto {

Digest Sha256(std::string_view data) {
  Digest out{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1) Fail("EVP_Digest");
  return out;
}

Sha256Stream::Sha256Stream() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    Fail("EVP_DigestInit_ex");
  }
  state_ = ctx;
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_)); }

void Sha256Stream::Add(std::string_view data) {
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), data.data(), data.size()) != 1) Fail("EVP_DigestUpdate");
}

Digest Sha256Stream::Finish() {
  Digest out{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state_), out.data(), &len) != 1) Fail("EVP_DigestFinal_ex");
  return out;
}

std::string RandomBytes(size_t count) {
  std::string out(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(count)) != 1) Fail("RAND_bytes");
  return out;
}

bool VerifySpki(std::string_view spkiDer, std::string_view data, std::string_view signature) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(spkiDer.data());
  Pkey k(d2i_PUBKEY(nullptr, &p, long(spkiDer.size())));
  if (!k || p != reinterpret_cast<const unsigned char*>(spkiDer.data()) + spkiDer.size() || !IsP256(k.get()))
    return false;
  return VerifyWith(k.get(), data, signature);
}

}  // namespace Crypto

std::shared_ptr<SoftKey> SoftKey::Generate() {
  Pkey k(EVP_EC_gen("P-256"));
  if (!k) Fail("EVP_EC_gen");
  return std::make_shared<OsslSoftKey>(std::move(k));
}

std::shared_ptr<SoftKey> SoftKey::ImportPkcs8(std::string_view der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(der.size())));
  if (!info || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
    throw CryptoError("bad key data: not PKCS#8");
  Pkey k(EVP_PKCS82PKEY(info.get()));
  if (!k || !IsP256(k.get())) throw CryptoError("bad key data: not a P-256 key");
  return std::make_shared<OsslSoftKey>(std::move(k));
}
