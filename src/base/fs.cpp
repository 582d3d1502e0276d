#include "base/fs.h"

#include "base/error.h"

namespace {
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif
bool IsSeparator(char c) { return c == '/' || c == kSeparator; }
bool IsRooted(std::string_view p) {
#ifdef _WIN32
  if (p.size() >= 2 && p[1] == ':') return true;
#endif
  return !p.empty() && IsSeparator(p[0]);
}
}  // namespace

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty() || IsRooted(name)) return std::string(name);
  std::string joined(dir);
  if (!IsSeparator(joined.back()) && !(joined.size() == 2 && joined[1] == ':')) joined += kSeparator;
  joined.append(name);
  return joined;
}

std::string DirectoryPart(std::string_view path) {
  size_t sep = path.find_last_of("\\/");
  if (sep == std::string_view::npos) return "";
  // Keep the separator of a drive root ("C:\").
  if (sep == 2 && path[1] == ':') return std::string(path.substr(0, 3));
  return std::string(path.substr(0, sep));
}

void ReplaceFileAtomic(std::string_view path, std::string_view bytes) {
  const std::string tmp = std::string(path) + ".tmp";
  try {
    WriteFileBytes(tmp, bytes);
    FlushToDisk(tmp);  // a power loss after the rename must not find a torn file
    RenameOver(tmp, path);
  } catch (...) {
    if (FileExists(tmp)) RemoveFile(tmp);  // never a folder in the way
    throw;
  }
}

void CreateDirs(std::string_view path) {
  if (path.empty() || DirExists(path)) return;
  const std::string parent = DirectoryPart(path);
  if (!parent.empty() && parent.size() < path.size()) CreateDirs(parent);
  if (!MakeDir(path) && !DirExists(path)) throw IoError("cannot create folder " + std::string(path));
}
