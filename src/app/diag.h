#pragma once
// Diagnostic modes: each runs one task, writes its result file into
// Program::Dir() and returns the process exit code. The tasks themselves
// (RunSelftest, RunDescribe, RunSelftestChecks) are declared in modes.h;
// here are their portable parts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "site/artifacts.h"
#include "steam/features.h"
#include "wire/records.h"

namespace Program {

// "--steam-test": one Steam account detection into "steam-test.txt".
int RunSteamTest();

// Three beats, one line each ("beat 0: ok status=ok"), an error's message
// on the line before its beat; CR LF after every line. The code is 0 when
// the status after the last beat is "ok", "no_steam" or "logged_out".
struct SelftestResult {
  std::string text;
  int code = 1;
};
SelftestResult Selftest(const std::function<bool()>& beat, const std::function<Text()>& status);

// The folder of the game whose executable is `gameExe` (the folder above
// "game\bin\win64" when it lies there), else the default library folder
// of the Steam folder; none when neither is known.
std::optional<std::string> GameFolder(const std::optional<std::string>& gameExe,
                                      const std::optional<std::string>& steamFolder);
// The Steam and game folders as placeholders of evidence locations.
std::vector<Artifacts::Folder> SteamFolders(const std::optional<std::string>& gameExe,
                                            const std::optional<std::string>& steamFolder);

// What "--selftest-checks" reports, in the order of its lines.
struct CheckFacts {
  std::optional<uint32_t> game;
  int64_t passMs = 0;
  std::vector<std::string> findings;
  int64_t dnsNames = 0, dnsMs = 0;
  std::vector<std::string> dnsFindings;
  int64_t folderEntries = 0, folderMs = 0;
  std::vector<std::string> folderFindings, ruleFindings;
  std::optional<std::string> steamId;
  std::vector<Probe::Feature> features;
  Probe::CodeIntegrity codeIntegrity;
  std::optional<std::vector<int32_t>> ports;
  Text virtualMachine;
  Text filelessInGame;  // the first finding for the running game
  std::vector<std::string> drivers;
  int64_t devicesMs = 0;
  std::vector<std::string> deviceFindings, remoteAccess;
  std::optional<size_t> shotBytes;
  std::string shotMethod, shotError;
  std::optional<GameReport> gameFiles;
  double cpuMs = 0;
  uint64_t peakWorkingSet = 0;
};
// The lines of "selftest-checks.txt", each followed by CR LF.
std::string CheckReport(const CheckFacts& facts);

}  // namespace Program
