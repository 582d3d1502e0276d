#include <windows.h>

#include "base/error.h"
#include "base/fs.h"
#include "base/text.h"

void RenameOver(std::string_view from, std::string_view to) {
  if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw IoError("cannot replace " + std::string(to) + " (" + std::to_string(GetLastError()) + ")");
}
