#include <cstdio>
#include <string>

#include "base/error.h"
#include "base/fs.h"

void RenameOver(std::string_view from, std::string_view to) {
  if (std::rename(std::string(from).c_str(), std::string(to).c_str()) != 0)
    throw IoError("cannot replace " + std::string(to));
}
