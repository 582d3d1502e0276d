#pragma once
// What the window shows: the fields that the beat loop writes after every
// beat, and the UiState snapshots the "state" route serves, built from them
// and from the sources the application passes in.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/shared.h"
#include "wire/records.h"

namespace Ui {

// Written by the beat loop only, replaced whole; read by the server.
struct WindowState {
  std::string Status = "connecting";
  std::optional<std::string> Ban;
  bool Online = false;
  bool Registered = false;
  std::optional<int64_t> LastBeat;  // UTC, ms since 1970
  int32_t Beats = 0;
};

Shared<WindowState>& State();

// This process's use of the machine.
struct ProcessUsage {
  double cpuMs = 0;       // processor time, user plus kernel
  double workingSet = 0;  // bytes
  unsigned processors = 1;  // logical processors of the machine
};
// Read now (platform files).
ProcessUsage ProcessUsageNow();

// What a UiState is made of besides the window-state fields.
struct StateSources {
  std::function<std::optional<std::string>()> steamId;
  std::function<std::optional<std::string>(const std::string& id)> personaName;
  std::function<std::optional<std::string>()> steamPath;  // the user's Steam folder
  std::function<bool()> gameRunning;
  std::function<std::vector<Probe::Feature>()> features;
  std::function<std::optional<Account>()> account;
  std::function<bool()> waitingLogin;
  std::string version;
  std::function<ProcessUsage()> usage = ProcessUsageNow;
};
// Installs the sources and starts over: no cached record, no CPU sample.
void UseStateSources(StateSources sources);

// The CPU measurement between two builds.
struct CpuSample {
  double processMs = 0;
  double tick = 0;  // 0: no sample yet
  std::optional<double> percent;
};
inline constexpr double kCpuWindowMs = 4000;
// Takes a reading: the first one becomes the baseline; one at least
// kCpuWindowMs after the baseline measures and moves it. Returns the
// percent to report (the last one measured, none before the first).
std::optional<double> UpdateCpu(CpuSample& sample, double processMs, double tick, unsigned processors);

// Whole seconds from lastBeatMs to nowMs, truncated toward zero, at most
// 2147483647.
int32_t SecondsSince(int64_t lastBeatMs, int64_t nowMs);

inline constexpr int64_t kStateCacheMs = 900;
// The cached record when it is less than kStateCacheMs old, else a new one.
UiState CachedState();
UiState BuildState();
// The Steam avatar file of the current account
// (<Steam>\config\avatarcache\<id>.png) when it exists.
std::optional<std::string> AvatarFile();
// The "state" route's body: UiJson of CachedState().
std::string StateJson();

}  // namespace Ui
