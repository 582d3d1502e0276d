#include "base/win32.h"

#include <wincrypt.h>

#include <algorithm>
#include <cstdio>

#include "base/error.h"

namespace Win32 {

std::string Dpapi(std::string_view data, bool protect) {
  DATA_BLOB in;
  in.cbData = static_cast<DWORD>(data.size());
  in.pbData = data.empty() ? nullptr : reinterpret_cast<BYTE*>(const_cast<char*>(data.data()));
  DATA_BLOB out{};
  BOOL ok = protect ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                    : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!ok) {
    const DWORD err = GetLastError();
    char text[40];
    snprintf(text, sizeof text, "DPAPI failed (0x%08lX)", static_cast<unsigned long>(err));
    // Data that this user cannot unprotect: another account's, or damaged.
    if (!protect && (err == ERROR_INVALID_DATA || DWORD(NTE_BAD_DATA) == err || DWORD(NTE_BAD_KEY_STATE) == err))
      throw FormatError(text);
    throw CryptoError(text);
  }
  LocalPtr<BYTE> owned(out.pbData);
  return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

void CopyToBuffer(wchar_t* buffer, size_t capacity, std::wstring_view text) {
  if (capacity == 0) return;
  size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = L'\0';
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) { path.resize(n); return path; }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace Win32
