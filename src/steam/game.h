#pragma once
// Whether the CS2 game client runs, and which process it is.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Checks {

// Process id of the running game client, at most 2000 ms old.
std::optional<uint32_t> FindGame();
// The same, looked up now: the first "cs2" process that is not a dedicated
// server (one whose command line cannot be read counts as the game).
std::optional<uint32_t> FindGameNow();
// Command line of a process; none when it cannot be read.
std::optional<std::string> ReadCommandLine(uint32_t pid);
// The command line in an answer of NtQueryInformationProcess class 60 (64-bit
// layout): a counted UTF-16 text (byte length at offset 0, the address of its
// characters at offset 8) whose characters lie inside the same answer. None
// when they do not.
std::optional<std::string> CommandLineFromAnswer(const void* answer, size_t size);
// The first of these "cs2" processes that is the game client, by the command
// lines that `read` gives.
std::optional<uint32_t> FirstGame(const std::vector<uint32_t>& pids,
                                  const std::function<std::optional<std::string>(uint32_t)>& read);
// Whether one command-line argument is the "-dedicated" switch (ignoring
// case and double quotes around it).
bool IsDedicatedArg(std::string_view arg);
// Whether a "cs2" process with this command line is the game client.
bool IsGameCommandLine(const std::optional<std::string>& cmd);

}  // namespace Checks
