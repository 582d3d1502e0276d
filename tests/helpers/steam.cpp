// Stands in for the Steam client in tests: a process named "steam.exe" that
// waits until the test ends it (or five minutes pass).
#include <windows.h>

int wmain() {
  Sleep(5 * 60 * 1000);
  return 0;
}
