#include <locale.h>
#include <wctype.h>

#include "base/text.h"

std::string LowerInvariant(std::string_view text) {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t cp = NextCodePoint(text, pos);
    if (unicode)
      cp = char32_t(towlower_l(wint_t(cp), unicode));
    else if (cp >= 'A' && cp <= 'Z')
      cp += 32;
    AppendUtf8(out, cp);
  }
  return out;
}
