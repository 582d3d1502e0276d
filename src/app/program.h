#pragma once
// The client's entry point. The process-wide state it shares with the other
// layers (Dir, Log, Debug) is in base/program.h.
#include <string>
#include <vector>

#include "base/program.h"

namespace Program {

int Main(const std::vector<std::string>& args);

}  // namespace Program
