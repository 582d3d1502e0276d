#pragma once
// Tasks that Program::Main hands over to: the diagnostic modes, the
// uninstall and the self-install.
#include <string>

namespace Program {
int RunSelftest();
void RunDescribe(const std::string& path);
void RunSelftestChecks();
// Asks the player, then stops the client and removes its registry entries
// and, by the command shell a little later, its folder. Exit code: 0.
int Uninstall();
// Installs the running file as ExePath() and starts the installed copy.
// True when the installation failed (logged) and the caller runs in place;
// false when the installed copy has been started and the caller ends.
bool InstallAndRelaunch(const std::wstring& runningFile, bool update, bool keepWindow);
}  // namespace Program
