#include "site/cng_win.h"

#include <bcrypt.h>

#include <cstdio>

#include "base/error.h"

namespace Cng {

void Fail(const char* call, LONG status) {
  char hex[16];
  snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(status));
  throw CryptoError(std::string(call) + " failed: " + hex);
}

std::string BlobPart(const std::string& blob, int index) {
  size_t at = sizeof(BCRYPT_ECCKEY_BLOB) + size_t(index) * 32;
  if (blob.size() < at + 32) throw CryptoError("short key blob");
  return blob.substr(at, 32);
}

}  // namespace Cng
