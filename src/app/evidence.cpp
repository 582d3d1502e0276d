#include "app/evidence.h"

#include "app/diag.h"
#include "base/processes.h"
#include "site/artifacts.h"
#include "steam/game.h"
#include "steam/steam.h"

namespace Program {

std::optional<Artifact> DescribeFile(const std::string& path, const std::string& kind) {
  std::optional<std::string> gameExe;
  if (auto game = Checks::FindGame()) gameExe = GameFiles::ProcessPath(*game);
  return Artifacts::Describe(path, kind, Artifacts::SystemPlatform(SteamFolders(gameExe, Probe::SteamPath())));
}

}  // namespace Program
