#include "site/checks.h"

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "base/shared.h"
#include "base/thread.h"

namespace Checks {

namespace {

std::atomic<bool> started{false};
Shared<std::vector<std::string>> lastFindings;
std::mutex lock;
// Due ticks of the four scans; 0 is due now.
std::array<int64_t, 4> dueTimes{};

constexpr int64_t kScanIntervalMs = 60000;

// One full pass of the checks. None is built, so none finds anything.
std::vector<std::string> FullPass() { return {}; }

void Body() {
  for (;;) {
    bool due = false;
    {
      std::lock_guard hold(lock);
      int64_t now = Clock::Tick();
      for (int64_t& t : dueTimes)
        if (t <= now) {
          due = true;
          t = now + kScanIntervalMs;
        }
    }
    if (due) lastFindings.Set(FullPass());
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace

void Start() {
  started = true;
  std::thread([] {
    NameThisThread("checks");
    BelowNormalPriorityForThisThread();
    Body();
  }).detach();
}

std::vector<std::string> Current() { return started ? lastFindings.Get() : FullPass(); }

std::vector<std::string> Reset() {
  {
    std::lock_guard hold(lock);
    dueTimes.fill(0);
  }
  return Current();
}

}  // namespace Checks

namespace GameFiles {

namespace {
// Both stay none: the game-file check is not part of this client.
Shared<std::optional<GameReport>> pending;
Shared<std::optional<GameReport>> lastReport;
}  // namespace

std::optional<GameReport> TakeReport() { return pending.Exchange(std::nullopt); }

void Reoffer() {
  if (auto last = lastReport.Get()) pending.Set(std::move(last));
}

}  // namespace GameFiles
