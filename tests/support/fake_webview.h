#pragma once
// The host window's tests with the fake WebView2 components of
// tests/helpers/dll/fake_webview2.cpp, on the thread that owns the window.
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/fs.h"
#include "base/program.h"
#include "base/text.h"

// One fake component, loaded by its path before the client loads it, so
// that both hold the same module and the test reads what the client did.
class FakeWebView {
 public:
  explicit FakeWebView(const std::string& dll) : module_(LoadLibraryW(Widen(dll).c_str())) {
    log_ = Bind<const char* (*)()>("FakeWebViewLog");
    reset_ = Bind<void (*)()>("FakeWebViewReset");
    results_ = Bind<void (*)(HRESULT, HRESULT)>("FakeWebViewResults");
    live_ = Bind<int (*)()>("FakeWebViewLive");
  }
  bool Loaded() const { return log_ && reset_ && results_ && live_; }
  // The calls recorded so far, one line each.
  std::string Log() const { return log_(); }
  void Reset() const { reset_(); }
  // Later completions of the environment and of the controller report these.
  void Results(HRESULT environment, HRESULT controller) const { results_(environment, controller); }
  // Its objects not yet freed.
  int Live() const { return live_(); }

 private:
  template <class F>
  F Bind(const char* name) {
    return module_ ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name))) : nullptr;
  }
  HMODULE module_;
  const char* (*log_)() = nullptr;
  void (*reset_)() = nullptr;
  void (*results_)(HRESULT, HRESULT) = nullptr;
  int (*live_)() = nullptr;
};

// Dispatches this thread's messages, which bring WebView2's completions and
// the window's timer, until `condition` holds (looked at after each one) or
// `ms` have passed; its last answer.
template <class F>
bool PumpUntil(F condition, int ms) {
  DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start >= static_cast<DWORD>(ms)) return false;
    MSG m;
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  return true;
}
inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

// A window as the fakes write it.
inline std::string WindowText(HWND window) { return std::to_string(reinterpret_cast<uintptr_t>(window)); }

// The client's log so far.
inline std::string ClientLog() {
  std::string log = JoinPath(Program::Dir(), "zintor.log");
  return FileExists(log) ? ReadFileBytes(log) : "";
}

// Times `text` occurs in `in`.
inline int Occurrences(const std::string& in, const std::string& text) {
  int n = 0;
  for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + text.size())) ++n;
  return n;
}

// What the client asks of the fakes from a created environment to the
// navigation, for the window that is open: the controller for the window,
// the four settings in order, bounds equal to the client area, the page.
inline std::string ControllerSetUp(HWND window, const std::string& url) {
  RECT client{};
  GetClientRect(window, &client);
  return "environment CreateCoreWebView2Controller " + WindowText(window) +
         "\n"
         "completed environment 00000000 answer 00000000\n"
         "controller AddRef 2\n"
         "controller get_CoreWebView2\n"
         "webview get_Settings\n"
         "settings put_IsStatusBarEnabled 0\n"
         "settings put_AreDevToolsEnabled 0\n"
         "settings put_AreDefaultContextMenusEnabled 0\n"
         "settings put_IsZoomControlEnabled 0\n"
         "settings Release 0\n"
         "controller put_Bounds 0 0 " +
         std::to_string(client.right) + " " + std::to_string(client.bottom) +
         "\n"
         "webview Navigate " +
         url +
         "\n"
         "completed controller 00000000 answer 00000000\n";
}

// What WM_DESTROY releases: the controller, closed first, then the web view.
inline constexpr char kReleases[] =
    "controller Close\n"
    "controller Release 0\n"
    "webview Release 0\n";
