#pragma once
// Files by UTF-8 path. Errors are thrown as IoError. The work is done through
// Win32 handles (fs_win.cpp) or POSIX calls (fs_posix.cpp): std::filesystem
// and the C++ streams would add most of a megabyte to the executable.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

// A UTF-8 path as a std::filesystem path and back, for tests and tools.
inline std::filesystem::path U8Path(std::string_view utf8) {
#ifdef _WIN32
  return std::filesystem::path(Widen(utf8));
#else
  return std::filesystem::path(std::string(utf8));
#endif
}
inline std::string PathText(const std::filesystem::path& p) {
#ifdef _WIN32
  return Narrow(p.native());
#else
  return p.native();
#endif
}

// `dir` joined with `name` by the platform's separator (none added after a
// separator; a rooted `name` stands alone).
std::string JoinPath(std::string_view dir, std::string_view name);
// Folder part of a file path: "C:\Steam\steam.exe" -> "C:\Steam", a drive
// root keeps its separator ("C:\x.exe" -> "C:\"), no folder gives "".
std::string DirectoryPart(std::string_view path);

bool FileExists(std::string_view path);
bool DirExists(std::string_view path);
// Whole file as bytes.
std::string ReadFileBytes(std::string_view path);
// Whole file as bytes, or none when there is no file at `path` (nothing
// there, or a folder). A file that is there but cannot be read (locked,
// access denied) throws IoError.
std::optional<std::string> ReadFileIfPresent(std::string_view path);
// Up to the last maxBytes of a file, opened so that others may still read,
// write and delete it; none when it does not exist, IoError when unreadable.
std::optional<std::string> ReadFileTail(const std::string& path, size_t maxBytes);
// Creates or truncates the file and writes the bytes.
void WriteFileBytes(std::string_view path, std::string_view bytes);
// A file created (or truncated) for writing piece by piece; closed by Close
// or at the end of its life.
class OutFile {
 public:
  explicit OutFile(std::string_view path);
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile();
  void Write(std::string_view bytes);
  // Closes the file; IoError when the last bytes could not be written.
  void Close();

 private:
  std::string path_;
  intptr_t file_;  // a HANDLE or a descriptor; -1 when closed
};
// Appends the bytes, creating the file when missing. On Windows other
// readers may have the file open, another writer may not (the open fails).
void AppendFileBytes(std::string_view path, std::string_view bytes);
// Size of the file, or none when there is no file at `path`.
std::optional<uint64_t> FileSize(std::string_view path);
// A file opened for reads at any offset, shared so that others may still
// read, write and delete it.
class FileReader {
 public:
  // IoError when the file cannot be opened.
  explicit FileReader(std::string_view path);
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();
  // Copies up to `count` bytes from `offset` into `out`; fewer at the end
  // of the file. IoError when the read fails.
  size_t ReadAt(uint64_t offset, void* out, size_t count) const;

 private:
  std::string path_;
  intptr_t handle_;
};
// The path made absolute against the current folder; the path itself when
// that fails.
std::string FullPath(std::string_view path);
// Deletes the file; false when it could not.
bool RemoveFile(std::string_view path);
// Writes a temporary file beside `path` and renames it over `path`, so the
// file holds either its old or its new content, never a part.
void ReplaceFileAtomic(std::string_view path, std::string_view bytes);
// Renames the file `from` to `to`, replacing a file there.
void RenameOver(std::string_view from, std::string_view to);
// Writes the file's buffered content through to the disk.
void FlushToDisk(std::string_view path);
// Creates the folder with missing parents; an existing folder is fine.
void CreateDirs(std::string_view path);
// Creates one folder; false when it could not (it may exist already).
bool MakeDir(std::string_view path);
// Deletes the file, or the folder with everything in it, as far as it can;
// links inside are removed, not followed.
void RemoveTree(std::string_view path);
