#include <windows.h>

#include <vector>

#include "base/win32.h"
#include "steam/game.h"

namespace {
using NtQueryInformationProcessFn = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
constexpr ULONG kProcessCommandLineInformation = 60;
constexpr ULONG kCommandLineBuffer = 8192;
}  // namespace

namespace Checks {

std::optional<std::string> ReadCommandLine(uint32_t pid) {
  static const auto query = Win32::Bind<NtQueryInformationProcessFn>(L"ntdll.dll", "NtQueryInformationProcess");
  if (!query) return std::nullopt;
  Win32::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  // 8-byte aligned, zeroed.
  std::vector<uint64_t> storage(kCommandLineBuffer / sizeof(uint64_t), 0);
  ULONG returned = 0;
  if (query(process.Get(), kProcessCommandLineInformation, storage.data(), kCommandLineBuffer, &returned) != 0)
    return std::nullopt;
  return CommandLineFromAnswer(storage.data(), kCommandLineBuffer);
}

}  // namespace Checks
