#pragma once
// The check scheduler as the beat and the shell see it: the "checks"
// thread with its findings and due times, and the game-file report. The
// protection checks themselves are not part of this client: a pass of them
// finds nothing and the game-file check builds no report.
#include <optional>
#include <string>
#include <vector>

#include "wire/records.h"

namespace Checks {

// Starts the "checks" thread (below-normal priority); Current then gives
// what that thread found last.
void Start();
// The current findings: the thread's last ones once started, else those of
// a full pass run now.
std::vector<std::string> Current();
// Makes every scan due at once and returns Current().
std::vector<std::string> Reset();

}  // namespace Checks

namespace GameFiles {

// The game-file report waiting to be sent, taken (none is left).
std::optional<GameReport> TakeReport();
// Makes the last game-file report pending again.
void Reoffer();

}  // namespace GameFiles
