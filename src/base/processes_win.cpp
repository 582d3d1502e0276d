#include <windows.h>
#include <tlhelp32.h>

#include "base/processes.h"
#include "base/text.h"
#include "base/win32.h"

namespace Processes {

std::vector<uint32_t> IdsNamed(std::string_view name) {
  std::vector<uint32_t> ids;
  Win32::Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return ids;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snap.Get(), &entry); ok; ok = Process32NextW(snap.Get(), &entry)) {
    if (NameIs(Narrow(entry.szExeFile), name)) ids.push_back(entry.th32ProcessID);
  }
  return ids;
}

}  // namespace Processes

namespace GameFiles {

std::optional<std::string> ProcessPath(uint32_t pid) {
  Win32::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  wchar_t buffer[1024];
  DWORD size = 1024;
  if (!QueryFullProcessImageNameW(process.Get(), 0, buffer, &size)) return std::nullopt;
  return Narrow(std::wstring_view(buffer, size));
}

}  // namespace GameFiles
