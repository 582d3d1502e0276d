#include "base/program.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "base/fs.h"
#include "base/install_dir.h"

namespace Program {

namespace {
struct DirState {
  std::once_flag once;
  std::optional<std::string> preset;
  std::string dir, exe;
};
DirState& Dirs() {
  static DirState s;
  return s;
}
const DirState& ReadyDirs() {
  DirState& s = Dirs();
  std::call_once(s.once, [&] {
    s.dir = s.preset ? *s.preset : ChooseInstallDir();
    s.exe = JoinPath(s.dir, "VelkZintor.exe");
  });
  return s;
}
}  // namespace

bool Debug() {
  static const bool debug = [] {
    const char* v = std::getenv("VELKZINTOR_DEBUG");
    return v && std::string_view(v) == "1";
  }();
  return debug;
}

const std::string& Dir() { return ReadyDirs().dir; }
const std::string& ExePath() { return ReadyDirs().exe; }
void UseDir(std::string dir) { Dirs().preset = std::move(dir); }

}  // namespace Program
