#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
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

std::optional<std::string> ReadFileTail(const std::string& path, size_t maxBytes) {
  if (!FileExists(path)) return std::nullopt;
  std::ifstream in(U8Path(path), std::ios::binary);
  if (!in) throw IoError("cannot open " + path);
  in.seekg(0, std::ios::end);
  auto size = static_cast<uint64_t>(in.tellg());
  uint64_t start = size > maxBytes ? size - maxBytes : 0;
  in.seekg(static_cast<std::streamoff>(start));
  std::string data(static_cast<size_t>(size - start), '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  if (in.bad()) throw IoError("cannot read " + path);
  data.resize(static_cast<size_t>(in.gcount()));
  return data;
}
