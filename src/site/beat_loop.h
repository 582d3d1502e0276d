#pragma once
// The beat loop: beats forever and turns each result into the tray text,
// the balloon and the window state, then waits for the next beat.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/event.h"
#include "wire/records.h"

class Site;

namespace Program {

inline constexpr std::string_view kTrayPrefix = "Velk Zintor — ";

// The tray text after a pass, without the prefix. `previous` is the current
// tray text (with its prefix).
std::string BeatTrayText(bool ok, int failures, const std::optional<std::string>& status,
                         const std::optional<std::string>& ban, std::string_view previous);
// Whether the new tray text becomes the pending balloon.
bool BeatBalloonDue(const std::optional<std::string>& status, int failures, bool lastBalloonSet,
                    std::string_view text);
// Milliseconds until the next beat.
int64_t BeatWaitMs(bool ok, int failures, bool hasStatus, bool waitingLogin, int intervalSeconds);

// The one site client of the run.
::Site& Site();
// Set to cut the beat loop's wait short.
AutoResetEvent& Wake();

// The player asked to sign in / out: reported by the next beat.
void StartLogin();
void Logout();
void StartLogin(::Site& site);
void Logout(::Site& site);
// A login was started and is neither confirmed nor timed out.
bool IsWaitingLogin(const ::Site& site);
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
