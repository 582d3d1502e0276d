#pragma once
// The product's report sources: Steam, the game process, the protections
// list and the checks, the sweep, the evidence and the network facts.
#include "site/site.h"
#include "site/sources.h"

namespace Program {
ReportSources ProductSources();
// The options of the product's site clients: the run's and the self-test's.
SiteOptions ProductSiteOptions();
}  // namespace Program
