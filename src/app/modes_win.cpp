// The self-install, the uninstall and these diagnostic modes are not part of
// this build: the install reports failure (the client runs in place), the
// self-test reports that it did not pass, the others do nothing.
#include "app/modes.h"

namespace Program {
int RunSelftest() { return 1; }
void RunDescribe(const std::string&) {}
void RunSelftestChecks() {}
void Uninstall() {}
bool InstallAndRelaunch(const std::wstring&, bool, bool) { return false; }
}  // namespace Program
