// Stands in for the CS2 game in tests: a process named "cs2.exe" that waits
// until the test ends it (or five minutes pass).
#include <windows.h>

int wmain() {
  Sleep(5 * 60 * 1000);
  return 0;
}
