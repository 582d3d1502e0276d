#include "base/clock.h"

#include <atomic>
#include <chrono>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
std::atomic<bool> g_fake{false};
std::atomic<int64_t> g_fakeTick{0};
std::atomic<int64_t> g_fakeUtc{0};
}  // namespace

int64_t Clock::Tick() {
  if (g_fake.load()) return g_fakeTick.load();
#ifdef _WIN32
  return static_cast<int64_t>(GetTickCount64());
#else
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
#endif
}

int64_t Clock::UtcMs() {
  if (g_fake.load()) return g_fakeUtc.load();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void Clock::SetFake(int64_t tickMs, int64_t utcMs) {
  g_fakeTick = tickMs;
  g_fakeUtc = utcMs;
  g_fake = true;
}

void Clock::Advance(int64_t ms) {
  g_fakeTick += ms;
  g_fakeUtc += ms;
}

void Clock::UseReal() { g_fake = false; }
