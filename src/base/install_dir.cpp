#include "base/install_dir.h"

#include "base/fs.h"

namespace Program {

bool IsRootedPath(std::string_view p) {
  if (p.empty()) return false;
  if (p[0] == '\\' || p[0] == '/') return true;
  char c = p[0];
  return p.size() >= 2 && p[1] == ':' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

namespace {
// Creates the folder, writes and deletes the probe file; false on any failure.
bool TryFolder(const std::string& dir) {
  try {
    CreateDirs(dir);
    const std::string probe = JoinPath(dir, ".write");
    WriteFileBytes(probe, "1");
    return RemoveFile(probe);
  } catch (...) {
    return false;
  }
}
}  // namespace

std::string ChooseInstallDirFrom(const DirCandidates& c) {
  for (const std::string* base : {&c.localAppData, &c.temp, &c.exeDir}) {
    if (!IsRootedPath(*base)) continue;
    std::string dir = JoinPath(*base, "VelkZintor");
    if (TryFolder(dir)) return dir;
  }
  return JoinPath(c.temp, "VelkZintor");
}

std::string ChooseInstallDir() { return ChooseInstallDirFrom(InstallDirCandidates()); }

}  // namespace Program
