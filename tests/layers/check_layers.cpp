// Reads every source under a folder (src/) and fails on an include of a
// layer that the including file's layer may not use:
//   base <- wire <- (steam, shot, site, ui) <- app
// A layer is the first folder below the root. Prints "file:line: ..." for
// each forbidden include and exits with 1; 0 when there is none.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::map<std::string, std::set<std::string>>& Allowed() {
  static const std::map<std::string, std::set<std::string>> table = {
      {"base", {"base"}},
      {"wire", {"base", "wire"}},
      {"steam", {"base", "wire", "steam"}},
      {"shot", {"base", "wire", "shot"}},
      {"site", {"base", "wire", "site"}},
      {"ui", {"base", "wire", "ui"}},
      {"app", {"base", "wire", "steam", "shot", "site", "ui", "app"}},
  };
  return table;
}

bool IsSource(const fs::path& p) {
  static const std::set<std::string> exts = {".h", ".hpp", ".cpp", ".cc", ".c", ".inc", ".rc"};
  return exts.count(p.extension().string()) > 0;
}

std::string Join(const std::set<std::string>& s) {
  std::string out;
  for (const auto& x : s) out += (out.empty() ? "" : ", ") + x;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: check_layers <source folder>\n");
    return 2;
  }
  const fs::path root = argv[1];
  if (!fs::is_directory(root)) {
    std::fprintf(stderr, "%s: not a folder\n", argv[1]);
    return 2;
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && IsSource(e.path())) files.push_back(e.path());
  std::sort(files.begin(), files.end());

  const std::regex include(R"(^\s*#\s*include\s*"([^"/]+)/[^"]*")");
  int bad = 0;
  for (const fs::path& file : files) {
    const fs::path rel = fs::relative(file, root);
    const std::string layer = rel.begin()->string();
    auto allowed = Allowed().find(layer);
    std::ifstream in(file);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string target = m[1].str();
      if (allowed != Allowed().end() && allowed->second.count(target)) continue;
      ++bad;
      if (allowed == Allowed().end())
        std::printf("%s:%d: includes \"%s/...\" from \"%s\", which is no layer\n", rel.generic_string().c_str(), n,
                    target.c_str(), layer.c_str());
      else
        std::printf("%s:%d: %s may include only %s, not \"%s/...\"\n", rel.generic_string().c_str(), n,
                    layer.c_str(), Join(allowed->second).c_str(), target.c_str());
    }
  }
  if (bad) std::printf("%d forbidden include%s\n", bad, bad == 1 ? "" : "s");
  return bad ? 1 : 0;
}
