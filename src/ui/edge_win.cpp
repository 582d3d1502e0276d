// The page in Microsoft Edge's app mode when WebView2 is missing, or in the
// default browser when Edge is missing too; and the watcher that keeps the
// Edge app window at its fixed size.
#include <shlobj.h>

#include <thread>

#include "base/clock.h"
#include "base/fs.h"
#include "base/program.h"
#include "base/registry.h"
#include "base/text.h"
#include "base/thread.h"
#include "base/win32.h"
#include "ui/hosts_win.h"
#include "ui/server.h"

namespace Ui {
namespace {

HostShell g_shell;
int64_t g_lastEdgeLaunch = -10000;
Win32::Handle g_edgeProcess;

HWND FindEdgeWindow() { return FindWindowW(kEdgeClass, kEdgeTitle); }

bool IsFile(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = Narrow(path);
  CoTaskMemFree(path);
  return folder;
}

bool SignedIn() { return g_shell.signedIn && g_shell.signedIn(); }

}  // namespace

void SetHostShell(HostShell shell) { g_shell = std::move(shell); }
const HostShell& Shell() { return g_shell; }

std::optional<std::string> FindEdge() {
  std::optional<std::string> appPaths = Registry::Text(
      Registry::Read(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe", nullptr),
      false);
  return FindEdge(appPaths, {KnownFolder(FOLDERID_ProgramFilesX86), KnownFolder(FOLDERID_ProgramFiles)}, IsFile);
}

void OpenEdgeWindow() {
  try {
    if (HWND window = FindEdgeWindow()) {
      ShowWindow(window, SW_RESTORE);
      SetForegroundWindow(window);
      return;
    }
    int64_t now = Clock::Tick();
    if (!EdgeLaunchDue(now, g_lastEdgeLaunch)) return;
    g_lastEdgeLaunch = now;
    std::string url = Url();
    std::string profile = JoinPath(Program::Dir(), "ui");
    for (const char* sub : {"Sessions", "Session Storage"}) RemoveTree(JoinPath(JoinPath(profile, "Default"), sub));
    if (std::optional<std::string> edge = FindEdge()) {
      std::wstring program = Widen(*edge);
      std::wstring line = Widen(CommandLine(*edge, EdgeArguments(url, profile)));
      STARTUPINFOW si{};
      si.cb = sizeof si;
      PROCESS_INFORMATION pi{};
      if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        g_edgeProcess = Win32::Handle(pi.hProcess);
      }
    } else if (g_shell.openUrl) {
      g_shell.openUrl(url);
    }
  } catch (...) {
  }
}

void CloseEdgeWindow() {
  Program::Log(std::string("окно: закрыть, найдено ") + (FindEdgeWindow() ? "True" : "False"));
  for (int i = 0; i < 5; ++i) {
    HWND window = FindEdgeWindow();
    if (!window) break;
    PostMessageW(window, WM_CLOSE, 0, 0);
    Sleep(100);
  }
  g_edgeProcess = Win32::Handle();
}

bool WatchEdgeOnce() {
  HWND window = FindEdgeWindow();
  if (!window) return false;
  EdgeFix fix = EdgeWatchStep(static_cast<uint64_t>(GetWindowLongPtrW(window, GWL_STYLE)), IsZoomed(window));
  if (fix.style) SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(*fix.style));
  if (fix.restore) ShowWindow(window, SW_RESTORE);
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static auto forWindow = Win32::Bind<DpiForWindow>(L"user32.dll", "GetDpiForWindow");
  UINT dpi = forWindow ? forWindow(window) : 96;
  WebWindow::Size wanted = EdgeWindowSize(dpi ? dpi : 96, SignedIn());
  RECT r{};
  std::optional<WebWindow::Size> outer;
  if (GetWindowRect(window, &r)) outer = WebWindow::Size{r.right - r.left, r.bottom - r.top};
  if (EdgeNeedsResize(outer, wanted))
    SetWindowPos(window, nullptr, 0, 0, wanted.width, wanted.height, SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
  return true;
}

void WatchEdgeWindow() {
  for (;;) {
    Sleep(250);
    bool found = false;
    try {
      found = WatchEdgeOnce();
    } catch (...) {
    }
    if (!found) Sleep(1750);
  }
}

void StartEdgeWatcher() {
  std::thread([] {
    NameThisThread("edge");
    WatchEdgeWindow();
  }).detach();
}

}  // namespace Ui
