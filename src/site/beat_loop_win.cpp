#include <windows.h>

#include "app/tray.h"
#include "app/update.h"
#include "site/beat_loop.h"

namespace Program {

BeatShell ProductShell() {
  return {OpenUrl, PostShowWindow, PostTrayRefresh, CheckUpdate};
}

void ReleaseMemory() {
  HeapCompact(GetProcessHeap(), 0);
  SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

}  // namespace Program
