/*
 * Builds the window's state record and its JSON from the last beat's fields, the installed sources
 * and a processor usage measurement. StateJson asks CachedState, which calls BuildState when the
 * cached record is too old. UseStateSources has to run first, because BuildState calls the source
 * functions without testing them. One Store holds the sources, the cache and the CPU sample for
 * all callers, and a lock guards the sample.
 */
#include "ui/state.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/clock.h"
#include "base/fs.h"
#include "base/tick_cache.h"
#include "wire/json.h"

namespace Ui {

Shared<WindowState>& State() {
  static Shared<WindowState> state;
  return state;
}

namespace {
struct Store {
  Shared<StateSources> sources;
  TickCache<UiState> cache{kStateCacheMs};
  std::mutex cpuLock;  // held for the arithmetic of one reading only
  CpuSample cpu;
};
Store& TheStore() {
  static Store store;
  return store;
}
}  // namespace

void UseStateSources(StateSources sources) {
  Store& s = TheStore();
  s.sources.Set(std::move(sources));
  // Cleared after the new sources are in place; the other way round, a build in between could
  // cache a record from the old ones.
  s.cache.Clear();
  std::lock_guard lock(s.cpuLock);
  s.cpu = {};
}

// With a baseline of 1000 ms at tick 10000, a reading of 1800 ms at tick 14000 on 4 processors
// gives 800 / (4 * 4000) * 100 = 5 percent. A reading at tick 12000 changes nothing and returns
// the previous percent.
std::optional<double> UpdateCpu(CpuSample& s, double processMs, double tick, unsigned processors) {
  if (s.tick == 0) {
    s.processMs = processMs;
    s.tick = tick;
  } else if (tick - s.tick >= kCpuWindowMs) {
    double percent = (processMs - s.processMs) / (std::max(1u, processors) * (tick - s.tick)) * 100;
    // A result that is not finite keeps the old percent, but the baseline still moves.
    if (std::isfinite(percent)) s.percent = percent;
    s.processMs = processMs;
    s.tick = tick;
  }
  return s.percent;
}

int32_t SecondsSince(int64_t lastBeatMs, int64_t nowMs) {
  // Negative when the clock was set back: -1500 ms gives -1.
  int64_t seconds = (nowMs - lastBeatMs) / 1000;
  return static_cast<int32_t>(std::clamp<int64_t>(seconds, INT32_MIN, INT32_MAX));
}

namespace {
std::optional<std::string> AvatarFileOf(const StateSources& src) {
  std::optional<std::string> id = src.steamId();
  if (!id) return std::nullopt;
  std::optional<std::string> folder = src.steamPath();
  if (!folder) return std::nullopt;
  std::string file = JoinPath(JoinPath(JoinPath(*folder, "config"), "avatarcache"), *id + ".png");
  if (!FileExists(file)) return std::nullopt;
  return file;
}
}  // namespace

// The pointer from Ptr() lives until the call ends, so the sources outlast a replacement made
// meanwhile.
std::optional<std::string> AvatarFile() { return AvatarFileOf(*TheStore().sources.Ptr()); }

UiState BuildState() {
  Store& store = TheStore();
  std::shared_ptr<const StateSources> src = store.sources.Ptr();
  ProcessUsage usage = src->usage();
  double now = static_cast<double>(Clock::Tick());
  std::optional<double> cpu;
  {
    std::lock_guard lock(store.cpuLock);
    cpu = UpdateCpu(store.cpu, usage.cpuMs, now, usage.processors);
  }

  std::optional<UiSteam> steam;
  if (std::optional<std::string> id = src->steamId())
    steam = UiSteam{*id, src->personaName(*id), AvatarFileOf(*src).has_value()};

  // One snapshot for all the fields below, so they come from the same beat.
  std::shared_ptr<const WindowState> w = State().Ptr();
  std::optional<int32_t> lastBeat;
  if (w->LastBeat) lastBeat = SecondsSince(*w->LastBeat, Clock::UtcMs());

  UiState s;
  s.status = w->Status;
  s.ban = w->Ban;
  s.steam = std::move(steam);
  s.cs2 = src->gameRunning();
  s.online = w->Online;
  s.lastBeat = lastBeat;
  s.beats = w->Beats;
  s.registered = w->Registered;
  s.cpu = cpu;
  s.mem = usage.workingSet / 1048576.0;
  s.version = src->version;
  s.account = src->account();
  s.waitingLogin = src->waitingLogin();
  s.security = src->features();
  return s;
}

UiState CachedState() {
  Store& store = TheStore();
  return store.cache.Get(BuildState);
}

std::string StateJson() { return UiJson::Write(CachedState()); }

}  // namespace Ui
