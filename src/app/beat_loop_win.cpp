#include <windows.h>

#include "app/beat_loop.h"
#include "app/tray.h"
#include "app/update.h"

namespace Program {

BeatShell ProductShell() {
  return {OpenUrl, PostShowWindow, PostTrayRefresh, CheckUpdate};
}

void ReleaseMemory() {
  HeapCompact(GetProcessHeap(), 0);
  SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

}  // namespace Program
