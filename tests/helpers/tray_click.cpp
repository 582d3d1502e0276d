// Clicks the running client's tray icon with the left button `count` times
// in a row, faster than any player: each click is the tray callback message
// with WM_LBUTTONUP, posted to the tray window.
//   tray_click.exe <count>
// Exit code 0 once every click is posted; 1 no tray window, 2 a post failed.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  int count = argc > 1 ? std::wcstol(argv[1], nullptr, 10) : 1;
  HWND tray = nullptr;
  for (int i = 0; i < 200 && !tray; ++i, Sleep(50)) tray = FindWindowW(L"VelkZintorTray", nullptr);
  if (!tray) return 1;
  for (int i = 0; i < count; ++i)
    if (!PostMessageW(tray, WM_USER + 1, 1, WM_LBUTTONUP)) return 2;
  return 0;
}
