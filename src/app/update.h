#pragma once
// The update hand-off of the beat loop.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/shared.h"
#include "wire/records.h"

class Site;

namespace Program {

// The last offered version that the update check finished with (started, or
// found not newer); none at start.
Shared<Text>& LatestVersion();
// Tick before which no download is tried; 0 at start.
std::atomic<int64_t>& NextUpdateTry();
inline constexpr int64_t kUpdateRetryMs = 300000;

// What the update check needs of the shell.
struct UpdateShell {
  // Whether the WebView2 host window is open (the update keeps it open).
  std::function<bool()> webWindowOpen;
  // Starts the downloaded file with the arguments, without waiting. Throws.
  std::function<void(const std::string& path, const std::vector<std::string>& args)> start;
};
UpdateShell ProductUpdateShell();

// Downloads, verifies and starts an offered release that is newer than this
// client, at most once per kUpdateRetryMs; the started copy installs itself
// over this one. Failures are logged.
void CheckUpdateWith(::Site& site, const Update& offer, const UpdateShell& shell);
// The same with the product's shell.
void CheckUpdate(::Site& site, const Update& offer);

}  // namespace Program
