#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <thread>

#include "app/tray.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/program.h"
#include "base/text.h"
#include "support/fake_webview.h"
#include "support/test_support.h"
#include "ui/hosts_win.h"
#include "ui/server.h"

namespace {

// A top-level window of another program's kind, on a thread of its own
// with its own message loop. It counts WM_CLOSE and ignores it.
class ForeignWindow {
 public:
  ForeignWindow(const wchar_t* cls, const wchar_t* title, DWORD style, int show) {
    thread_ = std::thread([=, this] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = Proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = cls;
      RegisterClassW(&wc);
      HWND w = CreateWindowExW(0, cls, title, style, 10, 10, 900, 700, nullptr, nullptr, wc.hInstance, nullptr);
      SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      ShowWindow(w, show);
      threadId_ = GetCurrentThreadId();
      window_ = w;
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
      DestroyWindow(w);
    });
    WaitFor([&] { return window_.load() != nullptr; }, 5000);
  }
  ~ForeignWindow() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND Get() const { return window_; }
  int Closes() const { return closes_; }
  SIZE Outer() const {
    RECT r{};
    GetWindowRect(window_, &r);
    return {r.right - r.left, r.bottom - r.top};
  }

 private:
  static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<ForeignWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (msg == WM_CLOSE) {
      if (self) ++self->closes_;
      return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
  }
  std::atomic<HWND> window_{nullptr};
  std::atomic<int> closes_{0};
  std::atomic<DWORD> threadId_{0};
  std::thread thread_;
};

constexpr DWORD kSizable = WS_OVERLAPPEDWINDOW;  // has a maximise box and a sizing frame

void UseShell(bool signedIn) {
  Ui::SetHostShell({[signedIn] { return signedIn; }, nullptr, nullptr, nullptr, nullptr});
}

}  // namespace

TEST(WebWindowHost, WithoutWebView2ItFallsBackAndLogsTheCode) {
  UseShell(false);
  EXPECT_FALSE(WebWindow::Show("http://127.0.0.1:1/token/"));
  EXPECT_EQ(WebWindow::Handle.load(), nullptr);
  EXPECT_EQ(FindWindowW(L"VelkZintorWindow", nullptr), nullptr) << "the empty window is destroyed";
  // No loader beside the executable and no installed runtime: file not found.
  EXPECT_NE(ClientLog().find("окно: WebView2 недоступен (80070002) — открываю в Edge"), std::string::npos) << ClientLog();
  WebWindow::Close();  // nothing open: nothing happens
}

