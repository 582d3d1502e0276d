/*
 * Measures this process through getrusage, /proc and sysconf; a reading that fails leaves its
 * default.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "ui/state.h"

Ui::ProcessUsage Ui::ProcessUsageNow() {
  ProcessUsage u;
  rusage r{};
  if (getrusage(RUSAGE_SELF, &r) == 0) {
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    u.cpuMs = ms(r.ru_utime) + ms(r.ru_stime);
  }
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    long size = 0, resident = 0;
    // statm counts pages: 2560 resident pages of 4096 bytes are 10485760 bytes.
    if (std::fscanf(f, "%ld %ld", &size, &resident) == 2) u.workingSet = double(resident) * sysconf(_SC_PAGESIZE);
    std::fclose(f);
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  u.processors = n > 0 ? static_cast<unsigned>(n) : 1;
  return u;
}
