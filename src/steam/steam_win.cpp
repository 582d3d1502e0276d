#include <windows.h>
#include <sddl.h>

#include "base/error.h"
#include "base/fs.h"
#include "base/processes.h"
#include "base/shared.h"
#include "base/text.h"
#include "base/win32.h"
#include "steam/game.h"
#include "steam/steam.h"

namespace Probe {

namespace {
Shared<std::optional<std::string>>& OwnSid() {
  static Shared<std::optional<std::string>> sid;
  return sid;
}

// Creation time in Unix seconds; 0 when it cannot be read.
int64_t StartTimeOf(uint32_t pid) {
  Win32::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return 0;
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process.Get(), &created, &exited, &kernel, &user)) return 0;
  ULARGE_INTEGER t;
  t.LowPart = created.dwLowDateTime;
  t.HighPart = created.dwHighDateTime;
  constexpr uint64_t kEpochTicks = 116444736000000000ULL;  // 1970-01-01 in 100 ns since 1601
  if (t.QuadPart < kEpochTicks) return 0;
  return static_cast<int64_t>((t.QuadPart - kEpochTicks) / 10000000ULL);
}

// A REG_SZ or REG_EXPAND_SZ value as text; none when missing or of another type.
std::optional<std::string> ReadText(HKEY key, const wchar_t* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  value.resize(bytes / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  if (type == REG_EXPAND_SZ) {
    DWORD n = ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring expanded(n, L'\0');
    n = ExpandEnvironmentStringsW(value.c_str(), expanded.data(), n);
    if (n == 0) return std::nullopt;
    expanded.resize(n - 1);
    value = expanded;
  }
  return Narrow(value);
}
}  // namespace

std::vector<SteamProcess> SteamProcesses() {
  std::vector<SteamProcess> list;
  for (uint32_t pid : Processes::IdsNamed("steam")) {
    try {
      SteamProcess entry;
      entry.StartTime = StartTimeOf(pid);
      auto path = GameFiles::ProcessPath(pid);
      if (!path) path = SteamInstallExe();
      if (!path) continue;
      entry.Folder = DirectoryPart(*path);
      entry.Own = IsOwnProcess(pid);
      list.push_back(std::move(entry));
    } catch (const std::exception&) {
      // This process is skipped.
    }
  }
  return list;
}

bool IsOwnProcess(uint32_t pid) {
  Win32::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return false;
  auto own = OwnSid().Get();
  if (!own) {
    own = ProcessOwnerSid(GetCurrentProcess());
    if (own) OwnSid().Set(own);
  }
  if (!own) return false;
  auto sid = ProcessOwnerSid(process.Get());
  return sid && *sid == *own;
}

std::optional<std::string> ProcessOwnerSid(void* process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(static_cast<HANDLE>(process), TOKEN_QUERY, &raw)) return std::nullopt;
  Win32::Handle token(raw);
  alignas(8) BYTE buffer[256] = {};
  DWORD returned = 0;
  if (!GetTokenInformation(token.Get(), TokenUser, buffer, sizeof buffer, &returned)) return std::nullopt;
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer);
  Win32::LocalPtr<wchar_t> text;
  if (!ConvertSidToStringSidW(user->User.Sid, text.Out())) return std::nullopt;
  return Narrow(text.Get());
}

std::optional<std::string> SteamInstallExe() {
  try {
    Win32::Key key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Valve\\Steam", 0, KEY_READ, key.Out()) !=
            ERROR_SUCCESS &&
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Valve\\Steam", 0, KEY_READ, key.Out()) != ERROR_SUCCESS)
      return std::nullopt;
    auto folder = ReadText(key.Get(), L"InstallPath");
    if (!folder) return std::nullopt;
    return JoinPath(*folder, "steam.exe");
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> SteamPath() {
  try {
    Win32::Key key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", 0, KEY_READ, key.Out()) != ERROR_SUCCESS)
      return std::nullopt;
    auto path = ReadText(key.Get(), L"SteamPath");
    if (!path || !DirExists(*path)) return std::nullopt;
    return ReplaceAll(*path, "/", "\\");
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

ActiveUser ReadActiveUser() {
  Win32::Key key;
  LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Valve\\Steam\\ActiveProcess", 0, KEY_READ, key.Out());
  if (rc == ERROR_FILE_NOT_FOUND) return {ActiveUser::Missing};
  if (rc != ERROR_SUCCESS) return {ActiveUser::Failed};
  DWORD type = 0, size = 0;
  rc = RegQueryValueExW(key.Get(), L"ActiveUser", nullptr, &type, nullptr, &size);
  if (rc == ERROR_FILE_NOT_FOUND) return {ActiveUser::Missing};
  if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return {ActiveUser::Failed};
  if (type != REG_DWORD || size != sizeof(DWORD)) return {ActiveUser::NotAnAccount};
  DWORD value = 0;
  size = sizeof value;
  rc = RegQueryValueExW(key.Get(), L"ActiveUser", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  if (rc == ERROR_FILE_NOT_FOUND) return {ActiveUser::Missing};
  if (rc != ERROR_SUCCESS) return {ActiveUser::Failed};
  if (type != REG_DWORD || value == 0) return {ActiveUser::NotAnAccount};
  return {ActiveUser::Account, static_cast<uint32_t>(value)};
}

}  // namespace Probe
