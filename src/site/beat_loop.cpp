#include "site/beat_loop.h"

#include <algorithm>

#include "base/clock.h"
#include "base/text.h"
#include "site/site.h"

namespace Program {

std::string BeatTrayText(bool ok, int failures, const std::optional<std::string>& status,
                         const std::optional<std::string>& ban, std::string_view previous) {
  if (!ok) {
    if (failures >= 3) return "нет связи с сайтом Velk Vuziv";
    return ReplaceAll(previous, kTrayPrefix, "");
  }
  if (!status) return "подключение…";
  if (*status == "ok") return "работает";
  if (*status == "no_steam") return "запустите Steam";
  if (*status == "banned") return ban ? "ПК заблокирован: " + *ban : "ПК заблокирован";
  if (*status == "outdated") return "устарел — скачайте новую версию на сайте";
  return *status;
}

bool BeatBalloonDue(const std::optional<std::string>& status, int failures, bool lastBalloonSet,
                    std::string_view text) {
  if (status && (*status == "banned" || *status == "outdated" || *status == "no_steam")) return true;
  if (failures >= 3) return true;
  return lastBalloonSet && text == "работает";
}

int64_t BeatWaitMs(bool ok, int failures, bool hasStatus, bool waitingLogin, int intervalSeconds) {
  if (!ok) return std::min(5 * failures + 5, 30) * int64_t{1000};
  if (!hasStatus) return 300;
  if (waitingLogin) return 2000;
  return intervalSeconds * int64_t{1000};
}

std::atomic<int64_t>& LoginDeadline() {
  static std::atomic<int64_t> deadline{0};
  return deadline;
}

AutoResetEvent& Wake() {
  static AutoResetEvent wake;
  return wake;
}

void StartLogin(::Site& site) {
  site.PendingAction.Set(std::string("login"));
  LoginDeadline() = Clock::Tick() + 600000;
  Wake().Set();
}

void Logout(::Site& site) {
  site.PendingAction.Set(std::string("logout"));
  Wake().Set();
}

bool IsWaitingLogin(const ::Site& site) {
  if (site.Account.Get()) return false;
  return Clock::Tick() < LoginDeadline();
}

}  // namespace Program
