// No TPM in the native build.
#include <cwctype>

#include "base/text.h"
#include "site/tpm_keys.h"

namespace TpmKeys {

std::shared_ptr<EcKey> Open(std::string_view) { return nullptr; }
std::shared_ptr<EcKey> Create(std::string_view) { return nullptr; }
void Delete(std::string_view) {}

std::string LowerInvariant(std::string_view text) {
  std::u16string u = Utf8ToUtf16(text);
  for (auto& c : u)
    if (c < 0xd800 || c > 0xdfff) c = char16_t(std::towlower(wint_t(c)));
  return Utf16ToUtf8(u);
}

}  // namespace TpmKeys
