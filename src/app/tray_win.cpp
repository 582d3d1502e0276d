/*
 * Runs the notification icon through a hidden window that belongs to the main thread. Other
 * threads leave their texts in the shared values and post private messages, and TrayWndProc does
 * the work on the window's thread. CreateTray has to run before the Post functions, which send to
 * the window it creates. Addresses are opened through the shell from a single-threaded apartment,
 * on a thread made for the purpose when the caller's own does not fit.
 */
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <map>
#include <thread>

#include "app/beat_loop.h"
#include "app/program.h"
#include "app/resources.h"
#include "app/site_view.h"
#include "app/tray.h"
#include "app/tray_win.h"
#include "base/error.h"
#include "base/fs.h"
#include "base/text.h"
#include "base/win32.h"
#include "ui/server.h"
#include "ui/hosts_win.h"

namespace Program {

namespace {
HWND g_trayHwnd = nullptr;
NOTIFYICONDATAW g_iconData{};
// Icons stay here until the process ends, so a handle given out by LoadStateIcon remains valid for
// its users.
std::map<std::string, HICON> g_iconCache;
bool g_darkMenusTried = false;
// Stays 0 until registered; TrayWndProc tests for that, because 0 is also the number of WM_NULL.
UINT g_taskbarCreated = 0;

constexpr UINT kTrayCallback = WM_USER + 1;
constexpr UINT kTrayRefresh = WM_USER + 2;
constexpr UINT kShowWindow = WM_USER + 3;
constexpr UINT kCloseWindow = WM_USER + 4;

// A copy unit by unit is enough, since wchar_t is 16 bits wide on Windows.
std::wstring W(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

void ShowTrayMenu();
void EnableDarkMenus();
}  // namespace

HWND TrayHwnd() { return g_trayHwnd; }
NOTIFYICONDATAW& TrayIconData() { return g_iconData; }
UINT TaskbarCreatedMessage() { return g_taskbarCreated; }

// Writes the embedded icon into the client's folder and loads it from there, as LR_LOADFROMFILE
// wants a file. A missing resource, an exception or a failed load ends in the system's shield
// icon. That fallback is cached too, so the same name is not tried again in this run.
HICON LoadStateIcon(const std::string& name) {
  if (auto it = g_iconCache.find(name); it != g_iconCache.end()) return it->second;
  HICON icon = nullptr;
  try {
    const Resources::Entry* res = Resources::Find("icon/zintor-" + name + ".ico");
    if (!res) throw IoError("no icon resource " + name);
    std::string file = JoinPath(Dir(), "zintor-" + name + ".ico");
    WriteFileBytes(file, res->Bytes());
    int size = GetSystemMetrics(SM_CXSMICON);
    icon = static_cast<HICON>(LoadImageW(nullptr, Widen(file).c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
  } catch (...) {
    icon = nullptr;
  }
  if (!icon) icon = LoadIconW(nullptr, IDI_SHIELD);
  g_iconCache[name] = icon;
  return icon;
}

// Loads the file at the large size, which the cache of small icons does not hold. When the file
// cannot be loaded, the small "ok" icon stands in, and LoadStateIcon may write the file on the
// way.
HICON LoadWindowIcon() {
  int size = GetSystemMetrics(SM_CXICON);
  std::wstring file = Widen(JoinPath(Dir(), "zintor-ok.ico"));
  HICON icon = static_cast<HICON>(LoadImageW(nullptr, file.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
  return icon ? icon : LoadStateIcon("ok");
}

void UpdateTrayIcon() {
  std::string text = TrayText().Get();
  // Assigned afresh, so that NIF_INFO left from an earlier refresh does not raise the old balloon
  // again.
  g_iconData.uFlags = NIF_ICON | NIF_TIP;
  g_iconData.hIcon = LoadStateIcon(TrayTextIsOk(text) ? "ok" : "bad");
  Win32::CopyToBuffer(g_iconData.szTip, 128, W(TrayTip(text)));
  // Taking the text and leaving none is one step, so a text set after it waits for the next
  // refresh instead of being lost.
  std::optional<std::string> pending = PendingBalloon().Exchange(std::nullopt);
  std::optional<std::string> last = LastBalloon().Get();
  if (auto balloon = TakeBalloon(pending, last)) {
    LastBalloon().Set(last);
    g_iconData.uFlags |= NIF_INFO;
    Win32::CopyToBuffer(g_iconData.szInfo, 256, W(balloon->info));
    Win32::CopyToBuffer(g_iconData.szInfoTitle, 64, W(balloon->title));
    g_iconData.dwInfoFlags = balloon->information ? NIIF_INFO : NIIF_WARNING;
  }
  Shell_NotifyIconW(NIM_MODIFY, &g_iconData);
}

// Exceptions stop here because they must not unwind through the system code that calls a window
// procedure.
LRESULT CALLBACK TrayWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  try {
    // Explorer broadcasts this message when it creates the taskbar anew, which loses the icon. It
    // is added again from the kept data, without NIF_INFO so that no old balloon returns. The
    // number is known only at run time and so cannot be a case label.
    if (g_taskbarCreated != 0 && msg == g_taskbarCreated) {
      g_iconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
      Shell_NotifyIconW(NIM_ADD, &g_iconData);
      return 0;
    }
    switch (msg) {
      case WM_DESTROY:
        // Ends the loop in RunClient. The quit thread posts WM_DESTROY as an ordinary message, so
        // the window itself still exists at this point.
        PostQuitMessage(0);
        return 0;
      case kTrayCallback:
        // No NIM_SETVERSION is sent, so the icon keeps the older behaviour in which lp is the
        // mouse message itself.
        if (lp == WM_LBUTTONUP) PostShowWindow();
        else if (lp == WM_RBUTTONUP) ShowTrayMenu();
        return 0;
      case kTrayRefresh:
        UpdateTrayIcon();
        return 0;
      case kShowWindow:
        if (!WebWindow::Show(Ui::Url())) Ui::OpenEdgeWindow();
        return 0;
      case kCloseWindow:
        WebWindow::Close();
        Ui::CloseEdgeWindow();
        return 0;
      default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
  } catch (...) {
    Log("окно трея: " + CurrentErrorType());
    return 0;
  }
}

void CreateTray() {
  g_taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = TrayWndProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"VelkZintorTray";
  RegisterClassExW(&wc);
  // An ordinary top-level window rather than a message-only one, since broadcasts such as
  // TaskbarCreated do not reach the latter. Without WS_VISIBLE it stays hidden.
  g_trayHwnd = CreateWindowExW(0, L"VelkZintorTray", L"VelkZintorTray", 0, 0, 0, 0, 0, nullptr, nullptr,
                               instance, nullptr);
  g_iconData = NOTIFYICONDATAW{};
  g_iconData.cbSize = sizeof(NOTIFYICONDATAW);
  g_iconData.hWnd = g_trayHwnd;
  g_iconData.uID = 1;
  g_iconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  g_iconData.uCallbackMessage = kTrayCallback;
  g_iconData.hIcon = LoadStateIcon("ok");
  Win32::CopyToBuffer(g_iconData.szTip, 128, W(TrayTip(TrayText().Get())));
  Shell_NotifyIconW(NIM_ADD, &g_iconData);
}

void RemoveTray() { Shell_NotifyIconW(NIM_DELETE, &g_iconData); }

void PostShowWindow() { PostMessageW(g_trayHwnd, kShowWindow, 0, 0); }
void PostCloseWindow() { PostMessageW(g_trayHwnd, kCloseWindow, 0, 0); }
void PostTrayRefresh() { PostMessageW(g_trayHwnd, kTrayRefresh, 0, 0); }

namespace {

// This thread's share of COM in a single-threaded apartment, as the shell
// wants it; failed (RPC_E_CHANGED_MODE) on a thread that is in the
// multi-threaded apartment.
class ComApartment {
 public:
  ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  // S_FALSE, given when the thread already is in such an apartment, counts as success and needs
  // its own CoUninitialize.
  ~ComApartment() { if (SUCCEEDED(hr_)) CoUninitialize(); }
  // A copy would call CoUninitialize twice for one initialisation.
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool Ok() const { return SUCCEEDED(hr_); }

 private:
  HRESULT hr_;
};

// Logs a failure instead of passing it on: OpenUrl also runs this on a bare thread, where an
// escaping exception would end the process.
void ShellOpen(const std::string& url) {
  try {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    // Kept in a variable because lpFile only points into it during the call.
    std::wstring file = Widen(url);
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
      throw Error("Win32Error", "ShellExecuteEx failed with error " + std::to_string(GetLastError()));
    Win32::Handle process(info.hProcess);
  } catch (...) {
    Log("открыть " + url + ": " + CurrentErrorType());
  }
}

}  // namespace

void OpenUrl(const std::string& url) {
  {
    ComApartment com;
    if (com.Ok()) return ShellOpen(url);
  }
  // A thread of the multi-threaded apartment hands the call to a thread of
  // its own and waits for it.
  std::thread([&url] {
    // The thread is new and has no apartment yet, so the single-threaded mode can be chosen here.
    // The join keeps the captured url alive.
    ComApartment com;
    ShellOpen(url);
  }).join();
}

namespace {

void EnableDarkMenus() {
  if (g_darkMenusTried) return;
  // Set before the attempt, so that a failed one is not repeated at each menu.
  g_darkMenusTried = true;
  try {
    // uxtheme's exports by ordinal: the preferred app mode (2: always dark), then the menus' theme flush.
    using SetMode = int(WINAPI*)(int);
    using Flush = void(WINAPI*)();
    auto setMode = Win32::Bind<SetMode>(L"uxtheme.dll", MAKEINTRESOURCEA(135));
    auto flush = Win32::Bind<Flush>(L"uxtheme.dll", MAKEINTRESOURCEA(136));
    if (setMode) setMode(2);
    if (flush) flush();
  } catch (...) {
  }
}

// Builds the menu from one snapshot of the account, so that the items, the default and the profile
// address agree even if the sign-in changes while the menu is open.
void ShowTrayMenu() {
  EnableDarkMenus();
  std::optional<MenuAccount> account = SignedInAccount();
  Win32::Menu owned(CreatePopupMenu());
  HMENU menu = owned.Get();
  for (const MenuItem& item : TrayMenuItems(TrayText().Get(), SiteVersion(), account)) {
    std::wstring text = Widen(item.text);
    switch (item.kind) {
      case MenuItem::Grayed: AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, text.c_str()); break;
      case MenuItem::Command: AppendMenuW(menu, MF_STRING, item.command, text.c_str()); break;
      case MenuItem::Separator: AppendMenuW(menu, MF_SEPARATOR, 0, nullptr); break;
    }
  }
  SetMenuDefaultItem(menu, TrayMenuDefault(account), FALSE);
  POINT pt{};
  GetCursorPos(&pt);
  // Without the foreground the menu would stay open when the user clicks elsewhere.
  SetForegroundWindow(g_trayHwnd);
  // TPM_RETURNCMD returns the chosen command instead of sending WM_COMMAND; a dismissed menu gives
  // 0, which lands in the default case.
  unsigned command = static_cast<unsigned>(
      TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, pt.x, pt.y, 0, g_trayHwnd, nullptr));
  owned.Reset();
  switch (command) {
    case kCmdWindow:
      PostShowWindow();
      break;
    case kCmdLogin:
      StartLogin();
      PostShowWindow();
      break;
    case kCmdQuick:
    case kCmdProfile:
    case kCmdSite:
      if (std::string url = TrayMenuUrl(command, SiteBase(), account); !url.empty()) OpenUrl(url);
      break;
    default:
      break;
  }
}

}  // namespace
}  // namespace Program
