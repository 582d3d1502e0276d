#pragma once
// The beat loop's decisions that need no window: the tray text, the balloon
// rule and the wait after a pass; and the player's login and logout, which
// leave an action for the next beat and wake the loop. The loop itself, and
// what it shows, is the shell's (app/beat_loop.h).
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/event.h"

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

// Set to cut the beat loop's wait short.
AutoResetEvent& Wake();
// Tick until which a login is awaited; 0 when none is.
std::atomic<int64_t>& LoginDeadline();

// The player asked to sign in / out: reported by the next beat.
void StartLogin(::Site& site);
void Logout(::Site& site);
// A login was started and is neither confirmed nor timed out.
bool IsWaitingLogin(const ::Site& site);

}  // namespace Program
