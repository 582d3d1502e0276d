#include "app/beat_loop.h"

#include "app/sources.h"
#include "app/tray.h"
#include "app/update.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/program.h"
#include "site/site.h"
#include "ui/state.h"

namespace Program {

::Site& Site() {
  static ::Site site(ProductSiteOptions());
  return site;
}

void StartLogin() { StartLogin(Site()); }
void Logout() { Logout(Site()); }
bool IsWaitingLogin() { return IsWaitingLogin(Site()); }

int64_t BeatPass(::Site& site, BeatLoopState& st, const BeatShell& shell) {
  bool ok = false;
  try {
    ok = site.Beat();
  } catch (...) {
    if (st.failures < 3) Log("отметка: " + CurrentErrorType() + ": " + CurrentErrorMessage());
  }
  st.failures = ok ? 0 : st.failures + 1;

  if (Text code = site.LoginCode.Exchange(std::nullopt)) {
    shell.openUrl(::Site::Base() + "/zintor/login?code=" + *code);
    Log("вход: открыт сайт");
  }
  if (std::optional<Account> account = site.Account.Get()) {
    // Taken in one step: a login started meanwhile is either this one or
    // stays awaited.
    if (LoginDeadline().exchange(0) != 0) {
      Log("вход: подтверждён на сайте — показываю окно");
      shell.showWindow();
      PendingBalloon().Set("Velk Zintor — вошли как " + account->nickname.value_or("") + ", Zintor работает");
    }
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
