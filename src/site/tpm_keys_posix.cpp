// No TPM in the native build.
#include "site/tpm_keys.h"

namespace TpmKeys {

std::shared_ptr<EcKey> Open(std::string_view) { return nullptr; }
std::shared_ptr<EcKey> Create(std::string_view) { return nullptr; }
void Delete(std::string_view) {}

}  // namespace TpmKeys
