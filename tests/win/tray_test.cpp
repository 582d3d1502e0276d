#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <thread>

#include "app/program.h"
#include "app/resources.h"
#include "app/tray.h"
#include "app/tray_win.h"
#include "base/fs.h"
#include "support/test_support.h"

namespace {
// NIM_MODIFY succeeds only while the shell holds the icon.
bool IconShown() {
  NOTIFYICONDATAW probe = Program::TrayIconData();
  probe.uFlags = NIF_TIP;
  return Shell_NotifyIconW(NIM_MODIFY, &probe);
}
}  // namespace

TEST(Tray, ShowsStartTextAndComesBackAfterTaskbarRestart) {
  Program::TrayText().Set("Velk Zintor — запуск");
  Program::CreateTray();
  const NOTIFYICONDATAW& nid = Program::TrayIconData();
  EXPECT_EQ(nid.cbSize, 976u);
  EXPECT_EQ(nid.uID, 1u);
  EXPECT_EQ(nid.uCallbackMessage, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(std::wstring(nid.szTip), L"Velk Zintor — запуск");
  EXPECT_EQ(nid.hIcon, Program::LoadStateIcon("ok"));
  EXPECT_TRUE(IconShown());

  // The shell lost the icon; "TaskbarCreated" brings it back.
  Program::RemoveTray();
  EXPECT_FALSE(IconShown());
  SendMessageW(Program::TrayHwnd(), Program::TaskbarCreatedMessage(), 0, 0);
  EXPECT_TRUE(IconShown());
  Program::RemoveTray();
}

TEST(Tray, RefreshTakesTextAndBalloon) {
  Program::CreateTray();
  Program::TrayText().Set("Velk Zintor — подключение…");
  Program::PendingBalloon().Set(std::string("Velk Zintor — нет связи с сайтом"));
  SendMessageW(Program::TrayHwnd(), WM_USER + 2, 0, 0);
  const NOTIFYICONDATAW& nid = Program::TrayIconData();
  EXPECT_EQ(nid.hIcon, Program::LoadStateIcon("bad"));
  EXPECT_EQ(std::wstring(nid.szTip), L"Velk Zintor — подключение…");
  EXPECT_EQ(nid.uFlags, static_cast<UINT>(NIF_ICON | NIF_TIP | NIF_INFO));
  EXPECT_EQ(std::wstring(nid.szInfo), L"нет связи с сайтом");
  EXPECT_EQ(std::wstring(nid.szInfoTitle), L"Velk Zintor");
  EXPECT_EQ(nid.dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
  EXPECT_FALSE(Program::PendingBalloon().Get());

  // The same warning again shows no balloon; the ok text gives the ok icon.
  Program::TrayText().Set("Velk Zintor — Zintor работает");
  Program::PendingBalloon().Set(std::string("Velk Zintor — нет связи с сайтом"));
  SendMessageW(Program::TrayHwnd(), WM_USER + 2, 0, 0);
  EXPECT_EQ(nid.uFlags, static_cast<UINT>(NIF_ICON | NIF_TIP));
  EXPECT_EQ(nid.hIcon, Program::LoadStateIcon("ok"));
  EXPECT_EQ(std::wstring(nid.szTip), L"Velk Zintor — Zintor работает");
  Program::RemoveTray();
}

TEST(Tray, IconFilesAreTheEmbeddedOnes) {
  for (const char* name : {"ok", "bad"}) {
    ASSERT_TRUE(Program::LoadStateIcon(name));
    std::string file = JoinPath(Program::Dir(), std::string("zintor-") + name + ".ico");
    EXPECT_EQ(ReadFileBytes(file), Resources::Find(std::string("icon/zintor-") + name + ".ico")->Bytes()) << name;
  }
  EXPECT_TRUE(Program::LoadWindowIcon());
}

// Callable from any thread: the shell call gets a single-threaded apartment
// and the calling thread is left as it was, in no apartment or in the
// multi-threaded one.
TEST(Tray, OpenUrlFromAnyThread) {
  std::string log = JoinPath(Program::Dir(), "zintor.log");
  for (bool mta : {false, true}) {
    std::thread([mta] {
      if (mta) ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      Program::OpenUrl(std::string("C:\\no\\such\\") + (mta ? "mta" : "plain") + ".velk");
      APTTYPE type{};
      APTTYPEQUALIFIER qualifier{};
      const HRESULT hr = CoGetApartmentType(&type, &qualifier);
      if (mta) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(type, APTTYPE_MTA);
        CoUninitialize();
      } else {
        EXPECT_EQ(hr, CO_E_NOTINITIALIZED);
      }
    }).join();
  }
  std::string text = FileExists(log) ? ReadFileBytes(log) : "";
  EXPECT_NE(text.find("открыть C:\\no\\such\\plain.velk: Win32Error"), std::string::npos) << text;
  EXPECT_NE(text.find("открыть C:\\no\\such\\mta.velk: Win32Error"), std::string::npos) << text;
}

TEST(Tray, FailingOpenUrlIsLogged) {
  std::string log = JoinPath(Program::Dir(), "zintor.log");
  Program::OpenUrl("C:\\no\\such\\file.velk");
  std::string text = FileExists(log) ? ReadFileBytes(log) : "";
  EXPECT_NE(text.find("открыть C:\\no\\such\\file.velk: Win32Error"), std::string::npos) << text;
}
