// "--selftest", "--describe" and "--selftest-checks".
#include <windows.h>
#include <psapi.h>

#include <chrono>

#include "app/diag.h"
#include "app/evidence.h"
#include "app/modes.h"
#include "app/program.h"
#include "app/sources.h"
#include "base/error.h"
#include "base/fs.h"
#include "site/checks.h"
#include "site/network.h"
#include "shot/screenshot.h"
#include "site/site.h"
#include "steam/features.h"
#include "steam/game.h"
#include "steam/steam.h"
#include "wire/json.h"

namespace Program {

namespace {

int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

void WriteResult(const char* name, const std::string& text) {
  CreateDirs(Dir());
  WriteFileBytes(JoinPath(Dir(), name), text);
}

}  // namespace

int RunSelftest() {
  // Never destroyed: a beat may leave a screenshot thread running that
  // uses this client until the process ends.
  static ::Site* const site = new ::Site(ProductSiteOptions());
  SelftestResult r = Selftest([] { return site->Beat(); }, [] { return site->Status.Get(); });
  WriteResult("selftest.txt", r.text);
  return r.code;
}

void RunDescribe(const std::string& path) {
  std::optional<Artifact> a;
  try {
    a = DescribeFile(path, "lab");
  } catch (...) {
    Log("описание файла: " + CurrentErrorType());
  }
  WriteResult("describe.json", a ? Json::Write(*a) : "null");
}

void RunSelftestChecks() {
  CheckFacts f;
  auto start = std::chrono::steady_clock::now();
  f.findings = Checks::Reset();
  CreateDirs(Dir());
  f.passMs = MsSince(start);

  // The DNS-cache, folder, rule, device, driver, remote-access and
  // virtual-machine checks are not part of this client: their counts, times
  // and findings stay empty, and nothing reads the rules for them.
  std::optional<uint32_t> game = Checks::FindGame();
  f.game = game;
  f.steamId = Probe::SteamId();
  f.features = Probe::Features();
  f.codeIntegrity = Probe::CodeIntegrityFlags();
  f.ports = Probe::GameUdpPorts(game);
  try {
    if (auto jpeg = Screenshot::CaptureGame(game)) {
      WriteFileBytes(JoinPath(Dir(), "selftest-shot.jpg"), std::string(jpeg->begin(), jpeg->end()));
      f.shotBytes = jpeg->size();
    }
    f.shotError = Screenshot::LastError();
  } catch (...) {
    // A failed screen copy costs the picture, not the report.
    f.shotError = CurrentErrorMessage();
  }
  f.shotMethod = Screenshot::Method();

  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    auto ticks = [](FILETIME t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    f.cpuMs = double(ticks(kernel) + ticks(user)) / 10000.0;
  }
  PROCESS_MEMORY_COUNTERS mem{};
  mem.cb = sizeof mem;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &mem, sizeof mem)) f.peakWorkingSet = mem.PeakWorkingSetSize;

  WriteResult("selftest-checks.txt", CheckReport(f));
}

}  // namespace Program
