// libFuzzer entry: DER keys and base64 either parse or fail with their own
// errors (CryptoError, FormatError); whatever parses writes back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "site/crypto.h"
#include "site/der.h"

namespace {
void Expect(const Error& e, const char* type) {
  if (e.Type() != type || e.Message().empty()) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  try {
    Der::EcPoint q = Der::ParseSpki(in);
    if (q.x.size() != 32 || q.y.size() != 32 || Der::Spki(q) != in) std::abort();
  } catch (const Error& e) {
    Expect(e, "CryptoError");
  }
  try {
    Der::EcPrivate k = Der::ParsePkcs8(in);
    if (k.d.size() != 32) std::abort();
    if (k.pub && Der::ParsePkcs8(Der::Pkcs8(k.d, *k.pub)).d != k.d) std::abort();
  } catch (const Error& e) {
    Expect(e, "CryptoError");
  }
  try {
    std::string bytes = Crypto::Base64Decode(in);
    if (Crypto::Base64Decode(Crypto::Base64Encode(bytes)) != bytes) std::abort();
  } catch (const Error& e) {
    Expect(e, "FormatError");
  }
  return 0;
}
