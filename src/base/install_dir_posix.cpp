#include <cstdlib>
#include <filesystem>

#include "base/fs.h"
#include "base/install_dir.h"

namespace Program {

DirCandidates InstallDirCandidates() {
  DirCandidates c;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) c.localAppData = x;
  else if (const char* h = std::getenv("HOME"); h && *h) c.localAppData = std::string(h) + "/.local/share";
  const char* t = std::getenv("TMPDIR");
  c.temp = t && *t ? t : "/tmp";
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) c.exeDir = PathText(exe.parent_path());
  return c;
}

}  // namespace Program
