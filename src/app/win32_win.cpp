/*
 * Wraps Windows calls that allocate memory or fill buffers of a given size, so that callers can
 * work with strings.
 */
#include "app/win32.h"

#include <wincrypt.h>

#include <algorithm>

#include "base/error.h"

namespace Win32 {

std::string Dpapi(std::string_view data, bool protect) {
  DATA_BLOB in;
  in.cbData = static_cast<DWORD>(data.size());
  in.pbData = data.empty() ? nullptr : reinterpret_cast<BYTE*>(const_cast<char*>(data.data()));
  DATA_BLOB out{};
  BOOL ok = protect ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                    : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!ok) throw InvalidOperation("DPAPI");
  // Takes over the block that DPAPI allocated, so that it is released even when building the
  // string throws.
  LocalPtr<BYTE> owned;
  *owned.Out() = out.pbData;
  return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

void CopyToBuffer(wchar_t* buffer, size_t capacity, std::wstring_view text) {
  if (capacity == 0) return;
  // One unit is kept for the terminator: a capacity of 128 takes at most 127 units of text.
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
    // A full buffer means the path was cut. The size doubles from 260 through 520 and 1040 up to
    // 33280, after which the result is an empty path.
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace Win32
