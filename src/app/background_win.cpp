#include "app/program_win.h"

namespace Program {

// The beat loop arrives with the site client; the protection checks, the
// evidence sweep and the input monitor are not part of this client.
void StartBackground() {}

}  // namespace Program