TEST(WebWindowHost, EnvironmentOptionsAreACountedComObject) {
  void* options = WebWindow::NewEnvironmentOptions(L"120.0.2210.91");
  auto slot = [&](int i) { return (*static_cast<void* const* const*>(options))[i]; };
  using Query = HRESULT(STDMETHODCALLTYPE*)(void*, REFIID, void**);
  using Count = ULONG(STDMETHODCALLTYPE*)(void*);
  using GetText = HRESULT(STDMETHODCALLTYPE*)(void*, LPWSTR*);
  using PutText = HRESULT(STDMETHODCALLTYPE*)(void*, LPCWSTR);
  using GetBool = HRESULT(STDMETHODCALLTYPE*)(void*, BOOL*);
  using PutBool = HRESULT(STDMETHODCALLTYPE*)(void*, BOOL);
  auto text = [&](int getter) {
    LPWSTR value = nullptr;
    EXPECT_EQ(reinterpret_cast<GetText>(slot(getter))(options, &value), S_OK);
    std::string out = value ? Narrow(value) : "(null)";
    CoTaskMemFree(value);  // the caller's, as COM's rules say
    return out;
  };

  const GUID kUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const GUID kOptions = {0x2FDE08A8, 0x1E9A, 0x4766, {0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5}};
  const GUID kOptions2 = {0xFF85C98A, 0x1BA7, 0x4A6B, {0x90, 0xC8, 0x2B, 0x75, 0x2C, 0x89, 0xE9, 0xE2}};
  void* out = nullptr;
  EXPECT_EQ(reinterpret_cast<Query>(slot(0))(options, kOptions, &out), S_OK);
  EXPECT_EQ(out, options);
  EXPECT_EQ(reinterpret_cast<Query>(slot(0))(options, kUnknown, &out), S_OK);
  EXPECT_EQ(out, options);
  EXPECT_EQ(reinterpret_cast<Query>(slot(0))(options, kOptions2, &out), E_NOINTERFACE)
      << "the later option interfaces have other slots";
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(reinterpret_cast<Count>(slot(2))(options), 2u);
  EXPECT_EQ(reinterpret_cast<Count>(slot(1))(options), 3u);
  EXPECT_EQ(reinterpret_cast<Count>(slot(2))(options), 2u);
  EXPECT_EQ(reinterpret_cast<Count>(slot(2))(options), 1u);

  EXPECT_EQ(text(3), "");
  EXPECT_EQ(text(5), "");
  EXPECT_EQ(text(7), "120.0.2210.91");
  BOOL allow = TRUE;
  EXPECT_EQ(reinterpret_cast<GetBool>(slot(9))(options, &allow), S_OK);
  EXPECT_EQ(allow, FALSE);
  EXPECT_EQ(reinterpret_cast<GetText>(slot(3))(options, nullptr), E_POINTER);

  // Each setter changes its own value only.
  EXPECT_EQ(reinterpret_cast<PutText>(slot(4))(options, L"--a"), S_OK);
  EXPECT_EQ(reinterpret_cast<PutText>(slot(6))(options, L"ru-RU"), S_OK);
  EXPECT_EQ(reinterpret_cast<PutText>(slot(8))(options, nullptr), S_OK);
  EXPECT_EQ(reinterpret_cast<PutBool>(slot(10))(options, TRUE), S_OK);
  EXPECT_EQ(text(3), "--a");
  EXPECT_EQ(text(5), "ru-RU");
  EXPECT_EQ(text(7), "");
  EXPECT_EQ(reinterpret_cast<GetBool>(slot(9))(options, &allow), S_OK);
  EXPECT_EQ(allow, TRUE);
  EXPECT_EQ(reinterpret_cast<Count>(slot(2))(options), 0u);
}

// The fake runtime client library, where the installed runtime's registry
// values of this user name it, with the version its updater registers.
class WebViewRuntime : public ::testing::Test {
 protected:
  static constexpr wchar_t kState[] =
      L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  static constexpr wchar_t kClient[] =
      L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  // The same for a machine-wide installation, in the 32-bit view.
  static constexpr wchar_t kMachineState[] =
      L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  static constexpr wchar_t kMachineClient[] =
      L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  static constexpr char kVersion[] = "120.0.2210.91";

