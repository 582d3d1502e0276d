#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "app/tray.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/program.h"
#include "base/text.h"
#include "support/test_support.h"
#include "ui/hosts_win.h"
#include "ui/server.h"

namespace {

std::string LogText() {
  std::string log = JoinPath(Program::Dir(), "zintor.log");
  return FileExists(log) ? ReadFileBytes(log) : "";
}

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
  EXPECT_NE(LogText().find("окно: WebView2 недоступен (80070002) — открываю в Edge"), std::string::npos) << LogText();
  WebWindow::Close();  // nothing open: nothing happens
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
  EXPECT_NE(LogText().find("окно: закрыть, найдено False"), std::string::npos);

  ForeignWindow edge(L"Chrome_WidgetWin_1", L"Velk Zintor", kSizable, SW_SHOW);
  Ui::CloseEdgeWindow();
  EXPECT_TRUE(WaitFor([&] { return edge.Closes() == 5; }, 3000)) << edge.Closes();
  EXPECT_NE(LogText().find("окно: закрыть, найдено True"), std::string::npos);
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
