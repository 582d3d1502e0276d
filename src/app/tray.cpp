/*
 * Holds the texts that the tray shares between threads and decides, without touching a window,
 * what the icon, the balloon and the menu show. The shared texts are function-local statics,
 * created on first use. A balloon starts as the pending text and passes TakeBalloon, which
 * compares it with the last warning. A menu choice comes back as a command number, which
 * TrayMenuUrl turns into an address where there is one.
 */
#include "app/tray.h"

#include "base/text.h"

namespace Program {

Shared<std::string>& TrayText() {
  static Shared<std::string> text(std::string("Velk Zintor — запуск"));
  return text;
}

Shared<std::optional<std::string>>& PendingBalloon() {
  static Shared<std::optional<std::string>> pending;
  return pending;
}

Shared<std::optional<std::string>>& LastBalloon() {
  static Shared<std::optional<std::string>> last;
  return last;
}

namespace {
bool EndsWith(std::string_view s, std::string_view tail) {
  // The size test comes first: for an s shorter than the tail the subtraction would wrap around.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}
}  // namespace

bool TrayTextIsOk(std::string_view text) { return EndsWith(text, "работает"); }

// 127 units leave room for the terminator in the 128-unit szTip that the result is copied into.
std::u16string TrayTip(std::string_view text) { return Utf8ToUtf16(TruncateUtf16(text, 127)); }

std::optional<Balloon> TakeBalloon(const std::optional<std::string>& pending,
                                   std::optional<std::string>& last) {
  // A warning equal to the last one is dropped, so a problem reported again and again raises one
  // balloon.
  if (!pending || (last && *last == *pending)) return std::nullopt;
  Balloon b;
  b.info = Utf8ToUtf16(TruncateUtf16(ReplaceAll(*pending, "Velk Zintor — ", ""), 255));
  b.title = u"Velk Zintor";
  b.information = TrayTextIsOk(*pending);
  // An "ok" text forgets the last warning: after warning A, an "ok" balloon and A again, the
  // second A is shown.
  if (b.information) last.reset();
  else last = *pending;
  return b;
}

std::vector<MenuItem> TrayMenuItems(std::string_view trayText, std::string_view version,
                                    const std::optional<MenuAccount>& account) {
  std::vector<MenuItem> items;
  items.push_back({MenuItem::Grayed, std::string(trayText) + "   ·   " + std::string(version)});
  items.push_back({MenuItem::Grayed, account ? "Аккаунт: " + account->nick
                                             : "Не вошли в аккаунт — без этого в матч не пустит"});
  items.push_back({MenuItem::Separator, ""});
  if (!account) items.push_back({MenuItem::Command, "Войти в аккаунт Velk Vuziv…", kCmdLogin});
  items.push_back({MenuItem::Command, "Открыть окно Velk Zintor", kCmdWindow});
  items.push_back({MenuItem::Separator, ""});
  items.push_back({MenuItem::Command, "Найти игру", kCmdQuick});
  if (account) items.push_back({MenuItem::Command, "Мой профиль", kCmdProfile});
  items.push_back({MenuItem::Command, "Сайт Velk Vuziv", kCmdSite});
  return items;
}

unsigned TrayMenuDefault(const std::optional<MenuAccount>& account) {
  return account ? kCmdWindow : kCmdLogin;
}

std::string TrayMenuUrl(unsigned command, std::string_view base, const std::optional<MenuAccount>& account) {
  switch (command) {
    case kCmdQuick: return std::string(base) + "/quick";
    case kCmdProfile: return account ? std::string(base) + "/players/" + account->steam : "";
    case kCmdSite: return std::string(base);
    default: return "";
  }
}

}  // namespace Program
