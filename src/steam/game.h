#pragma once
// Whether the CS2 game client runs, and which process it is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Checks {

// Process id of the running game client, at most 2000 ms old.
std::optional<uint32_t> FindGame();
// The same, looked up now: the first "cs2" process that is not a dedicated
// server (one whose command line cannot be read counts as the game).
std::optional<uint32_t> FindGameNow();
// Command line of a process; none when it cannot be read.
std::optional<std::string> ReadCommandLine(uint32_t pid);
// Whether one command-line argument is the "-dedicated" switch (ignoring
// case and double quotes around it).
bool IsDedicatedArg(std::string_view arg);
// Whether a "cs2" process with this command line is the game client.
bool IsGameCommandLine(const std::optional<std::string>& cmd);

}  // namespace Checks
