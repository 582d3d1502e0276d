// A process that does nothing until the test ends it (or five minutes pass).
// Tests copy it under the name of the program it stands in for, such as
// "steam.exe" or "cs2.exe".
#include <windows.h>

int wmain() {
  Sleep(5 * 60 * 1000);
  return 0;
}
