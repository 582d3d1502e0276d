#include <windows.h>
#include <sddl.h>

#include "base/error.h"
#include "base/fs.h"
#include "base/processes.h"
#include "base/registry.h"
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
    // The 32-bit view's key; the other one only when that key is missing.
    Registry::Value v = Registry::Read(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Valve\\Steam", L"InstallPath");
    if (v.status == Registry::Value::NoKey)
      v = Registry::Read(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Valve\\Steam", L"InstallPath");
    auto folder = Registry::Text(v, true);
    if (!folder) return std::nullopt;
    return JoinPath(*folder, "steam.exe");
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> SteamPath() {
  try {
    auto path = Registry::Text(Registry::Read(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath"), true);
    if (!path || !DirExists(*path)) return std::nullopt;
    return ReplaceAll(*path, "/", "\\");
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

ActiveUser ReadActiveUser() {
  Registry::Value v = Registry::Read(HKEY_CURRENT_USER, L"Software\\Valve\\Steam\\ActiveProcess", L"ActiveUser");
  if (v.Missing()) return {ActiveUser::Missing};
  if (v.status != Registry::Value::Ok) return {ActiveUser::Failed};
  std::optional<DWORD> value = Registry::Dword(v);
  if (!value || *value == 0) return {ActiveUser::NotAnAccount};
  return {ActiveUser::Account, static_cast<uint32_t>(*value)};
}

}  // namespace Probe
