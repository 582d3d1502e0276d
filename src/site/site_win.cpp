/*
 * Reads the four-part version from the running executable's own version resource and hands protect
 * and unprotect requests to the DPAPI wrapper; a version lookup that fails gives none.
 */
#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/win32.h"

std::optional<std::array<unsigned, 4>> OwnFileVersion() {
  std::wstring path = Win32::ModulePath();
  if (path.empty()) return std::nullopt;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return std::nullopt;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len) || !info || len < sizeof *info)
    return std::nullopt;
  // Each DWORD packs two 16-bit parts, high word first: MS 0x00010002 and LS 0x00030004 give {1,
  // 2, 3, 4}.
  return std::array<unsigned, 4>{HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                                 HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS)};
}

std::string ProtectForUser(std::string_view data, bool protect) { return Win32::Dpapi(data, protect); }
