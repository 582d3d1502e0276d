/*
 * Fills the empty members of a ReportSources so that a beat can call them without first testing
 * for an empty std::function; the checks and the input monitor give fixed answers.
 */
#include "site/sources.h"

namespace Checks {
bool GameProcessSuspicious(uint32_t) { return false; }
Text SelfCheckAnswer(const ProbeReq&) { return std::nullopt; }
}  // namespace Checks

namespace InputMonitor {
void Start() {}
Counts Read() { return {}; }
}  // namespace InputMonitor

namespace {
template <class R, class... A>
void Neutral(std::function<R(A...)>& f) {
  // R() is valid for void too, so callbacks without a result share this template; bool gives false
  // and optionals give none.
  if (!f) f = [](A...) { return R(); };
}
}  // namespace

ReportSources WithNeutralDefaults(ReportSources s) {
  Neutral(s.steamId);
  Neutral(s.steamReason);
  Neutral(s.findGame);
  Neutral(s.features);
  Neutral(s.codeIntegrity);
  Neutral(s.checkFindings);
  Neutral(s.gameSuspicious);
  Neutral(s.input);
  Neutral(s.selfCheck);
  Neutral(s.sweepFindings);
  Neutral(s.rulesVersion);
  Neutral(s.applyRules);
  Neutral(s.artifacts);
  Neutral(s.takeGameReport);
  Neutral(s.reofferGameFiles);
  Neutral(s.lanAddresses);
  Neutral(s.gameUdpPorts);
  Neutral(s.setRequiredKeys);
  return s;
}
