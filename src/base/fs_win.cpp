#include <windows.h>

#include <algorithm>

#include "base/error.h"
#include "base/fs.h"
#include "base/text.h"
#include "base/win32.h"

void RenameOver(std::string_view from, std::string_view to) {
  if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw IoError("cannot replace " + std::string(to) + " (" + std::to_string(GetLastError()) + ")");
}

void FlushToDisk(std::string_view path) {
  Win32::Handle file(CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw IoError("cannot open " + std::string(path) + " (" + std::to_string(GetLastError()) + ")");
  const bool ok = FlushFileBuffers(file.Get());
  const DWORD error = ok ? 0 : GetLastError();
  file.Reset();
  if (!ok) throw IoError("cannot flush " + std::string(path) + " (" + std::to_string(error) + ")");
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
