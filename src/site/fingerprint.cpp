#include "site/fingerprint.h"

#include "site/crypto.h"

namespace Probe {

std::string Fingerprint() {
  try {
    return Crypto::Sha256Hex(FingerprintText(SystemRoot()));
  } catch (...) {
    return Crypto::Sha256Hex("||");
  }
}

}  // namespace Probe
