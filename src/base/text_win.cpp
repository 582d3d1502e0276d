#include <windows.h>

#include "base/text.h"

std::string LowerInvariant(std::string_view text) {
  std::wstring w = Widen(text);
  if (w.empty()) return {};
  int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.c_str(), int(w.size()), nullptr, 0, nullptr, nullptr, 0);
  if (n <= 0) return ToLowerAscii(text);
  std::wstring out(size_t(n), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.c_str(), int(w.size()), out.data(), n, nullptr, nullptr, 0);
  return Narrow(out);
}
