/*
 * Weighs an offered release against the running version and hands a newer one to the shell's start
 * callable. Two shared values carry over between calls: the tick that gates the whole check, and
 * the version it last settled.
 */
#include "app/update.h"

#include "app/program.h"
#include "base/clock.h"
#include "base/error.h"
#include "site/release.h"
#include "site/site.h"

namespace Program {

Shared<Text>& LatestVersion() {
  static Shared<Text> latest;
  return latest;
}

std::atomic<int64_t>& NextUpdateTry() {
  static std::atomic<int64_t> next{0};
  return next;
}

void CheckUpdateWith(::Site& site, const Update& offer, const UpdateShell& shell) {
  if (Clock::Tick() < NextUpdateTry()) return;
  const std::string version = offer.version.value_or("");
  try {
    // An offer without a version also ends here and resets LatestVersion to none.
    if (!offer.version || !Release::IsNewer(*offer.version, ::Site::Version())) {
      LatestVersion().Set(offer.version);
      return;
    }
    // Set before the download, so that a failed try counts as well: one at tick 1000000 holds off
    // every check until 1300000.
    NextUpdateTry() = Clock::Tick() + kUpdateRetryMs;
    std::optional<std::string> path = site.Download(offer);
    if (!path) {
      Log("обновление " + version + ": нет подписи выпуска или сумма не сошлась — не ставлю");
      return;
    }
    Log("обновление " + ::Site::Version() + " → " + version);
    std::vector<std::string> args{"--update"};
    if (shell.webWindowOpen && shell.webWindowOpen()) args.push_back("--keep-window");
    shell.start(*path, args);
    // Remembered once started: a start that failed is tried again after the gate.
    LatestVersion().Set(offer.version);
  } catch (...) {
    Log("обновление " + version + ": " + CurrentErrorMessage());
  }
}

void CheckUpdate(::Site& site, const Update& offer) { CheckUpdateWith(site, offer, ProductUpdateShell()); }

}  // namespace Program
