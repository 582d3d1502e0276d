// Self-update is not part of this client yet: an offered release is left
// alone and offered again by the site.
#include "app/update.h"

namespace Program {
Shared<Text>& LatestVersion() {
  static Shared<Text> latest;
  return latest;
}
void CheckUpdate(::Site&, const Update&) {}
}  // namespace Program
