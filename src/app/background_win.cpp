#include <thread>

#include "app/program_win.h"
#include "site/beat_loop.h"

namespace Program {

// The beat loop. The protection checks, the evidence sweep and the input
// monitor are not part of this client.
void StartBackground() { std::thread(BeatLoop).detach(); }

}  // namespace Program
