/*
 * Makes the token from getrandom, asking again for the rest after a short or interrupted read, and
 * throws on other errors.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "base/error.h"
#include "base/text.h"
#include "ui/server.h"

std::string Ui::NewToken() {
  uint8_t bytes[12];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw CryptoError("getrandom failed");
    got += static_cast<size_t>(n);
  }
  return HexLower(bytes, sizeof bytes);
}
