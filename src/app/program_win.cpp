/*
 * Picks a mode from the arguments and carries a normal run from start to shutdown. RunClient first
 * settles which file is running, then claims a named mutex so that one client runs per session,
 * and only then builds the tray, the window server and the background work. Two detached threads
 * wait on named events, through which another process can ask for the window or for the end. The
 * main thread pumps messages until the loop ends, then takes the tray and the windows down.
 */
#include <windows.h>

#include <thread>

#include "app/diag.h"
#include "app/modes.h"
#include "app/options.h"
#include "app/program.h"
#include "app/program_win.h"
#include "app/tray.h"
#include "app/tray_win.h"
#include "base/fs.h"
#include "base/text.h"
#include "base/win32.h"
#include "ui/hosts_win.h"

namespace Program {

namespace {
std::wstring FullPath(const std::wstring& path) {
  // Without a buffer the call returns the size including the terminator; the second call returns
  // the length without it, so the resize drops the spare unit.
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return full;
}
}  // namespace

bool IsInstalledCopy(const std::wstring& running) {
  std::wstring a = FullPath(running), b = FullPath(Widen(ExePath()));
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

Events CreateEvents() {
  Events e;
  // Auto-reset and initially unset: a signal releases one wait, so the show loop never has to
  // reset its event.
  e.quit.Reset(CreateEventW(nullptr, FALSE, FALSE, kQuitName));
  e.show.Reset(CreateEventW(nullptr, FALSE, FALSE, kShowName));
  return e;
}

void SignalEvent(const wchar_t* name) {
  Win32::Handle ev(OpenEventW(EVENT_MODIFY_STATE, FALSE, name));
  if (ev) SetEvent(ev.Get());
}

void StartShowEventLoop(HANDLE show) {
  std::thread([show] {
    while (WaitForSingleObject(show, INFINITE) == WAIT_OBJECT_0) PostShowWindow();
  }).detach();
}

void StartQuitEventWait(HANDLE quit) {
  // Read on the caller's thread; inside the lambda it would name the waiting thread instead.
  const DWORD mainThread = GetCurrentThreadId();
  std::thread([quit, mainThread] {
    if (WaitForSingleObject(quit, INFINITE) != WAIT_OBJECT_0) return;
    // Without a tray window the message loop still has to end.
    if (HWND tray = TrayHwnd()) PostMessageW(tray, WM_DESTROY, 0, 0);
    else PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
  }).detach();
}

void RemoveUpdateFolder() { RemoveTree(JoinPath(Dir(), "update")); }

int RunClient(const std::vector<std::string>& args) {
  bool show = HasOption(args, "--show");
  std::wstring running = Win32::ModulePath();
  if (!IsInstalledCopy(running)) {
    if (!InstallAndRelaunch(running, HasOption(args, "--update"), HasOption(args, "--keep-window"))) return 0;
    Log("установка не удалась — Zintor работает на месте, без автозапуска");
  }

  Win32::Handle runningMutex(CreateMutexW(nullptr, TRUE, kRunningName));
  // An existing mutex still gives a valid handle, so only the error code tells a second client
  // apart, and no other call may overwrite it first.
  bool created = runningMutex && GetLastError() != ERROR_ALREADY_EXISTS;
  if (!created) {
    if (show) SignalEvent(kShowName);
    return 0;
  }

  RemoveUpdateFolder();
  Events events = CreateEvents();
  CreateTray();
  StartWindowServer();
  StartShowEventLoop(events.show.Get());
  if (show) PostShowWindow();
  StartQuitEventWait(events.quit.Get());
  StartBackground();

  MSG msg;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  RemoveTray();
  WebWindow::Close();
  Ui::CloseEdgeWindow();
  events.show.Reset();
  events.quit.Reset();
  // The mutex is closed, not released: the process ends right after.
  runningMutex.Reset();
  return 0;
}

int Main(const std::vector<std::string>& args) {
  return RunGuarded([&] {
    switch (SelectMode(args)) {
      case Mode::Selftest: return RunSelftest();
      case Mode::SteamTest: return RunSteamTest();
      // SelectMode returns Describe only when DescribeValue has a value, so the dereference holds.
      case Mode::Describe: RunDescribe(*DescribeValue(args)); return 0;
      case Mode::Uninstall: return Uninstall();
      case Mode::SelftestChecks: RunSelftestChecks(); return 0;
      case Mode::Normal: break;
    }
    return RunClient(args);
  });
}

}  // namespace Program
