#pragma once
// Process-wide state that every layer reads: the debug switch, the install
// folder and the log.
#include <string>
#include <string_view>

namespace Program {

// True when VELKZINTOR_DEBUG is exactly "1".
bool Debug();
// The install folder, chosen once per process (ChooseInstallDir).
const std::string& Dir();
// Dir() joined with "VelkZintor.exe".
const std::string& ExePath();
// Fixes Dir() before its first use, for tests; later calls are ignored.
void UseDir(std::string dir);

// Appends one line to Dir()/"zintor.log"; never fails its caller.
void Log(std::string_view text);

}  // namespace Program
