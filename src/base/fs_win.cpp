// File helpers over Win32 handles: no C++ streams in the executable.
#include <windows.h>

#include <algorithm>

#include "base/error.h"
#include "base/fs.h"
#include "base/text.h"
#include "base/win32.h"

namespace {

std::string Why(const char* what, std::string_view path, DWORD error) {
  return std::string(what) + " " + std::string(path) + " (" + std::to_string(error) + ")";
}

Win32::Handle Open(std::string_view path, DWORD access, DWORD share, DWORD disposition, const char* what) {
  Win32::Handle file(
      CreateFileW(Widen(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw IoError(Why(what, path, GetLastError()));
  return file;
}

void WriteAll(HANDLE file, std::string_view path, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0)
      throw IoError(Why("cannot write", path, GetLastError()));
    bytes.remove_prefix(written);
  }
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

std::string ReadFileBytes(std::string_view path) {
  const Win32::Handle file = Open(path, GENERIC_READ, kShareAll, OPEN_EXISTING, "cannot open");
  std::string data;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) throw IoError(Why("cannot read", path, GetLastError()));
    if (got == 0) return data;
    data.append(buffer, got);
  }
}

std::optional<std::string> ReadFileIfPresent(std::string_view path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    throw IoError(Why("cannot read", path, error));
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  return ReadFileBytes(path);
}

OutFile::OutFile(std::string_view path)
    : path_(path),
      file_(reinterpret_cast<intptr_t>(Open(path, GENERIC_WRITE, kShareAll, CREATE_ALWAYS, "cannot create").Release())) {}

OutFile::~OutFile() {
  if (file_ != -1) CloseHandle(reinterpret_cast<HANDLE>(file_));
}

void OutFile::Write(std::string_view bytes) {
  if (file_ == -1) throw IoError("cannot write " + path_ + ": closed");
  WriteAll(reinterpret_cast<HANDLE>(file_), path_, bytes);
}

void OutFile::Close() {
  if (file_ == -1) return;
  const bool ok = CloseHandle(reinterpret_cast<HANDLE>(file_));
  file_ = -1;
  if (!ok) throw IoError(Why("cannot write", path_, GetLastError()));
}

void WriteFileBytes(std::string_view path, std::string_view bytes) {
  OutFile file(path);
  file.Write(bytes);
  file.Close();
}

void AppendFileBytes(std::string_view path, std::string_view bytes) {
  // Readers may share the file, another writer may not: its open fails.
  const Win32::Handle file = Open(path, FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS, "cannot open");
  WriteAll(file.Get(), path, bytes);
}

std::optional<uint64_t> FileSize(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  return uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
}

bool RemoveFile(std::string_view path) { return DeleteFileW(Widen(path).c_str()) != 0; }

bool FileExists(std::string_view path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirExists(std::string_view path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeDir(std::string_view path) { return CreateDirectoryW(Widen(path).c_str(), nullptr) != 0; }

namespace {
// Owns a FindFirstFileW search (FindClose).
class Search {
 public:
  Search(const std::wstring& pattern, WIN32_FIND_DATAW& entry) : h_(FindFirstFileW(pattern.c_str(), &entry)) {}
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;
  ~Search() {
    if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
  }
  bool Found() const { return h_ != INVALID_HANDLE_VALUE; }
  bool Next(WIN32_FIND_DATAW& entry) { return FindNextFileW(h_, &entry) != 0; }

 private:
  HANDLE h_;
};

void RemoveTreeW(const std::wstring& dir) {
  WIN32_FIND_DATAW entry;
  Search search(dir + L"\\*", entry);
  if (search.Found()) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), entry.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileW(path.c_str());
      else if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        RemoveDirectoryW(path.c_str());  // a link: removed, not followed
      else
        RemoveTreeW(path);
    } while (search.Next(entry));
  }
  RemoveDirectoryW(dir.c_str());
}
}  // namespace

void RemoveTree(std::string_view path) {
  const std::wstring wide = Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW(wide.c_str());
  else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) RemoveDirectoryW(wide.c_str());  // a link
  else RemoveTreeW(wide);
}

void RenameOver(std::string_view from, std::string_view to) {
  if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw IoError(Why("cannot replace", to, GetLastError()));
}

void FlushToDisk(std::string_view path) {
  const Win32::Handle file = Open(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, "cannot open");
  if (!FlushFileBuffers(file.Get())) throw IoError(Why("cannot flush", path, GetLastError()));
}

std::optional<std::string> ReadFileTail(const std::string& path, size_t maxBytes) {
  Win32::Handle file(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return std::nullopt;
    throw IoError("cannot open " + path + " (" + std::to_string(err) + ")");
  }
  LARGE_INTEGER length;
  if (!GetFileSizeEx(file.Get(), &length)) throw IoError("cannot size " + path);
  uint64_t size = static_cast<uint64_t>(length.QuadPart);
  uint64_t start = size > maxBytes ? size - maxBytes : 0;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(start);
  if (!SetFilePointerEx(file.Get(), to, nullptr, FILE_BEGIN)) throw IoError("cannot seek " + path);
  std::string data(static_cast<size_t>(size - start), '\0');
  size_t filled = 0;
  while (filled < data.size()) {
    DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - filled, 4096));
    DWORD got = 0;
    if (!ReadFile(file.Get(), data.data() + filled, want, &got, nullptr)) throw IoError("cannot read " + path);
    if (got == 0) break;
    filled += got;
  }
  data.resize(filled);
  return data;
}

FileReader::FileReader(std::string_view path)
    : path_(path),
      handle_(reinterpret_cast<intptr_t>(Open(path, GENERIC_READ, kShareAll, OPEN_EXISTING, "cannot open").Release())) {}

FileReader::~FileReader() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

size_t FileReader::ReadAt(uint64_t offset, void* out, size_t count) const {
  size_t done = 0;
  while (done < count) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    const DWORD want = static_cast<DWORD>(std::min<size_t>(count - done, 0x40000000));
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), static_cast<char*>(out) + done, want, &got, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      throw IoError(Why("cannot read", path_, error));
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::string FullPath(std::string_view path) {
  const std::wstring wide = Widen(path);
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::string(path);
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return std::string(path);
  full.resize(got);
  return Narrow(full);
}
