#include <thread>

#include "app/beat_loop.h"
#include "app/program_win.h"
#include "site/sources.h"

namespace Program {

void StartBackground() {
  std::thread(BeatLoop).detach();
  Sweep::Start();
  Checks::Start();
  InputMonitor::Start();
}

}  // namespace Program
