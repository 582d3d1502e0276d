#pragma once
// The window hosts on the main thread: the WebView2 host window, and the
// Edge app window with its watcher.
#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "ui/hosts.h"

namespace Ui {

// What the hosts need of the rest of the client.
struct HostShell {
  std::function<bool()> signedIn;                   // an account is linked
  std::function<void(const std::string&)> openUrl;  // the default browser
  std::function<void()> releaseMemory;              // after the web view is gone
  std::function<HICON()> largeIcon;                 // the window's icons
  std::function<HICON()> smallIcon;
};
// Set once at start-up, before the first window opens.
void SetHostShell(HostShell shell);
const HostShell& Shell();

// Raises the Edge app window, starts one (at most once per 5 s) or opens the
// page in the default browser. Main thread; never fails its caller.
void OpenEdgeWindow();
// Posts WM_CLOSE to the Edge app window up to five times. Main thread.
void CloseEdgeWindow();
std::optional<std::string> FindEdge();
// One look of the watcher: fixes the Edge app window's style, maximised
// state and size. False when there is no such window.
bool WatchEdgeOnce();
// The watcher thread's body.
[[noreturn]] void WatchEdgeWindow();

}  // namespace Ui

namespace WebWindow {

// The host window while it is open; read by other threads (the update).
inline std::atomic<HWND> Handle{nullptr};

// Opens or raises the window on `url`: false when WebView2 cannot start.
bool Show(const std::string& url);
// Destroys the window when one is open.
void Close();
void BringToFront(HWND window);
// Outer window size in physical pixels for a logical client size.
Size WindowSize(Size logical);
// The options for an environment of the installed runtime, an
// ICoreWebView2EnvironmentOptions with one reference: no extra browser
// arguments, the default language, no single sign-on and `targetVersion`.
// The texts it hands out are the caller's, to free with CoTaskMemFree.
void* NewEnvironmentOptions(const std::wstring& targetVersion);

}  // namespace WebWindow
