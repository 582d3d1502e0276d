#pragma once
// The client's entry point. The process-wide state it shares with the other
// layers (Dir, Log, Debug) is in base/program.h.
#include <functional>
#include <string>
#include <vector>

#include "base/program.h"

namespace Program {

int Main(const std::vector<std::string>& args);

// Runs a mode of Main and returns its exit code. An error that escapes it is
// logged ("сбой: " with the error's type name and message) and gives 1.
int RunGuarded(const std::function<int()>& mode);

}  // namespace Program
