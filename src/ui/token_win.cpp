/*
 * Makes the token from one call to the system's preferred random generator, and throws when that
 * call fails.
 */
#include <windows.h>
#include <bcrypt.h>

#include <cstdint>

#include "base/error.h"
#include "base/text.h"
#include "ui/server.h"

std::string Ui::NewToken() {
  uint8_t bytes[12];
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw CryptoError("BCryptGenRandom failed");
  return HexLower(bytes, sizeof bytes);
}
