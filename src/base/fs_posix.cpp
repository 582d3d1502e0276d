#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/error.h"
#include "base/fs.h"

void RenameOver(std::string_view from, std::string_view to) {
  if (std::rename(std::string(from).c_str(), std::string(to).c_str()) != 0)
    throw IoError("cannot replace " + std::string(to));
}

void FlushToDisk(std::string_view path) {
  const int fd = ::open(std::string(path).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw IoError("cannot open " + std::string(path));
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) throw IoError("cannot flush " + std::string(path));
}
