// One copy of the program per test process natively: the in-process lock
// of AppendLogLine is all there is.
#include "base/log.h"

namespace Program {

LogFileLock::LogFileLock() : held_(true) {}
LogFileLock::~LogFileLock() = default;

}  // namespace Program
