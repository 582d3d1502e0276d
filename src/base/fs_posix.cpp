#include <cstdio>

#include "base/error.h"
#include "base/fs.h"

void ReplaceFileAtomic(std::string_view path, std::string_view bytes) {
  std::string tmp = std::string(path) + ".tmp";
  WriteFileBytes(tmp, bytes);
  if (std::rename(tmp.c_str(), std::string(path).c_str()) != 0) {
    std::remove(tmp.c_str());
    throw IoError("cannot replace " + std::string(path));
  }
}
