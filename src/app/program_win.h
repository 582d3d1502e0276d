#pragma once
// Steps of the normal run, apart so that tests can drive them.
#include <windows.h>

#include <string>

#include "base/win32.h"

namespace Program {

inline constexpr wchar_t kRunningName[] = L"Local\\VelkZintor.Running";
inline constexpr wchar_t kQuitName[] = L"Local\\VelkZintor.Quit";
inline constexpr wchar_t kShowName[] = L"Local\\VelkZintor.Show";

struct Events {
  Win32::Handle quit, show;
};

// The running file is ExePath() (full paths, ignoring case).
bool IsInstalledCopy(const std::wstring& running);
Events CreateEvents();
// Sets the named event when it exists (a client runs); else nothing.
void SignalEvent(const wchar_t* name);
void StartShowEventLoop(HANDLE show);
void StartQuitEventWait(HANDLE quit);
void RemoveUpdateFolder();
// The beat loop, the evidence sweep, the checks and the input monitor.
void StartBackground();
// The window's loopback server, with the state it serves.
void StartWindowServer();

}  // namespace Program
