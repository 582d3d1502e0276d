#pragma once
// The update hand-off of the beat loop.
#include "base/shared.h"
#include "wire/records.h"

class Site;

namespace Program {
// Version of the newest release already handled in this run; none at start.
Shared<Text>& LatestVersion();
// Checks, downloads and installs an offered release.
void CheckUpdate(::Site& site, const Update& offer);
}  // namespace Program
