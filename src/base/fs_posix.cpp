#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/fs.h"

namespace {

std::string Why(const char* what, std::string_view path) {
  return std::string(what) + " " + std::string(path) + ": " + std::strerror(errno);
}

// Owns a file descriptor.
class Fd {
 public:
  Fd(std::string_view path, int flags, const char* what) : fd_(::open(std::string(path).c_str(), flags | O_CLOEXEC, 0666)) {
    if (fd_ < 0) throw IoError(Why(what, path));
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { ::close(fd_); }
  int Get() const { return fd_; }

 private:
  int fd_;
};

void WriteAll(int fd, std::string_view path, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw IoError(Why("cannot write", path));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::string ReadFileBytes(std::string_view path) {
  const Fd fd(path, O_RDONLY, "cannot open");
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError(Why("cannot read", path));
    if (n == 0) return data;
    data.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<std::string> ReadFileIfPresent(std::string_view path) {
  struct stat st;
  if (::stat(std::string(path).c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw IoError(Why("cannot read", path));
  }
  if (S_ISDIR(st.st_mode)) return std::nullopt;
  return ReadFileBytes(path);
}

OutFile::OutFile(std::string_view path)
    : path_(path), file_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
  if (file_ < 0) throw IoError(Why("cannot create", path));
}

OutFile::~OutFile() {
  if (file_ >= 0) ::close(static_cast<int>(file_));
}

void OutFile::Write(std::string_view bytes) {
  if (file_ < 0) throw IoError("cannot write " + path_ + ": closed");
  WriteAll(static_cast<int>(file_), path_, bytes);
}

void OutFile::Close() {
  if (file_ < 0) return;
  const bool ok = ::close(static_cast<int>(file_)) == 0;
  file_ = -1;
  if (!ok) throw IoError(Why("cannot write", path_));
}

void WriteFileBytes(std::string_view path, std::string_view bytes) {
  OutFile file(path);
  file.Write(bytes);
  file.Close();
}

void AppendFileBytes(std::string_view path, std::string_view bytes) {
  const Fd fd(path, O_WRONLY | O_CREAT | O_APPEND, "cannot open");
  WriteAll(fd.Get(), path, bytes);
}

std::optional<uint64_t> FileSize(std::string_view path) {
  struct stat st;
  if (::stat(std::string(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool RemoveFile(std::string_view path) { return ::unlink(std::string(path).c_str()) == 0; }

bool FileExists(std::string_view path) {
  struct stat st;
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirExists(std::string_view path) {
  struct stat st;
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDir(std::string_view path) { return ::mkdir(std::string(path).c_str(), 0777) == 0; }

void RemoveTree(std::string_view path) {
  if (!DirExists(path)) {
    RemoveFile(path);
    return;
  }
  // Depth first, links not followed.
  ::nftw(
      std::string(path).c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) {
        ::remove(p);
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

void RenameOver(std::string_view from, std::string_view to) {
  if (std::rename(std::string(from).c_str(), std::string(to).c_str()) != 0) throw IoError(Why("cannot replace", to));
}

void FlushToDisk(std::string_view path) {
  const Fd fd(path, O_WRONLY, "cannot open");
  if (::fsync(fd.Get()) != 0) throw IoError(Why("cannot flush", path));
}

std::optional<std::string> ReadFileTail(const std::string& path, size_t maxBytes) {
  if (!FileExists(path)) return std::nullopt;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!in) throw IoError(Why("cannot open", path));
  if (fseeko(in.get(), 0, SEEK_END) != 0) throw IoError(Why("cannot read", path));
  const auto size = static_cast<uint64_t>(ftello(in.get()));
  const uint64_t start = size > maxBytes ? size - maxBytes : 0;
  if (fseeko(in.get(), static_cast<off_t>(start), SEEK_SET) != 0) throw IoError(Why("cannot read", path));
  std::string data(static_cast<size_t>(size - start), '\0');
  data.resize(std::fread(data.data(), 1, data.size(), in.get()));
  if (std::ferror(in.get())) throw IoError(Why("cannot read", path));
  return data;
}

FileReader::FileReader(std::string_view path)
    : path_(path), handle_(::open(path_.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (handle_ < 0) throw IoError(Why("cannot open", path));
}

FileReader::~FileReader() { ::close(static_cast<int>(handle_)); }

size_t FileReader::ReadAt(uint64_t offset, void* out, size_t count) const {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(static_cast<int>(handle_), static_cast<char*>(out) + done, count - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError(Why("cannot read", path_));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

std::string FullPath(std::string_view path) {
  if (!path.empty() && path[0] == '/') return std::string(path);
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return std::string(path);
  return JoinPath(cwd, path);
}
