#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <thread>

#include "app/program.h"
#include "app/program_win.h"
#include "app/resources.h"
#include "app/tray.h"
#include "app/tray_win.h"
#include "base/error.h"
#include "base/fs.h"
#include "base/install_dir.h"
#include "base/log.h"
#include "base/text.h"
#include "base/win32.h"
#include "support/test_support.h"
#include "support/win_process.h"

namespace {

std::string ClientDir() { return JoinPath(Program::InstallDirCandidates().localAppData, "VelkZintor"); }

// The installed copy: VelkZintor.exe of the build in the client's folder.
Child StartExe(const std::wstring& args) {
  std::string installed = JoinPath(ClientDir(), "VelkZintor.exe");
  CreateDirs(ClientDir());
  std::string exe = ReadFileBytes(HostPath(VZ_EXE));
  if (!FileExists(installed) || ReadFileBytes(installed) != exe) WriteFileBytes(installed, exe);
  return StartProgram(Widen(installed), args);
}

// The tray window of the given process (the test process has its own).
HWND TrayWindowOf(const Child& c) { return WindowOf(c, L"VelkZintorTray"); }

}  // namespace

// Another copy of the program holds the log's mutex: a line waits for it.
TEST(LogWin, WaitsForTheOtherCopiesMutex) {
  const std::string path = JoinPath(TempDir("log-mutex"), "zintor.log");
  Win32::Handle held(CreateMutexW(nullptr, FALSE, L"Local\\VelkZintor.Log"));
  ASSERT_TRUE(held);
  ASSERT_EQ(WaitForSingleObject(held.Get(), 1000), WAIT_OBJECT_0);  // it may exist already
  std::thread writer([&] { Program::AppendLogLine(path, "после"); });
  Sleep(300);
  EXPECT_FALSE(FileExists(path));
  ReleaseMutex(held.Get());
  writer.join();
  EXPECT_NE(ReadFileBytes(path).find(" после\r\n"), std::string::npos);
}

// An oversized log that cannot be deleted (open elsewhere without delete
// sharing) gets no line: the call ends.
TEST(LogWin, OversizedLogThatCannotBeDeletedTakesNoLine) {
  const std::string path = JoinPath(TempDir("log-undeletable"), "zintor.log");
  WriteFileBytes(path, std::string(Program::kLogLimit + 1, 'x'));
  {
    Win32::Handle open(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(open);
    Program::AppendLogLine(path, "lost");
  }
  EXPECT_EQ(ReadFileBytes(path), std::string(Program::kLogLimit + 1, 'x'));
  Program::AppendLogLine(path, "new");
  EXPECT_EQ(ReadFileBytes(path).substr(19), " new\r\n");
}

TEST(Win32Helpers, DpapiRoundTripAndFailure) {
  const std::string data("\x30\x81\x87\x02\x01\x00 key bytes \0 with nul", 32);
  std::string blob = Win32::Dpapi(data, true);
  EXPECT_NE(blob, data);
  EXPECT_EQ(Win32::Dpapi(blob, false), data);
  try {
    Win32::Dpapi("not a protected blob", false);
    FAIL() << "unprotecting garbage succeeded";
  } catch (const Error& e) {
    EXPECT_EQ(e.Type(), "FormatError");
    EXPECT_EQ(e.Message().rfind("DPAPI failed (0x", 0), 0u) << e.Message();
  }
}

TEST(Win32Helpers, CopyToBufferCutsAndEndsWithNul) {
  wchar_t buf[128];
  std::wstring text(128, L'я');
  Win32::CopyToBuffer(buf, 128, text);
  EXPECT_EQ(std::wstring(buf), std::wstring(127, L'я'));
  EXPECT_EQ(buf[127], L'\0');
  Win32::CopyToBuffer(buf, 128, L"ab");
  EXPECT_EQ(std::wstring(buf), L"ab");
  EXPECT_EQ(buf[3], L'я');  // the rest of the longer text stays
}

// The test process plays the first instance: a second start with "--show"
// must set the Show event, and the tray window must get WM_USER+3.
namespace {
int g_showMessages = 0;
WNDPROC g_trayProc = nullptr;
LRESULT CALLBACK CountingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 3) ++g_showMessages;
  return CallWindowProcW(g_trayProc, h, m, w, l);
}
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}
}  // namespace

// The installed copy is recognised whatever the letter case and spelling of
// its path; another file or folder is not it.
TEST(ProgramRun, InstalledCopyIgnoresLetterCase) {
  Program::UseDir(TempDir("program-show"));  // the folder of the tests below
  const std::wstring exe = Widen(Program::ExePath());
  std::wstring upper = exe, lower = exe;
  CharUpperBuffW(upper.data(), DWORD(upper.size()));
  CharLowerBuffW(lower.data(), DWORD(lower.size()));
  const std::wstring dir = Widen(Program::Dir());
  for (const std::wstring& same : {exe, upper, lower, dir + L"\\.\\VelkZintor.exe", dir + L"\\sub\\..\\VELKZINTOR.EXE"})
    EXPECT_TRUE(Program::IsInstalledCopy(same)) << Narrow(same);
  for (const std::wstring& other : {exe + L".old", dir + L"\\sub\\VelkZintor.exe", std::wstring(L"C:\\VelkZintor.exe")})
    EXPECT_FALSE(Program::IsInstalledCopy(other)) << Narrow(other);
}

