#include <windows.h>
#include <shlobj.h>

#include "base/fs.h"
#include "base/install_dir.h"
#include "base/text.h"
#include "base/win32.h"

namespace Program {

namespace {
std::string StripSeparator(std::string s) {
  while (s.size() > 3 && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  return s;
}
}  // namespace

DirCandidates InstallDirCandidates() {
  DirCandidates c;
  Win32::CoTaskPtr<wchar_t> known;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, known.Out()))) {
    std::wstring w = known.Get();
    if (GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES) c.localAppData = StripSeparator(Narrow(w));
  }
  wchar_t temp[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 2, temp);
  if (n > 0 && n <= MAX_PATH + 1) c.temp = StripSeparator(Narrow(std::wstring(temp, n)));
  std::wstring exe = Win32::ModulePath();
  if (!exe.empty()) c.exeDir = DirectoryPart(Narrow(exe));
  return c;
}

}  // namespace Program
