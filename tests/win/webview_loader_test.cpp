// The host window with the fake WebView2 loader beside this program (the
// build puts both in a folder of their own).
#include <gtest/gtest.h>
#include <windows.h>

#include "base/fs.h"
#include "base/program.h"
#include "base/text.h"
#include "base/win32.h"
#include "support/fake_webview.h"
#include "ui/hosts_win.h"

TEST(WebViewLoader, OpensWithNoOptionsAndReleasesAllOnClose) {
  FakeWebView fake(JoinPath(DirectoryPart(Narrow(Win32::ModulePath())), "WebView2Loader.dll"));
  ASSERT_TRUE(fake.Loaded());
  int released = 0;
  Ui::HostShell shell;
  shell.signedIn = [] { return true; };
  shell.releaseMemory = [&] { ++released; };
  Ui::SetHostShell(std::move(shell));

  const std::string url = "http://127.0.0.1:5000/token/";
  ASSERT_TRUE(WebWindow::Show(url));
  HWND window = WebWindow::Handle.load();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return fake.Log().find("completed controller") != std::string::npos; }, 5000))
      << fake.Log();
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 470);
  EXPECT_EQ(client.bottom, 290) << "signed in";
  EXPECT_EQ(fake.Log(), "loader create browserExecutableFolder=(null) userDataFolder=" +
                            JoinPath(Program::Dir(), "webview") +
                            "\n"
                            "options none\n" +
                            ControllerSetUp(window, url));

  fake.Reset();
  WebWindow::Close();
  EXPECT_EQ(fake.Log(), kReleases);
  EXPECT_EQ(fake.Live(), 0);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(WebWindow::Handle.load(), nullptr);
  Ui::SetHostShell({});
}
