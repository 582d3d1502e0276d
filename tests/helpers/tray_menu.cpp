// Picks an item of the running client's tray menu as a player would with the
// keyboard: a right click on the icon (the tray callback message), then
// `downs` times the down arrow and Enter in the open menu.
//   tray_menu.exe <downs>
// Exit code 0 once the menu has closed; 1 no tray window, 2 no menu, 3 the
// menu stayed open.
#include <windows.h>

#include <cwchar>
#include <cstdlib>

namespace {

struct Search {
  DWORD thread;
  HWND menu = nullptr;
};

BOOL CALLBACK FindMenu(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<Search*>(param);
  wchar_t cls[16] = {};
  GetClassNameW(hwnd, cls, 16);
  if (std::wcscmp(cls, L"#32768") == 0 && IsWindowVisible(hwnd) &&
      GetWindowThreadProcessId(hwnd, nullptr) == s->thread) {
    s->menu = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND OpenMenu(DWORD thread) {
  Search s{thread};
  EnumWindows(FindMenu, reinterpret_cast<LPARAM>(&s));
  return s.menu;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int downs = argc > 1 ? std::wcstol(argv[1], nullptr, 10) : 0;
  HWND tray = nullptr;
  for (int i = 0; i < 200 && !tray; ++i, Sleep(50)) tray = FindWindowW(L"VelkZintorTray", nullptr);
  if (!tray) return 1;
  DWORD thread = GetWindowThreadProcessId(tray, nullptr);

  PostMessageW(tray, WM_USER + 1, 1, WM_RBUTTONUP);
  HWND menu = nullptr;
  for (int i = 0; i < 200 && !menu; ++i, Sleep(50)) menu = OpenMenu(thread);
  if (!menu) return 2;

  for (int i = 0; i < downs; ++i) {
    PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 1);
    Sleep(100);
  }
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 1);
  for (int i = 0; i < 100; ++i, Sleep(50))
    if (!OpenMenu(thread)) return 0;
  return 3;
}
