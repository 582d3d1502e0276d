#include <windows.h>

#include <cstring>
#include <vector>

#include "base/text.h"
#include "base/win32.h"
#include "steam/game.h"

namespace {
using NtQueryInformationProcessFn = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
constexpr ULONG kProcessCommandLineInformation = 60;
constexpr ULONG kCommandLineBuffer = 8192;

// The leading UNICODE_STRING of the answer: byte length, maximum length,
// then at offset 8 the pointer to the characters.
struct CountedText {
  USHORT length;
  USHORT maximumLength;
  const wchar_t* buffer;
};
static_assert(offsetof(CountedText, buffer) == 8);
}  // namespace

namespace Checks {

std::optional<std::string> ReadCommandLine(uint32_t pid) {
  static const auto query = Win32::Bind<NtQueryInformationProcessFn>(L"ntdll.dll", "NtQueryInformationProcess");
  if (!query) return std::nullopt;
  Win32::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  // 8-byte aligned, zeroed.
  std::vector<uint64_t> storage(kCommandLineBuffer / sizeof(uint64_t), 0);
  auto* bytes = reinterpret_cast<const char*>(storage.data());
  ULONG returned = 0;
  if (query(process.Get(), kProcessCommandLineInformation, storage.data(), kCommandLineBuffer, &returned) != 0)
    return std::nullopt;
  CountedText head;
  std::memcpy(&head, bytes, sizeof head);
  if (head.length == 0) return std::string();
  // The characters must lie inside the buffer.
  auto base = reinterpret_cast<uintptr_t>(bytes);
  auto first = reinterpret_cast<uintptr_t>(head.buffer);
  if (first < base + sizeof head || first > base + kCommandLineBuffer - head.length) return std::nullopt;
  return Narrow(std::wstring_view(head.buffer, head.length / 2));
}

}  // namespace Checks
