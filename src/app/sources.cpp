/*
 * Binds the probes, the checks and the sweep to the slots of ReportSources, so that the site
 * client reaches them through callables. ProductSiteOptions adds the capture callable to the same
 * set.
 */
#include "app/sources.h"

#include "app/evidence.h"
#include "app/game_shot.h"
#include "steam/features.h"
#include "steam/game.h"
#include "steam/steam.h"

namespace Program {

ReportSources ProductSources() {
  ReportSources s;
  s.steamId = Probe::SteamId;
  s.steamReason = Probe::SteamReason;
  s.findGame = Checks::FindGame;
  s.features = Probe::Features;
  s.codeIntegrity = Probe::CodeIntegrityFlags;
  s.checkFindings = Checks::Current;
  s.gameSuspicious = Checks::GameProcessSuspicious;
  s.input = InputMonitor::Read;
  s.selfCheck = Checks::SelfCheckAnswer;
  s.sweepFindings = Sweep::Findings;
  s.rulesVersion = Sweep::RulesVersion;
  s.applyRules = Sweep::ApplyRules;
  // Wrapped because Drain needs DescribeFile as an argument, which the slot's caller does not
  // supply.
  s.artifacts = [] { return Artifacts::Drain(DescribeFile); };
  s.takeGameReport = GameFiles::TakeReport;
  s.reofferGameFiles = GameFiles::Reoffer;
  s.lanAddresses = Probe::LanAddresses;
  // The game is looked up again on each call, so the ports are those of the process found at that
  // moment.
  s.gameUdpPorts = [] { return Probe::GameUdpPorts(Checks::FindGame()); };
  s.setRequiredKeys = Probe::SetRequiredKeys;
  return s;
}

SiteOptions ProductSiteOptions() {
  SiteOptions o;
  o.sources = ProductSources();
  o.captureShot = GameShot;
  return o;
}

}  // namespace Program
