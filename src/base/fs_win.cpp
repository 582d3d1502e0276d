#include <windows.h>

#include "base/error.h"
#include "base/fs.h"
#include "base/text.h"

void ReplaceFileAtomic(std::string_view path, std::string_view bytes) {
  std::string tmp = std::string(path) + ".tmp";
  try {
    WriteFileBytes(tmp, bytes);
  } catch (...) {
    DeleteFileW(Widen(tmp).c_str());
    throw;
  }
  if (!MoveFileExW(Widen(tmp).c_str(), Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD err = GetLastError();
    DeleteFileW(Widen(tmp).c_str());
    throw IoError("cannot replace " + std::string(path) + " (" + std::to_string(err) + ")");
  }
}
