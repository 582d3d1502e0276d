#pragma once
// Diagnostic modes: each runs one task, writes its result file into
// Program::Dir() and returns the process exit code.

namespace Program {

// "--steam-test": one Steam account detection into "steam-test.txt".
int RunSteamTest();

}  // namespace Program
