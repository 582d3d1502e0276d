// These diagnostic modes are not part of this build: the self-test reports
// that it did not pass, the others do nothing.
#include "app/modes.h"

namespace Program {
int RunSelftest() { return 1; }
void RunDescribe(const std::string&) {}
void RunSelftestChecks() {}
}  // namespace Program
