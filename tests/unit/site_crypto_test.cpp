// The crypto interface on both implementations (OpenSSL natively, CNG under
// Wine) against keys and signatures made by OpenSSL.
#include <gtest/gtest.h>

#include "base/error.h"
#include "base/fs.h"
#include "site/crypto.h"
#include "site/der.h"
#include "support/test_support.h"

namespace {

std::string Fixture(const char* name) { return ReadFileBytes(TestData(std::string("site/") + name)); }
const std::string kFixtureMessage = "velk zintor fixture message";

TEST(SiteCrypto, Sha256KnownAnswers) {
  EXPECT_EQ(Crypto::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Crypto::Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(SiteCrypto, RandomBytesDiffer) {
  std::string a = Crypto::RandomBytes(32), b = Crypto::RandomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

TEST(SiteCrypto, Base64) {
  struct Case { std::string bytes, text; };
  for (const Case& c : std::vector<Case>{{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                         {"\xfb\xff", "+/8="}, {std::string("\0\0\0\0", 4), "AAAAAA=="}}) {
    EXPECT_EQ(Crypto::Base64Encode(c.bytes), c.text);
    EXPECT_EQ(Crypto::Base64Decode(c.text), c.bytes);
  }
  EXPECT_EQ(Crypto::Base64Decode("Zm9v\r\nZg=="), "foof");
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zg=a", "Zm9v!A==", "=Zg=", "Zg==Zg=="})
    EXPECT_THROW(Crypto::Base64Decode(bad), Error) << bad;
}

TEST(SiteCrypto, OpenSslKeyImportsAndRoundTripsExactly) {
  std::string pk8 = Fixture("openssl-p256.pk8");
  std::string spki = Fixture("openssl-p256.spki");
  auto key = SoftKey::ImportPkcs8(pk8);
  EXPECT_EQ(key->PublicKeySpki(), spki);
  EXPECT_EQ(key->ExportPkcs8(), pk8);
  // Its signatures verify with the public key alone.
  std::string sig = key->Sign("hello");
  ASSERT_EQ(sig.size(), 64u);
  EXPECT_TRUE(Crypto::VerifySpki(spki, "hello", sig));
  EXPECT_TRUE(key->Verify("hello", sig));
  EXPECT_FALSE(Crypto::VerifySpki(spki, "hellO", sig));
}

TEST(SiteCrypto, OpenSslSignatureVerifies) {
  std::string spki = Fixture("openssl-p256.spki");
  std::string sig = Fixture("openssl-p256.sig");
  EXPECT_TRUE(Crypto::VerifySpki(spki, kFixtureMessage, sig));
  std::string flipped = sig;
  flipped[40] ^= 1;
  EXPECT_FALSE(Crypto::VerifySpki(spki, kFixtureMessage, flipped));
  EXPECT_FALSE(Crypto::VerifySpki(spki, kFixtureMessage, sig.substr(0, 63)));
  EXPECT_FALSE(Crypto::VerifySpki(spki.substr(0, 90), kFixtureMessage, sig));
  EXPECT_FALSE(Crypto::VerifySpki("", kFixtureMessage, sig));
}

TEST(SiteCrypto, GeneratedKeyForms) {
  auto key = SoftKey::Generate();
  std::string spki = key->PublicKeySpki();
  EXPECT_EQ(spki.size(), 91u);
  EXPECT_EQ(spki.substr(0, 27), Fixture("openssl-p256.spki").substr(0, 27));  // same algorithm header
  EXPECT_EQ(key->PublicKeyBase64().size(), 124u);
  EXPECT_EQ(key->SignBase64("rekey.n").size(), 88u);
  std::string pk8 = key->ExportPkcs8();
  EXPECT_EQ(pk8.size(), 138u);
  auto again = SoftKey::ImportPkcs8(pk8);
  EXPECT_EQ(again->PublicKeySpki(), spki);
  EXPECT_TRUE(Crypto::VerifySpki(spki, "payload", again->Sign("payload")));
  EXPECT_NE(SoftKey::Generate()->PublicKeySpki(), spki);
}

TEST(SiteCrypto, BadPrivateKeysAreRejected) {
  std::string pk8 = Fixture("openssl-p256.pk8");
  for (const std::string& bad : {std::string(), pk8.substr(0, 100), pk8 + "x", Fixture("openssl-p384.pk8"),
                                 Fixture("openssl-p256.spki"), std::string("not a key")})
    EXPECT_THROW(SoftKey::ImportPkcs8(bad), Error) << bad.size();
}

TEST(SiteDer, MatchesOpenSslForms) {
  std::string spki = Fixture("openssl-p256.spki");
  Der::EcPoint q = Der::ParseSpki(spki);
  EXPECT_EQ(Der::Spki(q), spki);
  Der::EcPrivate p = Der::ParsePkcs8(Fixture("openssl-p256.pk8"));
  ASSERT_TRUE(p.pub);
  EXPECT_EQ(p.pub->x, q.x);
  EXPECT_EQ(Der::Pkcs8(p.d, *p.pub), Fixture("openssl-p256.pk8"));
  EXPECT_THROW(Der::ParseSpki(spki.substr(0, 90)), Error);
  EXPECT_THROW(Der::ParseSpki(spki + std::string(1, '\0')), Error);
}

}  // namespace
