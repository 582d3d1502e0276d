#include "base/fs.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "base/error.h"
#include "base/text.h"

namespace fs = std::filesystem;

fs::path U8Path(std::string_view utf8) {
#ifdef _WIN32
  return fs::path(Widen(utf8));
#else
  return fs::path(std::string(utf8));
#endif
}

std::string PathText(const fs::path& p) {
#ifdef _WIN32
  return Narrow(p.native());
#else
  return p.native();
#endif
}

std::string JoinPath(std::string_view dir, std::string_view name) { return PathText(U8Path(dir) / U8Path(name)); }

std::string DirectoryPart(std::string_view path) {
  size_t sep = path.find_last_of("\\/");
  if (sep == std::string_view::npos) return "";
  // Keep the separator of a drive root ("C:\").
  if (sep == 2 && path[1] == ':') return std::string(path.substr(0, 3));
  return std::string(path.substr(0, sep));
}

bool FileExists(std::string_view path) {
  std::error_code ec;
  return fs::is_regular_file(U8Path(path), ec);
}

bool DirExists(std::string_view path) {
  std::error_code ec;
  return fs::is_directory(U8Path(path), ec);
}

std::string ReadFileBytes(std::string_view path) {
  std::ifstream in(U8Path(path), std::ios::binary);
  if (!in) throw IoError("cannot open " + std::string(path));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw IoError("cannot read " + std::string(path));
  return data;
}

std::optional<std::string> ReadFileIfPresent(std::string_view path) {
  std::error_code ec;
  const fs::file_status st = fs::status(U8Path(path), ec);
  if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::directory) return std::nullopt;
  if (ec) throw IoError("cannot read " + std::string(path) + ": " + ec.message());
  return ReadFileBytes(path);
}

void WriteFileBytes(std::string_view path, std::string_view bytes) {
  std::ofstream out(U8Path(path), std::ios::binary | std::ios::trunc);
  if (!out) throw IoError("cannot create " + std::string(path));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) throw IoError("cannot write " + std::string(path));
}

void ReplaceFileAtomic(std::string_view path, std::string_view bytes) {
  const std::string tmp = std::string(path) + ".tmp";
  try {
    WriteFileBytes(tmp, bytes);
    FlushToDisk(tmp);  // a power loss after the rename must not find a torn file
    RenameOver(tmp, path);
  } catch (...) {
    std::error_code ec;
    if (fs::is_regular_file(U8Path(tmp), ec)) fs::remove(U8Path(tmp), ec);  // never a folder in the way
    throw;
  }
}

void CreateDirs(std::string_view path) {
  std::error_code ec;
  fs::create_directories(U8Path(path), ec);
  if (ec && !fs::is_directory(U8Path(path))) throw IoError("cannot create folder " + std::string(path) + ": " + ec.message());
}
