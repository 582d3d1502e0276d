#include "site/beat_loop.h"

#include <algorithm>
#include <atomic>

#include "app/program.h"
#include "app/tray.h"
#include "app/update.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/text.h"
#include "site/site.h"
#include "ui/state.h"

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

}  // namespace Program

namespace Program {

namespace {
std::atomic<int64_t> g_loginDeadline{0};
}  // namespace

::Site& Site() {
  static ::Site site;
  return site;
}

AutoResetEvent& Wake() {
  static AutoResetEvent wake;
  return wake;
}

void StartLogin(::Site& site) {
  site.PendingAction.Set(std::string("login"));
  g_loginDeadline = Clock::Tick() + 600000;
  Wake().Set();
}

void Logout(::Site& site) {
  site.PendingAction.Set(std::string("logout"));
  Wake().Set();
}

void StartLogin() { StartLogin(Site()); }
void Logout() { Logout(Site()); }

bool IsWaitingLogin(const ::Site& site) {
  if (site.Account.Get()) return false;
  return Clock::Tick() < g_loginDeadline;
}

bool IsWaitingLogin() { return IsWaitingLogin(Site()); }

int64_t BeatPass(::Site& site, BeatLoopState& st, const BeatShell& shell) {
  bool ok = false;
  try {
    ok = site.Beat();
  } catch (...) {
    if (st.failures < 3) Log("отметка: " + CurrentErrorType() + ": " + CurrentErrorMessage());
  }
  st.failures = ok ? 0 : st.failures + 1;

  if (Text code = site.LoginCode.Get()) {
    site.LoginCode.Set(std::nullopt);
    shell.openUrl(::Site::Base() + "/zintor/login?code=" + *code);
    Log("вход: открыт сайт");
  }
  if (std::optional<Account> account = site.Account.Get()) {
    if (g_loginDeadline != 0) {
      Log("вход: подтверждён на сайте — показываю окно");
      shell.showWindow();
      PendingBalloon().Set("Velk Zintor — вошли как " + account->nickname.value_or("") + ", Zintor работает");
    }
    g_loginDeadline = 0;
  }
  if (std::optional<Update> offer = site.UpdateOffer.Get(); offer && offer->version != LatestVersion().Get())
    shell.checkUpdate(site, *offer);

  const Text status = site.Status.Get();
  Ui::WindowState ui = Ui::State().Get();
  ui.Online = ok || (st.failures < 3 && ui.Beats > 0);
  ui.Registered = site.DeviceId.Get().has_value();
  if (ok) {
    ui.LastBeat = Clock::UtcMs();
    ++ui.Beats;
  }
  ui.Status = st.failures >= 3 ? "offline" : status.value_or("connecting");
  ui.Ban = site.Ban.Get();
  Ui::State().Set(ui);

  std::string text = BeatTrayText(ok, st.failures, status, site.Ban.Get(), TrayText().Get());
  TrayText().Set(std::string(kTrayPrefix) + text);
  if (BeatBalloonDue(status, st.failures, LastBalloon().Get().has_value(), text))
    PendingBalloon().Set(TrayText().Get());
  shell.refreshTray();

  return BeatWaitMs(ok, st.failures, status.has_value(), IsWaitingLogin(site), site.BeatInterval);
}

void BeatLoop() {
  BeatShell shell = ProductShell();
  BeatLoopState st;
  for (;;) {
    int64_t wait = BeatPass(Site(), st, shell);
    Wake().Wait(std::chrono::milliseconds(wait));
    int64_t now = Clock::Tick();
    if (now - st.lastRelease > 300000) {
      st.lastRelease = now;
      ReleaseMemory();
    }
  }
}

}  // namespace Program
