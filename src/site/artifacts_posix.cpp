// Natively a file has no Authenticode signature, no version resource and no
// well-known folders other than those given.
#include "site/artifacts.h"

namespace Artifacts {

Platform SystemPlatform(std::vector<Folder> first) {
  Platform p;
  p.folders = std::move(first);
  return p;
}

}  // namespace Artifacts
