// The native build starts no programs.
#include "app/launch.h"
#include "base/error.h"

namespace Program {
void StartDetached(const std::string& program, const std::vector<std::string>&) {
  throw IoError("cannot start " + program + " in this build");
}
}  // namespace Program