  static void SetUpTestSuite() {
    if (Ui::Url().empty()) Ui::Start(Ui::ServerHost{});
  }
  void SetUp() override {
    ASSERT_TRUE(fake_.Loaded()) << kRuntimeDll;
    fake_.Reset();
    released_ = 0;
    Ui::HostShell shell;
    shell.signedIn = [] { return false; };
    shell.releaseMemory = [] { ++released_; };
    Ui::SetHostShell(std::move(shell));
    SetText(HKEY_CURRENT_USER, kState, L"EBWebView", HostPath(VZ_FAKE_WEBVIEW_RUNTIME));
    SetText(HKEY_CURRENT_USER, kClient, L"pv", kVersion);
  }
  void TearDown() override {
    WebWindow::Close();
    PumpFor(100);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate");
    WebWindow::RequestedHeight = 0;
  }
  static void SetText(HKEY root, const wchar_t* key, const wchar_t* name, const std::string& value) {
    std::wstring w = Widen(value);
    ASSERT_EQ(RegSetKeyValueW(root, key, name, REG_SZ, w.c_str(),
                              static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  // Opens the window and lets the completions come.
  HWND Open() {
    EXPECT_TRUE(WebWindow::Show(Ui::Url()));
    HWND window = WebWindow::Handle.load();
    EXPECT_NE(window, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return fake_.Log().find("completed controller") != std::string::npos; }, 5000))
        << fake_.Log();
    return window;
  }
  // A runtime folder, registered nowhere yet, whose client library does not
  // load (a text file under its name) or loads without the runtime's create
  // function (another DLL of the build copied under its name); its path.
  enum class Broken { NotADll, NoCreate };
  static std::string BrokenRuntime(const std::string& name, Broken how, std::string* dll = nullptr) {
    std::string folder = TempDir(name);
    std::string path = JoinPath(folder, "EBWebView\\x64\\EmbeddedBrowserWebView.dll");
    CreateDirs(DirectoryPart(path));
    if (how == Broken::NotADll) {
      WriteFileBytes(path, "not a library\r\n");
    } else {
      EXPECT_TRUE(CopyFileW(Widen(HelperExe("sample.dll")).c_str(), Widen(path).c_str(), FALSE)) << path;
    }
    if (dll) *dll = path;
    return folder;
  }
  static void RegisterMachineWide(const std::string& folder) {
    SetText(HKEY_LOCAL_MACHINE, kMachineState, L"EBWebView", folder);
    SetText(HKEY_LOCAL_MACHINE, kMachineClient, L"pv", "121.0.2277.128");
  }
  static SIZE ClientSize(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return {r.right, r.bottom};
  }

  static inline const std::string kRuntimeDll =
      JoinPath(HostPath(VZ_FAKE_WEBVIEW_RUNTIME), "EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  static inline int released_ = 0;
  FakeWebView fake_{kRuntimeDll};
};

TEST_F(WebViewRuntime, OpensWithOptionsForItsVersionAndReleasesAllOnClose) {
  HWND window = Open();
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(ClientSize(window).cx, 470);
  EXPECT_EQ(ClientSize(window).cy, 470);
  EXPECT_EQ(fake_.Log(),
            "runtime create checkRunningInstance=1 runtimeType=0 userDataFolder=" +
                JoinPath(Program::Dir(), "webview") +
                "\n"
                "options QueryInterface ICoreWebView2EnvironmentOptions2 80004002 null\n"
                "options QueryInterface ICoreWebView2EnvironmentOptions 00000000 same object\n"
                "options get_AdditionalBrowserArguments 00000000 \"\"\n"
                "options get_Language 00000000 \"\"\n"
                "options get_TargetCompatibleBrowserVersion 00000000 \"120.0.2210.91\"\n"
                "options get_AllowSingleSignOnUsingOSPrimaryAccount 00000000 0\n"
                "options Release 1\n" +
                ControllerSetUp(window, Ui::Url()));
  EXPECT_EQ(fake_.Live(), 2) << "the controller and its web view; the environment is not kept";

  fake_.Reset();
  WebWindow::Close();
  EXPECT_EQ(fake_.Log(), kReleases);
  EXPECT_EQ(fake_.Live(), 0);
  EXPECT_EQ(released_, 1) << "freed memory goes back to the system";
  EXPECT_EQ(WebWindow::Handle.load(), nullptr);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(WebViewRuntime, FollowsTheRequestedHeightAndTheDpiAndIsRaisedNotReloaded) {
  HWND window = Open();
  RECT at{};
  GetWindowRect(window, &at);

  // A second request restores and raises the window: nothing is asked of WebView2.
  fake_.Reset();
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(window));
  EXPECT_TRUE(WebWindow::Show(Ui::Url()));
  EXPECT_EQ(WebWindow::Handle.load(), window);
  EXPECT_FALSE(IsIconic(window));
  PumpFor(300);
  EXPECT_EQ(Occurrences(fake_.Log(), "Navigate"), 0) << fake_.Log();
  EXPECT_EQ(Occurrences(fake_.Log(), "CreateCoreWebView2Controller"), 0) << fake_.Log();

  // The page asks for 380 through "size": within the timer's 200 ms the
  // client area and the web view follow; the top-left corner stays.
  fake_.Reset();
  WebWindow::RequestedHeight = 380;
  EXPECT_TRUE(PumpUntil([&] { return ClientSize(window).cy == 380; }, 2000)) << ClientSize(window).cy;
  EXPECT_EQ(ClientSize(window).cx, 470);
  RECT now{};
  GetWindowRect(window, &now);
  EXPECT_EQ(now.left, at.left);
  EXPECT_EQ(now.top, at.top);
  EXPECT_TRUE(PumpUntil([&] { return fake_.Log().find("controller put_Bounds 0 0 470 380\n") != std::string::npos; },
                        1000))
      << fake_.Log();

  // The timer keeps the height it applied last; a DPI change makes it size
  // the window again, and the suggested rectangle is not taken.
  WebWindow::Size wanted = WebWindow::WindowSize({470, 380});
  SetWindowPos(window, nullptr, 0, 0, wanted.width, wanted.height + 50, SWP_NOMOVE | SWP_NOZORDER);
  PumpFor(500);
  EXPECT_EQ(ClientSize(window).cy, 430) << "no DPI change, no resize";
  RECT suggested{0, 0, 900, 900};
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_TRUE(PumpUntil([&] { return ClientSize(window).cy == 380; }, 2000)) << ClientSize(window).cy;
  EXPECT_EQ(ClientSize(window).cx, 470);

  // Closed by its close button, then opened again: a new window at the last
  // requested height, navigated again.
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(WebWindow::Handle.load(), nullptr);
  EXPECT_EQ(fake_.Live(), 0);
  fake_.Reset();
  HWND again = Open();
  EXPECT_EQ(ClientSize(again).cy, 380);
  EXPECT_NE(fake_.Log().find(ControllerSetUp(again, Ui::Url())), std::string::npos) << fake_.Log();
}

TEST_F(WebViewRuntime, RuntimeWithoutAReadableVersionIsNotFound) {
  for (const char* pv : {"", "0.0.0.0", "120.0"}) {
    SetText(HKEY_CURRENT_USER, kClient, L"pv", pv);
    size_t before = ClientLog().size();
    EXPECT_FALSE(WebWindow::Show(Ui::Url())) << pv;
    EXPECT_EQ(WebWindow::Handle.load(), nullptr);
    EXPECT_NE(ClientLog().find("окно: WebView2 недоступен (80070002) — открываю в Edge", before), std::string::npos)
        << pv;
  }
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kClient, L"pv");
  EXPECT_FALSE(WebWindow::Show(Ui::Url())) << "no version at all";
  EXPECT_EQ(fake_.Log(), "") << "the runtime was not asked";
}

TEST_F(WebViewRuntime, MachineWideInstallationComesFirstWhenItHasAVersion) {
  // The target version that the runtime is asked for.
  auto target = [&] {
    fake_.Reset();
    Open();
    WebWindow::Close();
    const std::string log = fake_.Log(), before = "get_TargetCompatibleBrowserVersion 00000000 \"";
    size_t at = log.find(before);
    if (at == std::string::npos) return log;
    at += before.size();
    return log.substr(at, log.find('"', at) - at);
  };
  SetText(HKEY_LOCAL_MACHINE, kMachineState, L"EBWebView", HostPath(VZ_FAKE_WEBVIEW_RUNTIME));
  EXPECT_EQ(target(), kVersion) << "the machine's has no version: this user's is used";
  SetText(HKEY_LOCAL_MACHINE, kMachineClient, L"pv", "121.0.2277.128");
  EXPECT_EQ(target(), "121.0.2277.128");
}

TEST_F(WebViewRuntime, BrokenMachineWideRuntimeIsSkippedForThisUsers) {
  for (Broken how : {Broken::NotADll, Broken::NoCreate}) {
    SCOPED_TRACE(how == Broken::NotADll ? "not a DLL" : "no create function");
    fake_.Reset();
    std::string dll;
    RegisterMachineWide(BrokenRuntime("broken machine runtime", how, &dll));
    HWND window = Open();
    EXPECT_TRUE(IsWindowVisible(window));
    std::string log = fake_.Log();
    EXPECT_EQ(log.rfind("runtime create checkRunningInstance=1 runtimeType=0 userDataFolder=", 0), 0u) << log;
    EXPECT_NE(log.find("options get_TargetCompatibleBrowserVersion 00000000 \"" + std::string(kVersion) + "\""),
              std::string::npos)
        << "this user's runtime, with its version\n" << log;
    EXPECT_NE(log.find(ControllerSetUp(window, Ui::Url())), std::string::npos) << log;
    EXPECT_EQ(GetModuleHandleW(Widen(dll).c_str()), nullptr) << "a library without the function is not kept";
    WebWindow::Close();
    EXPECT_EQ(fake_.Live(), 0);
  }
}

TEST_F(WebViewRuntime, OnlyBrokenRuntimesLogTheLastFailureAndFallBack) {
  // The machine's runtime is tried first, this user's last: the code is
  // this user's, whatever the machine's failed with.
  const struct {
    Broken machine, user;
    const char* logged;
  } cases[] = {
      {Broken::NoCreate, Broken::NotADll, "окно: WebView2 недоступен (800700C1) — открываю в Edge"},
      {Broken::NotADll, Broken::NoCreate, "окно: WebView2 недоступен (8007007F) — открываю в Edge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    RegisterMachineWide(BrokenRuntime("broken machine runtime", c.machine));
    SetText(HKEY_CURRENT_USER, kState, L"EBWebView", BrokenRuntime("broken user runtime", c.user));
    size_t before = ClientLog().size();
    EXPECT_FALSE(WebWindow::Show(Ui::Url()));
    EXPECT_EQ(WebWindow::Handle.load(), nullptr);
    EXPECT_EQ(FindWindowW(L"VelkZintorWindow", nullptr), nullptr) << "the empty window is destroyed";
    EXPECT_NE(ClientLog().find(c.logged, before), std::string::npos) << ClientLog().substr(before);
    EXPECT_EQ(Occurrences(ClientLog().substr(before), "окно: WebView2 недоступен"), 1) << ClientLog().substr(before);
  }
  EXPECT_EQ(fake_.Log(), "") << "no runtime was asked";
}

TEST_F(WebViewRuntime, FailedCompletionLeavesTheWindowOpenWithoutContent) {
  const struct {
    HRESULT environment, controller;
    const char* logged;
  } cases[] = {
      {E_FAIL, S_OK, "окно: WebView2 ошибка 80004005"},
      {S_OK, E_ACCESSDENIED, "окно: WebView2 ошибка 80070005"},
  };
  for (const auto& c : cases) {
    fake_.Reset();
    fake_.Results(c.environment, c.controller);
    size_t before = ClientLog().size();
    EXPECT_TRUE(WebWindow::Show(Ui::Url()));
    HWND window = WebWindow::Handle.load();
    EXPECT_TRUE(PumpUntil([&] { return ClientLog().find(c.logged, before) != std::string::npos; }, 5000))
        << c.logged << "\n" << ClientLog().substr(before);
    PumpFor(300);
    EXPECT_EQ(WebWindow::Handle.load(), window);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(Occurrences(fake_.Log(), "Navigate"), 0) << fake_.Log();
    EXPECT_EQ(Occurrences(fake_.Log(), "answer 00000000"), c.environment < 0 ? 1 : 2) << fake_.Log();
    WebWindow::Close();
    EXPECT_EQ(fake_.Live(), 0);
  }
}

TEST_F(WebViewRuntime, CompletionForAWindowClosedSinceIsDropped) {
  // Closed before the environment came, or before the controller came; and
  // then opened again before it came, or not.
  for (const char* pending : {"environment", "controller"}) {
    for (bool reopen : {false, true}) {
      SCOPED_TRACE(std::string(pending) + (reopen ? ", opened again" : ", closed"));
      fake_.Reset();
      size_t before = ClientLog().size();
      EXPECT_TRUE(WebWindow::Show(Ui::Url()));
      HWND first = WebWindow::Handle.load();
      if (std::string(pending) == "controller") {
        EXPECT_TRUE(PumpUntil([&] { return fake_.Log().find("completed environment") != std::string::npos; }, 5000));
      }
      WebWindow::Close();
      HWND second = nullptr;
      if (reopen) {
        EXPECT_TRUE(WebWindow::Show(Ui::Url()));
        second = WebWindow::Handle.load();
        EXPECT_NE(second, first);
      }
      EXPECT_TRUE(PumpUntil([&] { return ClientLog().find("окно: WebView2 ошибка 00000000", before) != std::string::npos; },
                            5000))
          << ClientLog().substr(before);
      if (reopen) {
        EXPECT_TRUE(PumpUntil([&] { return fake_.Log().find("webview Navigate") != std::string::npos; }, 5000));
      }
      PumpFor(300);
      std::string log = fake_.Log();
      EXPECT_EQ(Occurrences(log, "CreateCoreWebView2Controller " + WindowText(first)),
                std::string(pending) == "controller" ? 1 : 0)
          << log;
      EXPECT_EQ(Occurrences(log, "webview Navigate"), reopen ? 1 : 0) << log;
      if (reopen) {
        EXPECT_EQ(Occurrences(log, "CreateCoreWebView2Controller " + WindowText(second)), 1) << log;
        EXPECT_NE(log.find(ControllerSetUp(second, Ui::Url())), std::string::npos) << log;
        EXPECT_EQ(fake_.Live(), 2) << "one controller with its web view";
      } else {
        EXPECT_EQ(fake_.Live(), 0);
      }
      EXPECT_EQ(Occurrences(ClientLog().substr(before), "окно: WebView2 ошибка"), 1) << ClientLog().substr(before);
      WebWindow::Close();
      EXPECT_EQ(fake_.Live(), 0);
    }
  }
}

TEST(WebWindowHost, OuterSizeAddsTheFixedFrame) {
  WebWindow::Size outer = WebWindow::WindowSize({470, 470});
  RECT r{0, 0, 470, 470};
  AdjustWindowRectEx(&r, WebWindow::kStyle, FALSE, 0);  // Xvfb runs at 96 DPI
  EXPECT_EQ(outer.width, r.right - r.left);
  EXPECT_EQ(outer.height, r.bottom - r.top);
  EXPECT_GT(outer.height, 470);
}

TEST(EdgeHost, WatcherFixesTheAppWindowAndNothingElse) {
  ForeignWindow other(L"Chrome_WidgetWin_1", L"Another page", kSizable, SW_SHOWMAXIMIZED);
  UseShell(false);
  EXPECT_FALSE(Ui::WatchEdgeOnce()) << "no window titled \"Velk Zintor\"";
  EXPECT_TRUE(IsZoomed(other.Get()));
  EXPECT_EQ(GetWindowLongPtrW(other.Get(), GWL_STYLE) & 0x00050000, 0x00050000);

  // The window belongs to another thread, which carries out the changes in
  // its own time; like the watcher thread, look again until all is done.
  auto watchedTo = [](const ForeignWindow& w, LONG cx, LONG cy) {
    return WaitFor([&] {
      EXPECT_TRUE(Ui::WatchEdgeOnce());
      Sleep(100);
      return !IsZoomed(w.Get()) && w.Outer().cx == cx && w.Outer().cy == cy;
    }, 5000);
  };
  ForeignWindow edge(L"Chrome_WidgetWin_1", L"Velk Zintor", kSizable, SW_SHOWMAXIMIZED);
  ASSERT_TRUE(IsZoomed(edge.Get()));
  EXPECT_TRUE(watchedTo(edge, 470, 512)) << edge.Outer().cx << " x " << edge.Outer().cy;
  EXPECT_EQ(GetWindowLongPtrW(edge.Get(), GWL_STYLE) & 0x00050000, 0);

  UseShell(true);  // signing in shrinks it
  EXPECT_TRUE(watchedTo(edge, 470, 332)) << edge.Outer().cx << " x " << edge.Outer().cy;
  EXPECT_TRUE(IsZoomed(other.Get())) << "the other window is left alone";
}

TEST(EdgeHost, CloseTriesFiveTimesThenGivesUp) {
  Ui::CloseEdgeWindow();
  EXPECT_NE(ClientLog().find("окно: закрыть, найдено False"), std::string::npos);

  ForeignWindow edge(L"Chrome_WidgetWin_1", L"Velk Zintor", kSizable, SW_SHOW);
  Ui::CloseEdgeWindow();
  EXPECT_TRUE(WaitFor([&] { return edge.Closes() == 5; }, 3000)) << edge.Closes();
  EXPECT_NE(ClientLog().find("окно: закрыть, найдено True"), std::string::npos);
}

// App Paths names a stand-in for msedge.exe that records its arguments.
class EdgeLaunch : public ::testing::Test {
 protected:
  static constexpr wchar_t kAppPaths[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
  // The page's address comes from the process's window server.
  static void SetUpTestSuite() {
    if (Ui::Url().empty()) Ui::Start(Ui::ServerHost{});
    ASSERT_EQ(Ui::Url().rfind("http://127.0.0.1:", 0), 0u) << Ui::Url();
  }
  void SetUp() override {
    // Far past the last launch of any earlier test.
    static int64_t tick = 1000000000;
    Clock::SetFake(tick += 1000000000);
    DeleteFileW(L"C:\\started-args.txt");
    DeleteFileW(L"C:\\opened-urls.txt");
  }
  void TearDown() override {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kAppPaths);
    Clock::UseReal();
  }
  static std::string ReadWhenThere(const wchar_t* file) {
    std::string path = Narrow(file);
    WaitFor([&] { return FileExists(path) && !ReadFileBytes(path).empty(); }, 10000);
    return FileExists(path) ? ReadFileBytes(path) : "";
  }
};

TEST_F(EdgeLaunch, EdgeGetsItsNineArgumentsUnchanged) {
  std::string fake = JoinPath(TempDir("edge launch"), "msedge.exe");
  ASSERT_TRUE(CopyFileW(Widen(HelperExe("args_echo.exe")).c_str(), Widen(fake).c_str(), FALSE));
  std::wstring value = Widen(fake);
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kAppPaths, nullptr, REG_SZ, value.c_str(),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  EXPECT_EQ(Ui::FindEdge(), fake);

  // Leftover session folders go; the rest of the profile stays.
  std::string profile = JoinPath(Program::Dir(), "ui");
  CreateDirs(JoinPath(profile, "Default\\Sessions\\x"));
  CreateDirs(JoinPath(profile, "Default\\Session Storage"));
  CreateDirs(JoinPath(profile, "Default\\Cache"));

  UseShell(false);
  Ui::OpenEdgeWindow();
  std::string expected;
  for (const std::string& a : Ui::EdgeArguments(Ui::Url(), profile)) expected += a + "\n";
  EXPECT_EQ(ReadWhenThere(L"C:\\started-args.txt"), expected);
  EXPECT_FALSE(DirExists(JoinPath(profile, "Default\\Sessions")));
  EXPECT_FALSE(DirExists(JoinPath(profile, "Default\\Session Storage")));
  EXPECT_TRUE(DirExists(JoinPath(profile, "Default\\Cache")));

  // A second request 3 s later starts nothing; after 5 s it may.
  DeleteFileW(L"C:\\started-args.txt");
  Clock::Advance(3000);
  Ui::OpenEdgeWindow();
  Sleep(1500);
  EXPECT_FALSE(FileExists("C:\\started-args.txt"));
  Clock::Advance(2000);
  Ui::OpenEdgeWindow();
  EXPECT_EQ(ReadWhenThere(L"C:\\started-args.txt"), expected);
}

TEST_F(EdgeLaunch, WithoutEdgeThePageOpensInTheDefaultBrowser) {
  // Wine hands web addresses to the programs of this setting.
  std::wstring browser = Widen(VZ_TEST_DATA "/record-url.sh");
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", L"Browsers", REG_SZ,
                            browser.c_str(), static_cast<DWORD>((browser.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  ASSERT_EQ(Ui::FindEdge(), std::nullopt);
  Ui::SetHostShell({[] { return false; }, Program::OpenUrl, nullptr, nullptr, nullptr});
  Ui::OpenEdgeWindow();
  EXPECT_EQ(ReadWhenThere(L"C:\\opened-urls.txt"), Ui::Url() + "\n");
}
