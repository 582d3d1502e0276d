/*
 * Derives a TPM key name from the install folder, the same for any letter case of the path, and
 * sorts key-store status codes into outcomes the callers treat differently.
 */
#include "site/tpm_keys.h"

#include "base/program.h"
#include "base/text.h"

namespace TpmKeys {

std::string KeyNameFor(std::string_view dir) {
  Crypto::Digest d = Crypto::Sha256(LowerInvariant(dir));
  // Twelve hex digits cover the first 6 of the 32 digest bytes.
  return "VelkZintor-" + HexUpper(d.data(), d.size()).substr(0, 12);
}

OpenAnswer ClassifyOpenStatus(uint32_t status) {
  switch (status) {
    case 0x80090016u:  // NTE_BAD_KEYSET
    case 0x8009000Du:  // NTE_NO_KEY
      return OpenAnswer::NoSuchKey;
    case 0x80090029u:  // NTE_NOT_SUPPORTED
    case 0x80090035u:  // NTE_DEVICE_NOT_FOUND
    case 0x8028400Fu:  // TBS_E_TPM_NOT_FOUND
      return OpenAnswer::NoKeyStore;
    default:
      return OpenAnswer::Failure;
  }
}

const std::string& KeyName() {
  static const std::string name = KeyNameFor(Program::Dir());
  return name;
}

}  // namespace TpmKeys
