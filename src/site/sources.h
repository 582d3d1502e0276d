#pragma once
// Values the beat takes from the client's protection checks, the rules
// store, the evidence queue and the game's network facts. The checks are not
// part of this client: the self-check gives no answer, the game-process test
// and the input monitor find nothing (their scheduler, the rules store, the
// evidence queue and the network facts have headers of their own).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "site/artifacts.h"
#include "site/checks.h"
#include "site/network.h"
#include "site/sweep.h"
#include "wire/records.h"

namespace Checks {
// The checks' test of the running game process.
bool GameProcessSuspicious(uint32_t pid);
// Answer of the self-check to a site request; none when it gives none.
Text SelfCheckAnswer(const ProbeReq& request);
}  // namespace Checks

namespace InputMonitor {
struct Counts {
  bool watching = false;
  int64_t devices = 0;
  int64_t programs = 0;
};
// Starts watching input.
void Start();
Counts Read();
}  // namespace InputMonitor

// Everything a beat takes from the rest of the client for its report, and
// hands back from the answer. `app` fills it from Steam, the game process,
// the protections list and the sources above; a test fills what it needs.
// A member left empty gives its neutral value (none, empty, false, zero) or
// does nothing.
struct ReportSources {
  // Steam account (SteamID64) and the reason text of its last detection.
  std::function<std::optional<std::string>()> steamId;
  std::function<std::string()> steamReason;
  // Process id of the running game client.
  std::function<std::optional<uint32_t>()> findGame;
  // The recommended protections list and the code-integrity options.
  std::function<std::vector<Probe::Feature>()> features;
  std::function<Probe::CodeIntegrity()> codeIntegrity;
  // The checks: findings, the test of the game process, the input monitor
  // and the self-check's answer to a site request.
  std::function<std::vector<std::string>()> checkFindings;
  std::function<bool(uint32_t pid)> gameSuspicious;
  std::function<InputMonitor::Counts()> input;
  std::function<Text(const ProbeReq& request)> selfCheck;
  // The evidence sweep, its rules and its evidence records.
  std::function<std::vector<std::string>()> sweepFindings;
  std::function<Text()> rulesVersion;
  std::function<void(const Rules& rules)> applyRules;
  std::function<std::optional<std::vector<Artifact>>()> artifacts;
  // The pending game-file report (taken) and its re-offer.
  std::function<std::optional<GameReport>()> takeGameReport;
  std::function<void()> reofferGameFiles;
  // Network facts.
  std::function<TextList()> lanAddresses;
  std::function<std::optional<std::vector<int32_t>>()> gameUdpPorts;
  // The protection keys the site requires, from an error-free answer.
  std::function<void(std::vector<std::string> keys)> setRequiredKeys;
};
// The same with every empty member given its neutral behaviour.
ReportSources WithNeutralDefaults(ReportSources sources);
