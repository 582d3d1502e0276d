#pragma once
// The beat loop: beats forever and turns each result into the tray text,
// the balloon and the window state, then waits for the next beat.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace Program
