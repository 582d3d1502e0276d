#include <malloc.h>

#include "app/beat_loop.h"
#include "app/update.h"

namespace Program {

// The native build has no tray or browser: only the update hand-off.
BeatShell ProductShell() {
  return {[](const std::string&) {}, [] {}, [] {}, CheckUpdate};
}

void ReleaseMemory() { malloc_trim(0); }

}  // namespace Program
