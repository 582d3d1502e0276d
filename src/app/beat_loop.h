#pragma once
// The beat loop's shell side: each pass beats, then turns the result into
// the tray text and balloon and the window state, opens the login page and
// hands an offered update over; between passes it waits and now and then
// releases memory. The decisions it applies are in site/beat_loop.h.
#include <cstdint>
#include <functional>
#include <string>

#include "site/beat_loop.h"
#include "wire/records.h"

class Site;

namespace Program {

// The one site client of the run, wired to the product's report sources.
::Site& Site();

// The same login and logout on Site().
void StartLogin();
void Logout();
bool IsWaitingLogin();

// What a pass asks of the rest of the client.
struct BeatShell {
  std::function<void(const std::string& url)> openUrl;
  std::function<void()> showWindow;
  std::function<void()> refreshTray;
  std::function<void(::Site& site, const Update& offer)> checkUpdate;
};
// The product's: the default browser, the tray window, the update check.
BeatShell ProductShell();

struct BeatLoopState {
  int failures = 0;       // consecutive beats that did not give true
  int64_t lastRelease = 0;  // tick of the last memory release
};
// One pass of the loop up to the wait: beats, applies the result to what
// the player sees and returns the wait in milliseconds.
int64_t BeatPass(::Site& site, BeatLoopState& state, const BeatShell& shell);
// Returns unused heap memory to the system and trims the working set.
void ReleaseMemory();
// The beat-loop thread's body; never returns.
[[noreturn]] void BeatLoop();

}  // namespace Program
