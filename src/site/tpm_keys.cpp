#include "site/tpm_keys.h"

#include "app/program.h"
#include "base/text.h"

namespace TpmKeys {

std::string KeyNameFor(std::string_view dir) {
  Crypto::Digest d = Crypto::Sha256(LowerInvariant(dir));
  return "VelkZintor-" + HexUpper(d.data(), d.size()).substr(0, 12);
}

const std::string& KeyName() {
  static const std::string name = KeyNameFor(Program::Dir());
  return name;
}

}  // namespace TpmKeys
