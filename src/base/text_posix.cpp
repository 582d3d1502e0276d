#include <cwctype>

#include "base/text.h"

// The C library's wide lower-casing stands in for the invariant tables.
std::string LowerInvariant(std::string_view text) {
  std::u16string u = Utf8ToUtf16(text);
  for (auto& c : u)
    if (c < 0xd800 || c > 0xdfff) c = char16_t(std::towlower(wint_t(c)));
  return Utf16ToUtf8(u);
}
