/*
 * Measures this process through Win32 calls; a reading that fails leaves its default.
 */
#include <windows.h>
#include <psapi.h>

#include "ui/state.h"

Ui::ProcessUsage Ui::ProcessUsageNow() {
  ProcessUsage u;
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    // The 64-bit time comes in two 32-bit halves.
    auto ticks = [](const FILETIME& f) { return (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    u.cpuMs = static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;  // 100 ns units
  }
  PROCESS_MEMORY_COUNTERS mem{};
  mem.cb = sizeof mem;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &mem, sizeof mem)) u.workingSet = static_cast<double>(mem.WorkingSetSize);
  // Counts all processor groups, since one group holds at most 64.
  DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  u.processors = n ? n : 1;
  return u;
}
