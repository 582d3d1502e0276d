#include <windows.h>
#include <tlhelp32.h>

#include "app/win32.h"
#include "base/text.h"
#include "steam/processes.h"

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
