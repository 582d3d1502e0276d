#pragma once
// The tray: a hidden window that owns the notification icon and serves as
// the main thread's mailbox. The decisions below need no window and are
// portable; the window itself lives in tray_win.cpp.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/shared.h"

namespace Program {

// Tooltip text, written by the beat loop; starts as "Velk Zintor — запуск".
Shared<std::string>& TrayText();
// Balloon text waiting for the next refresh, or none; taken atomically.
Shared<std::optional<std::string>>& PendingBalloon();
// The last warning balloon shown, or none; written by the tray only.
Shared<std::optional<std::string>>& LastBalloon();

// True when the tray text ends with "работает" (the "ok" icon).
bool TrayTextIsOk(std::string_view text);
// The tooltip as shown: the first 127 UTF-16 units.
std::u16string TrayTip(std::string_view text);

struct Balloon {
  std::u16string info;   // at most 255 units
  std::u16string title;  // "Velk Zintor"
  bool information = false;  // NIIF_INFO, else NIIF_WARNING
};
// Decides whether a pending text is shown; updates `last` (the last warning).
std::optional<Balloon> TakeBalloon(const std::optional<std::string>& pending,
                                   std::optional<std::string>& last);

struct MenuAccount {
  std::string nick;
  std::string steam;
};
struct MenuItem {
  enum Kind { Grayed, Command, Separator } kind;
  std::string text;
  unsigned command = 0;
};
enum MenuCommand : unsigned { kCmdSite = 1, kCmdWindow = 3, kCmdLogin = 4, kCmdQuick = 5, kCmdProfile = 6 };
std::vector<MenuItem> TrayMenuItems(std::string_view trayText, std::string_view version,
                                    const std::optional<MenuAccount>& account);
unsigned TrayMenuDefault(const std::optional<MenuAccount>& account);
// The address a menu command opens, or empty for none.
std::string TrayMenuUrl(unsigned command, std::string_view base, const std::optional<MenuAccount>& account);

// Window side (tray_win.cpp); callable from any thread unless noted.
void CreateTray();  // main thread, once
void PostShowWindow();
void PostCloseWindow();
void PostTrayRefresh();
void OpenUrl(const std::string& url);
void RemoveTray();  // main thread, at shutdown

}  // namespace Program
