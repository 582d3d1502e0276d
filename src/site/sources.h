#pragma once
// Values the beat takes from the client's protection checks, the rules
// store, the evidence queue and the game's network facts. This client ships
// without those checks, so every source gives its neutral value: no
// findings, no evidence, the input monitor not watching, no game-file
// report, no rules version and no network facts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/records.h"

namespace Checks {
// Starts the checks' threads.
void Start();
// Current findings of the checks.
std::vector<std::string> Current();
// The checks' test of the running game process.
bool GameProcessSuspicious(uint32_t pid);
// Answer of the self-check to a site request; none when it gives none.
Text SelfCheckAnswer(const ProbeReq& request);
}  // namespace Checks

namespace Sweep {
// Starts the sweep's thread.
void Start();
std::vector<std::string> Findings();
// Version text of the rules held; none when there are none.
Text RulesVersion();
void ApplyRules(const Rules& rules);
}  // namespace Sweep

namespace Artifacts {
// Evidence records waiting to be sent (at most two); none when there are none.
std::optional<std::vector<Artifact>> Drain();
}  // namespace Artifacts

namespace GameFiles {
// The pending game-file report, taken (none is left in its place).
std::optional<GameReport> TakeReport();
// Offers the last game-file report again for the next report.
void Reoffer();
}  // namespace GameFiles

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

namespace Probe {
// IPv4 addresses of the PC's interfaces (at most 8).
TextList LanAddresses();
// UDP ports the game process owns; none when there are none.
std::optional<std::vector<int32_t>> GameUdpPorts();
}  // namespace Probe
