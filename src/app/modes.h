#pragma once
// Tasks that Program::Main hands over to: the diagnostic modes, the
// uninstall and the self-install.
#include <string>

namespace Program {
int RunSelftest();
void RunDescribe(const std::string& path);
void RunSelftestChecks();
void Uninstall();
// Installs the running file as ExePath() and starts it; false on failure.
bool InstallAndRelaunch(const std::wstring& runningFile, bool update, bool keepWindow);
}  // namespace Program