TEST(ProgramRun, SecondStartWithShowReachesTheFirstInstance) {
  Program::UseDir(TempDir("program-show"));
  Win32::Handle mutex(CreateMutexW(nullptr, TRUE, L"Local\\VelkZintor.Running"));
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "a client already runs";
  Program::Events events = Program::CreateEvents();
  Program::CreateTray();
  ASSERT_TRUE(Program::TrayHwnd());
  g_trayProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(Program::TrayHwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProc)));
  Program::StartShowEventLoop(events.show.Get());

  Child second = StartExe(L"--show");
  EXPECT_EQ(WaitExit(second, 30000), 0);
  EXPECT_TRUE(WaitFor([] { Pump(); return g_showMessages > 0; }, 10000));

  // An option that differs in case is not "--show": nothing reaches the window.
  g_showMessages = 0;
  Child other = StartExe(L"--Show");
  EXPECT_EQ(WaitExit(other, 30000), 0);
  Sleep(300);
  Pump();
  EXPECT_EQ(g_showMessages, 0);
  Program::RemoveTray();
}

TEST(ProgramRun, FirstInstanceLifecycle) {
  // Wine's stand-alone tray takes seconds to close when its last icon goes;
  // an icon of the test keeps it open, as other icons do on a desktop.
  HWND own = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = own;
  nid.uID = 7;
  nid.uFlags = NIF_ICON;
  nid.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  Shell_NotifyIconW(NIM_ADD, &nid);

  std::string dir = ClientDir();
  CreateDirs(JoinPath(dir, "update"));
  WriteFileBytes(JoinPath(JoinPath(dir, "update"), "VelkZintor.exe"), "old");

  Child first = StartExe(L"");
  ASSERT_TRUE(WaitFor([] { return ObjectExists(false, L"Local\\VelkZintor.Quit"); }, 30000));
  EXPECT_TRUE(ObjectExists(true, L"Local\\VelkZintor.Running"));
  EXPECT_TRUE(WaitFor([&] { return !DirExists(JoinPath(dir, "update")); }, 5000));

  // The tray window and the icon files.
  HWND tray = nullptr;
  EXPECT_TRUE(WaitFor([&] { return (tray = TrayWindowOf(first)) != nullptr; }, 5000));
  // Once a sent message is answered, the client is in its message loop.
  DWORD_PTR result = 0;
  ASSERT_TRUE(SendMessageTimeoutW(tray, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &result));
  std::string ok = JoinPath(dir, "zintor-ok.ico");
  ASSERT_TRUE(FileExists(ok));
  EXPECT_EQ(ReadFileBytes(ok), Resources::Find("icon/zintor-ok.ico")->Bytes());

  // The icons are cached: deleting the files changes nothing on refresh.
  std::filesystem::remove(U8Path(ok));
  ASSERT_TRUE(SendMessageTimeoutW(tray, WM_USER + 2, 0, 0, SMTO_BLOCK, 10000, &result));
  EXPECT_FALSE(FileExists(ok));
  EXPECT_EQ(WaitExit(first, 0), -1);

  // A second start ends at once and leaves the first running.
  Child second = StartExe(L"");
  EXPECT_EQ(WaitExit(second, 30000), 0);
  EXPECT_EQ(WaitExit(first, 0), -1);

  // The Quit event ends the client with 0 within 2 s.
  Win32::Handle quit(OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Local\\VelkZintor.Quit"));
  ASSERT_TRUE(quit);
  SetEvent(quit.Get());
  EXPECT_EQ(WaitExit(first, 2000), 0);
  if (WaitExit(first, 0) == -1) TerminateProcess(first.process.Get(), 9);
  Shell_NotifyIconW(NIM_DELETE, &nid);
  DestroyWindow(own);
}

TEST(ProgramRun, SteamTestModeWritesItsFile) {
  std::string file = JoinPath(ClientDir(), "steam-test.txt");
  std::filesystem::remove(U8Path(file));
  Child c = StartExe(L"--uninstall --steam-test");  // the Steam test comes first
  EXPECT_EQ(WaitExit(c, 30000), 0);
  ASSERT_TRUE(FileExists(file));
  std::string text = ReadFileBytes(file);
  EXPECT_NE(text.find(" | "), std::string::npos) << text;
  EXPECT_EQ(text.find("\n"), std::string::npos);
}
