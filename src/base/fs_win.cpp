#include <windows.h>

#include "base/error.h"
#include "base/fs.h"
#include "base/text.h"

void RenameOver(std::string_view from, std::string_view to) {
  if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw IoError("cannot replace " + std::string(to) + " (" + std::to_string(GetLastError()) + ")");
}

void FlushToDisk(std::string_view path) {
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw IoError("cannot open " + std::string(path) + " (" + std::to_string(GetLastError()) + ")");
  const bool ok = FlushFileBuffers(file);
  const DWORD error = ok ? 0 : GetLastError();
  CloseHandle(file);
  if (!ok) throw IoError("cannot flush " + std::string(path) + " (" + std::to_string(error) + ")");
}
