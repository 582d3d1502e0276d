// Asks a running client to end: sets its quit event. Exit code 0 when the
// event was set, 1 when no client runs.
#include <windows.h>

int wmain() {
  HANDLE quit = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Local\\VelkZintor.Quit");
  if (!quit) return 1;
  BOOL ok = SetEvent(quit);
  CloseHandle(quit);
  return ok ? 0 : 2;
}
