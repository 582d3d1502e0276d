#pragma once
// The product's report sources: Steam, the game process, the protections
// list and the checks, the sweep, the evidence and the network facts.
#include "site/sources.h"

namespace Program {
ReportSources ProductSources();
}  // namespace Program
