#include "app/diag.h"
#include "app/program.h"
#include "base/fs.h"
#include "steam/steam.h"

namespace Program {

int RunSteamTest() {
  CreateDirs(Dir());
  auto id = Probe::SteamId();
  WriteFileBytes(JoinPath(Dir(), "steam-test.txt"), id.value_or("нет") + " | " + Probe::SteamReason());
  return 0;
}

}  // namespace Program
