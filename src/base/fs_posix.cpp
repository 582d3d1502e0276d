#include <unistd.h>

#include <cstdio>

#include "base/error.h"
#include "base/fs.h"

void ReplaceFileAtomic(std::string_view path, std::string_view bytes) {
  std::string tmp = std::string(path) + ".tmp";
  try {
    WriteFileBytes(tmp, bytes);
  } catch (...) {
    ::unlink(tmp.c_str());  // a file only, never a folder in the way
    throw;
  }
  if (std::rename(tmp.c_str(), std::string(path).c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw IoError("cannot replace " + std::string(path));
  }
}
