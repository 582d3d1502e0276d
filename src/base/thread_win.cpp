#include <windows.h>

#include "base/text.h"
#include "base/thread.h"
#include "base/win32.h"

void NameThisThread(const char* name) {
  // Windows 10 1607 and later; older systems only lose the name.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set = Win32::Bind<SetDescription>(L"kernel32.dll", "SetThreadDescription");
  if (set) set(GetCurrentThread(), Widen(name).c_str());
}

void LowestPriorityForThisThread() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST); }

void BelowNormalPriorityForThisThread() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }
