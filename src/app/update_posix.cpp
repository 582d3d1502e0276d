#include "app/launch.h"
#include "app/update.h"

namespace Program {

// The native build has no window.
UpdateShell ProductUpdateShell() {
  return {[] { return false; }, StartDetached};
}

}  // namespace Program
